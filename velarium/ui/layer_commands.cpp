/*
 * Wires each Layer Control button and menu item to a command run on the active document's session,
 * and shows the outcome through the editor window. Most commands go through run, which takes the
 * layer index from the window, runs one commands:: function, and then shows either the returned
 * Change or the exception's message. new_layer runs its own steps instead: creation, an activation
 * refresh and two picture loads, each with its own error handling. Crop only opens the boundaries
 * dialog, and the two mode choices keep the menu's checked item in line with the session.
 */
#include "velarium/ui/layer_commands.h"

#include "velarium/commands/layer_commands.h"
#include "velarium/document/clipboard.h"
#include "velarium/document/layer_stack.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"
#include "velarium/ui/redefine_boundaries_dialog.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <vector>

namespace vlr {

LayerCommands::LayerCommands(EditorWindow& window, RedefineBoundariesDialog* redefine, QObject* parent)
    : QObject(parent), window_(window), redefine_(redefine) {
    LayerControl* lc = window.layer_control();
    // Without the panel nothing is connected, so the object then reacts to nothing.
    if (!lc) return;
    connect(lc->new_button, &QPushButton::clicked, this, &LayerCommands::new_layer);
    connect(lc->remove_button, &QPushButton::clicked, this, &LayerCommands::remove_layer);
    connect(lc->down_button, &QPushButton::clicked, this, &LayerCommands::move_down_list);
    connect(lc->up_button, &QPushButton::clicked, this, &LayerCommands::move_up_list);
    connect(lc->move_button, &QPushButton::clicked, this, &LayerCommands::switch_layers);
    connect(lc->inherit_button, &QPushButton::clicked, this, &LayerCommands::inherit);
    connect(lc->bitmap_preview_button, &QPushButton::clicked, this, [this] { preview(false); });
    connect(lc->opacity_preview_button, &QPushButton::clicked, this, [this] { preview(true); });
    // Indexed like rot_actions, whose menu order LayerControl sets; the loop skips entry 3 because
    // that item is "Arbitrary" and goes to rotate_arbitrary.
    const LayerTransform transforms[7] = {LayerTransform::Rotate90Clockwise, LayerTransform::Rotate90Trigonometrical,
                                          LayerTransform::Rotate180,         LayerTransform::Rotate180,
                                          LayerTransform::FlipHorizontal,    LayerTransform::FlipVertical,
                                          LayerTransform::Pivot};
    for (int i = 0; i < 7; ++i) {
        if (i == 3) {
            connect(lc->rot_actions[i], &QAction::triggered, this, &LayerCommands::rotate_arbitrary);
            continue;
        }
        const LayerTransform t = transforms[i];
        // t is captured by value, so each lambda keeps its own transform after the loop moves on.
        connect(lc->rot_actions[i], &QAction::triggered, this, [this, t] { transform(t); });
    }
    connect(lc->crop_button, &QPushButton::clicked, this, &LayerCommands::crop);
    connect(lc->reduce_button, &QPushButton::clicked, this, &LayerCommands::reduce);
    connect(lc->negative_button, &QPushButton::clicked, this, &LayerCommands::negative);
    connect(lc->reset_button, &QPushButton::clicked, this, &LayerCommands::reset);
    connect(lc->load_bitmap_button, &QPushButton::clicked, this, &LayerCommands::load_bitmap);
    connect(lc->load_opacity_button, &QPushButton::clicked, this, &LayerCommands::load_opacity);
    // m is cast straight to the enumerator, so the five actions must be in OpacityLoadMode order,
    // as the menu builds them; the four edge actions likewise follow EdgeMode.
    for (int m = 0; m < 5; ++m)
        connect(lc->load_mode_actions[m], &QAction::triggered, this,
                [this, m] { choose_load_mode(OpacityLoadMode(m)); });
    for (int m = 0; m < 4; ++m)
        connect(lc->edge_mode_actions[m], &QAction::triggered, this, [this, m] { choose_edge_mode(EdgeMode(m)); });
}

template <class Command>
void LayerCommands::run(Command command) {
    // With no open document the command is not run and nothing is shown.
    if (!window_.active_child()) return;
    const int index = window_.command_layer();
    // Any std::exception from the command is shown and goes no further, so a failed command shows
    // no change.
    try {
        window_.show_change(command(window_.session(), index));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// ---- the stack ----

void LayerCommands::new_layer() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    window_.command_layer();
    LayerControl* lc = window_.layer_control();
    Session& session = window_.session();
    std::vector<std::string> notes;
    Change added;
    try {
        // Width and height come from their own fields, which panel() does not carry; notes gathers
        // remarks that the command reports without failing.
        added = commands::new_layer(session, lc->panel(), {lc->width->text().toStdString(), lc->height->text().toStdString()},
                                    &notes);
    } catch (const std::exception& e) {
        window_.show_error(e);
        // A failed creation stops here, before anything is refreshed or marked modified.
        return;
    }
    const int index = added.layer;
    // The list gains the row and selects it while the two pictures are asked for.
    window_.activation_refresh();
    window_.mark_modified();
    try {
        // Each picture load has its own try, so a failed bitmap load still lets the opacity map be
        // asked for, and neither failure removes the new layer. A loaded.layer of 0 or more
        // selects the new row as if it had been double-clicked.
        const Change loaded =
            commands::load_layer_picture(session, index, commands::PictureTarget::Bitmap, "Open Picture [As Layer Bitmap]");
        if (loaded.layer >= 0) window_.layer_double_clicked(index);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    try {
        commands::load_layer_picture(session, index, commands::PictureTarget::Opacity, "Open Picture [As Layer Opacity Map]");
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    window_.refresh();
    // "Layer:" takes the new count as maximum and value.
    lc->layer_spin->setValue(int(child->document().layers.size()));
    // Notes are joined with single spaces, e.g. {"a", "b"} gives "a b"; with no notes no status
    // text is shown.
    if (!notes.empty()) {
        QString text;
        for (const std::string& n : notes) text += (text.isEmpty() ? "" : " ") + QString::fromStdString(n);
        window_.show_status(text);
    }
}

void LayerCommands::remove_layer() {
    // An empty list means there is no layer to remove, so the command is not run.
    if (window_.layer_control()->layer_list->count() == 0) return;
    // With the activation refresh: the list loses the row, "Layer:" becomes 1.
    run([](Session& s, int i) { return commands::remove_layer(s, i); });
}

void LayerCommands::move_down_list() {
    run([](Session& s, int i) { return commands::move_layer(s, i, +1); });  // "Layer:" follows the layer
}

void LayerCommands::move_up_list() {
    run([](Session& s, int i) { return commands::move_layer(s, i, -1); });
}

void LayerCommands::switch_layers() {
    // Switching needs a second layer to switch with.
    if (window_.layer_control()->layer_list->count() < 2) return;
    run([](Session& s, int i) { return commands::switch_layer(s, i); });
}

void LayerCommands::inherit() {
    run([](Session& s, int i) { return commands::inherit_layer(s, i); });
}

void LayerCommands::preview(bool opacity) {
    if (!window_.active_child()) return;
    const int index = window_.command_layer();
    const layer* l = commands::layer_at(window_.session(), index);
    // No layer at that index: no preview window is shown.
    if (!l) return;
    const PreviewSize size = layer_preview_size(*l);
    // The preview window gets the chosen map as a picture, a caption built from the index and the
    // layer id, and the layer's preview size.
    window_.preview_window()->show_picture(
        picture_of_map(opacity ? layer_opacity_preview(*l) : layer_bitmap_preview(*l)),
        QString::fromStdString(layer_preview_caption(index, l->id)), QSize(size.width, size.height));
}

// ---- geometry ----

void LayerCommands::transform(LayerTransform t) {
    run([t](Session& s, int i) { return commands::transform_layer(s, i, t); });
}

void LayerCommands::rotate_arbitrary() {
    run([](Session& s, int i) { return commands::rotate_layer(s, i); });
}

void LayerCommands::crop() {
    if (!window_.active_child()) return;
    // The dialog starts only when the index names a layer.
    if (!commands::layer_at(window_.session(), window_.command_layer())) return;
    redefine_->start();
}

void LayerCommands::reduce() {
    run([](Session& s, int i) { return commands::reduce_layer(s, i); });
}

void LayerCommands::negative() {
    run([](Session& s, int i) { return commands::negate_layer_opacity(s, i); });
}

void LayerCommands::reset() {
    run([](Session& s, int i) { return commands::reset_layer_opacity(s, i); });
}

void LayerCommands::load_bitmap() {
    run([](Session& s, int i) { return commands::load_layer_picture(s, i, commands::PictureTarget::Bitmap, "Open picture"); });
}

void LayerCommands::load_opacity() {
    run([](Session& s, int i) { return commands::load_layer_picture(s, i, commands::PictureTarget::Opacity, "Open picture"); });
}

void LayerCommands::choose_load_mode(OpacityLoadMode mode) {
    commands::choose_load_mode(window_.session(), mode);
    // The action is checked only if it isn't already, so a direct call still leaves the exclusive
    // group showing the chosen mode; setChecked does not emit triggered, so this does not call
    // back into this method.
    QAction* a = window_.layer_control()->load_mode_actions[int(mode)];
    if (!a->isChecked()) a->setChecked(true);
}

void LayerCommands::choose_edge_mode(EdgeMode mode) {
    // Here the menu item is checked before the session is told, and an error from the command is
    // caught and shown.
    QAction* a = window_.layer_control()->edge_mode_actions[int(mode)];
    if (!a->isChecked()) a->setChecked(true);
    try {
        commands::choose_edge_mode(window_.session(), mode);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

} // namespace vlr
