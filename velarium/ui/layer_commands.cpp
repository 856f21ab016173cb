#include "velarium/ui/layer_commands.h"

#include "imaging/picture.h"
#include "velarium/canvas/history.h"
#include "velarium/document/clipboard.h"
#include "velarium/document/layer_stack.h"
#include "velarium/ui/history_panel.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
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

#include <cstring>

namespace vlr {

namespace {

// The picture types a layer can be loaded from.
const char* const kPictureFilter =
    "Pictures (*.bmp *.jpg *.jpeg *.png *.ico *.gif *.tif *.tiff *.webp);;Bitmaps (*.bmp);;"
    "JPEG Image File (*.jpg *.jpeg);;All files (*)";

} // namespace

LayerCommands::LayerCommands(TMainForm& form) : QObject(&form), form_(form) {
    LayerControl* lc = form.layer_control();
    if (!lc) return;
    connect(lc->new_button, &QPushButton::clicked, this, &LayerCommands::new_layer);
    connect(lc->remove_button, &QPushButton::clicked, this, &LayerCommands::remove_layer);
    connect(lc->down_button, &QPushButton::clicked, this, &LayerCommands::move_down_list);
    connect(lc->up_button, &QPushButton::clicked, this, &LayerCommands::move_up_list);
    connect(lc->move_button, &QPushButton::clicked, this, &LayerCommands::switch_layers);
    connect(lc->inherit_button, &QPushButton::clicked, this, &LayerCommands::inherit);
    connect(lc->bitmap_preview_button, &QPushButton::clicked, this, [this] { preview(false); });
    connect(lc->opacity_preview_button, &QPushButton::clicked, this, [this] { preview(true); });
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
        connect(lc->rot_actions[i], &QAction::triggered, this, [this, t] { transform(t); });
    }
    connect(lc->crop_button, &QPushButton::clicked, this, &LayerCommands::crop);
    connect(lc->reduce_button, &QPushButton::clicked, this, &LayerCommands::reduce);
    connect(lc->negative_button, &QPushButton::clicked, this, &LayerCommands::negative);
    connect(lc->reset_button, &QPushButton::clicked, this, &LayerCommands::reset);
    connect(lc->load_bitmap_button, &QPushButton::clicked, this, &LayerCommands::load_bitmap);
    connect(lc->load_opacity_button, &QPushButton::clicked, this, &LayerCommands::load_opacity);
    for (int m = 0; m < 5; ++m)
        connect(lc->load_mode_actions[m], &QAction::triggered, this,
                [this, m] { choose_load_mode(OpacityLoadMode(m)); });
    for (int m = 0; m < 4; ++m)
        connect(lc->edge_mode_actions[m], &QAction::triggered, this, [this, m] { choose_edge_mode(EdgeMode(m)); });
}

Document* LayerCommands::target(int& index) {
    TMDIChild* child = form_.active_child();
    if (!child) return nullptr;
    index = form_.command_layer();
    Document& doc = child->document();
    if (index < 0 || index >= int(doc.layers.size())) return nullptr;
    return &doc;
}

bool LayerCommands::load_file_into_bitmap(int index, const std::string& path) {
    TMDIChild* child = form_.active_child();
    if (!child || index < 0 || index >= int(child->document().layers.size())) return false;
    try {
        const Picture picture = load_picture(path);
        const EditorState& s = form_.state();
        load_bitmap_into_layer(child->document().layers[size_t(index)], picture.rgb, s.edge_mode, s.outside_value);
    } catch (const std::exception& e) {
        form_.show_error(e);
        return false;
    }
    return true;
}

bool LayerCommands::load_file_into_opacity(int index, const std::string& path) {
    TMDIChild* child = form_.active_child();
    if (!child || index < 0 || index >= int(child->document().layers.size())) return false;
    try {
        const Picture picture = load_picture(path);
        const EditorState& s = form_.state();
        load_opacity_into_layer(child->document().layers[size_t(index)], picture.rgb, s.load_mode, s.edge_mode);
    } catch (const std::exception& e) {
        form_.show_error(e);
        return false;
    }
    return true;
}

// ---- the stack ----

void LayerCommands::new_layer() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    form_.command_layer();
    Document& doc = child->document();
    LayerControl* lc = form_.layer_control();
    std::vector<std::string> notes;
    int index = 0;
    try {
        index = add_layer(doc, lc->panel(), {lc->width->text().toStdString(), lc->height->text().toStdString()}, &notes);
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    // The list gains the row and selects it; "Layer:" takes the new count as maximum and value.
    doc.current_layer = index;
    form_.state().selected_layer = index;
    form_.activation_refresh();
    form_.mark_modified();
    std::string path = form_.prompts().open_file_name("Open Picture [As Layer Bitmap]", kPictureFilter);
    if (!path.empty() && load_file_into_bitmap(index, path)) form_.layer_double_clicked(index);
    path = form_.prompts().open_file_name("Open Picture [As Layer Opacity Map]", kPictureFilter);
    if (!path.empty()) load_file_into_opacity(index, path);
    form_.refresh();
    lc->layer_spin->setValue(int(doc.layers.size()));
    if (!notes.empty()) {
        QString text;
        for (const std::string& n : notes) text += (text.isEmpty() ? "" : " ") + QString::fromStdString(n);
        form_.show_status(text);
    }
}

