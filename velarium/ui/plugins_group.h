#pragma once
// The "Plug-ins" group of the control panel: the registered plug-ins, "Add", "Remove", "About",
// "Select" (or a double-click) and the label naming the active document's plug-in.
#include <QGroupBox>

class QLabel;
class QListWidget;
class QPushButton;

namespace vlr {

class EditorWindow;
class PluginHost;

class PluginsGroup : public QGroupBox {
    Q_OBJECT
public:
    PluginsGroup(EditorWindow& window, PluginHost& host, QWidget* parent = nullptr);

    // The list from the registry, and the active document's choice selected and named.
    void rebuild();

    QListWidget* list = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* about_button = nullptr;
    QPushButton* select_button = nullptr;
    QLabel* name_label = nullptr;  // "Name: " + the current plug-in's name

private:
    void select_clicked();

    EditorWindow& window_;
    PluginHost& host_;
};

} // namespace vlr
