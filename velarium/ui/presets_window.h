#pragma once
// "RaraVAD": the tool window with the preset list, its description box, "Apply", the ">>" button with
// its menu of settings, and the last preset used. The presets' steps are velarium/commands/presets.h;
// this window only picks the preset and hands it to them.
#include "velarium/commands/presets.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vlr {

class PresetsWindow : public QWidget {
    Q_OBJECT
public:
    // What the ">>" menu items open or load, in the menu's order.
    struct MenuActions {
        std::function<void()> select_colour, load_texture, load_texture_from_layer, load_ifs, load_gradient,
            shape_settings, gradient_settings, brush_settings, spray_settings, effects;
    };
    // `has_document`: whether a document window is active ("Apply" does nothing without one);
    // `failed`: shows the error a preset throws.
    PresetsWindow(PresetHost& host, std::function<bool()> has_document, std::function<void(const std::exception&)> failed,
                  MenuActions menu, QWidget* parent);

    // "Apply", a double click on the list or a left click on ">>": the selected preset.
    void apply();
    // The last-preset label ("NONE" at start).
    void set_last_preset(const QString& name);
    // The description box's text.
    QString description_text() const;

    QListWidget* list = nullptr;
    QPlainTextEdit* description = nullptr;
    QPushButton* apply_button = nullptr;
    QToolButton* more_button = nullptr;  // ">>"
    QMenu* menu = nullptr;
    QLabel* last_label = nullptr;

    // Called after each preset has run (or failed part-way): the settings windows show the settings again.
    std::function<void()> applied;

private:
    void item_clicked();
    PresetHost& host_;
    std::function<bool()> has_document_;
    std::function<void(const std::exception&)> failed_;
};

} // namespace vlr