void LayerCommands::remove_layer() {
    int index = 0;
    Document* doc = target(index);
    if (!doc || form_.layer_control()->layer_list->count() == 0) return;
    new_history_item(*doc, index, kHistoryBoth, "Remove");
    form_.history_panel()->update_list();
    vlr::remove_layer(*doc, index);
    doc->current_layer = 0;
    form_.state().selected_layer = 0;
    form_.mark_modified();
    form_.refresh();  // with the activation refresh: the list loses the row, "Layer:" becomes 1
}

void LayerCommands::step(int delta) {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const int other = index + delta;
    if (!exchange_layers(*doc, index, other)) return;  // the top layer has no row below it, and so on
    doc->current_layer = other;
    form_.state().selected_layer = other;
    form_.mark_modified();
    form_.refresh();  // "Layer:" follows the layer to its new row
}

void LayerCommands::move_down_list() { step(+1); }
void LayerCommands::move_up_list() { step(-1); }

void LayerCommands::switch_layers() {
    int index = 0;
    Document* doc = target(index);
    const int rows = form_.layer_control()->layer_list->count();
    if (!doc || rows < 2) return;
    const auto answer =
        form_.prompts().ask_text("Move to...", "Select target layer for the switch:", std::to_string(index));
    if (!answer) return;
    int other = 0;
    try {
        other = chosen_layer_index(*answer, std::min(rows, int(doc->layers.size())));
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    if (other == index) {
        form_.prompts().show_warning("It is irrelevant to switch a layer with itself!");
        return;
    }
    exchange_layers(*doc, index, other);
    doc->current_layer = other;
    form_.state().selected_layer = other;
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::inherit() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const auto answer = form_.prompts().ask_text("Inheritance", "Choose the layer to be inherited:", "1");
    if (!answer) return;
    int source = 0;
    try {
        source = chosen_layer_index(*answer, int(doc->layers.size()));
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    if (source == index) {
        form_.prompts().show_warning("It is irrelevant for a layer to inherit itself!");
        return;
    }
    inherit_layer(*doc, index, source);
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::preview(bool opacity) {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const layer& l = doc->layers[size_t(index)];
    const PreviewSize size = layer_preview_size(l);
    form_.preview_window()->show_picture(picture_of_map(opacity ? layer_opacity_preview(l) : layer_bitmap_preview(l)),
                                         QString::fromStdString(layer_preview_caption(index, l.id)),
                                         QSize(size.width, size.height));
}

// ---- geometry ----

void LayerCommands::transform(LayerTransform t) {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    transform_layer(doc->layers[size_t(index)], t);
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::rotate_arbitrary() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const auto answer =
        form_.prompts().ask_text("Insert degrees", "How many degrees should the rotation be of:", "45.00");
    if (!answer) return;
    try {
        if (!rotate_layer(doc->layers[size_t(index)], real_from_text(*answer))) {
            form_.prompts().show_information(
                "Arbitrary", "The layer is one pixel wide or high: there is no area to rotate by an arbitrary angle.");
            return;
        }
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::crop() {
    int index = 0;
    if (!target(index)) return;
    form_.redefine_boundaries_dialog()->start();
}

void LayerCommands::reduce() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    if (!reduce_layer(doc->layers[size_t(index)])) {
        form_.prompts().show_information("Reduce", "The layer is fully transparent: there is nothing to reduce to.");
        return;
    }
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::negative() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    negate_opacity(doc->layers[size_t(index)]);
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::reset() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const auto answer = form_.prompts().ask_text(
        "Reset to value", "Insert value at which opacity map should be reseted to [0..255]: ", "255");
    if (!answer) return;
    uint8_t value = 0;
    try {
        value = reset_value_from_text(*answer);
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    new_history_item(*doc, index, kHistoryOpacity, "Reset selection");
    form_.history_panel()->update_list();
    reset_opacity(doc->layers[size_t(index)], value);
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::load_bitmap() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const std::string path = form_.prompts().open_file_name("Open picture", kPictureFilter);
    if (path.empty() || !load_file_into_bitmap(index, path)) return;
    doc->current_layer = index;
    form_.layer_double_clicked(index);
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::load_opacity() {
    int index = 0;
    Document* doc = target(index);
    if (!doc) return;
    const layer& l = doc->layers[size_t(index)];
    if (l.width <= 0 || l.height <= 0) return;
    const std::string path = form_.prompts().open_file_name("Open picture", kPictureFilter);
    if (path.empty() || !load_file_into_opacity(index, path)) return;
    doc->current_layer = index;
    form_.mark_modified();
    form_.refresh();
}

void LayerCommands::choose_load_mode(OpacityLoadMode mode) {
    form_.state().load_mode = mode;
    QAction* a = form_.layer_control()->load_mode_actions[int(mode)];
    if (!a->isChecked()) a->setChecked(true);
}

void LayerCommands::choose_edge_mode(EdgeMode mode) {
    EditorState& s = form_.state();
    s.edge_mode = mode;
    QAction* a = form_.layer_control()->edge_mode_actions[int(mode)];
    if (!a->isChecked()) a->setChecked(true);
    if (mode != EdgeMode::Neglijate) return;
    const auto answer =
        form_.prompts().ask_text("Outside value", "Insert the outside value:", std::to_string(s.outside_value));
    if (!answer) return;
    try {
        s.outside_value = outside_value_from_text(*answer);
    } catch (const std::exception& e) {
        form_.show_error(e);
    }
}

} // namespace vlr
