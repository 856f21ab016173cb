#pragma once
// The "Library" window: the image library's list and its commands (add a picture or a group, remove,
// rename and describe, preview, load into the selected layer, send to a plug-in, cut off). Created
// once at start, hidden until called; closing it hides it, except while a plug-in is waited for.
#include "velarium/commands/layer_commands.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vlr {

class EditorWindow;
class PluginHost;

class LibraryWindow : public QDialog {
    Q_OBJECT
public:
    LibraryWindow(EditorWindow& window, PluginHost& host, QWidget* parent = nullptr);

    // The "Library" buttons of the Layer Control panel: with a document, the target map is set,
    // "Send to layer" enabled and the window shown.
    void open_for_layer(commands::PictureTarget target);
    // The "Library" menu item: shows the window ("Send to layer" keeps its state).
    void open_from_menu();

    int selected() const { return selected_; }
    commands::PictureTarget target_map() const { return target_; }
    // The pictures "Add group" adds (a multiple-choice picture dialog unless replaced, e.g. by tests).
    std::function<QStringList()> choose_group;

    QListWidget* list = nullptr;
    QPushButton* send_button = nullptr;  // "Send to ..."
    QComboBox* plugin_box = nullptr;
    QPushButton* cut_off_button = nullptr;  // "Cut off!"
    QLineEdit* parameters = nullptr;        // "Parameters:"
    QLineEdit* path = nullptr;
    QPushButton* browse_button = nullptr;  // ">>>"
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* modify_button = nullptr;
    QPushButton* add_group_button = nullptr;
    QLineEdit* name = nullptr;         // "Name:"
    QLineEdit* description = nullptr;  // "Description:"
    QPushButton* send_to_layer_button = nullptr;
    QPushButton* close_button = nullptr;

    // The list rows from the library.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void row_clicked(int row);
    void preview(int row);
    void add();
    void add_group();
    void remove();
    void modify();
    void send_to_layer();
    void send_to_plugin();
    void fill_plugin_box();

    EditorWindow& window_;
    PluginHost& host_;
    int selected_ = 0;
    commands::PictureTarget target_ = commands::PictureTarget::Bitmap;
    bool sending_ = false;  // a plug-in started from here is being waited for
};

} // namespace vlr
