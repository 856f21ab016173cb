/*
 * Builds and runs the "Associated effect" dialog, whose widgets edit one AssociatedSettings value
 * held in settings_. Each edit writes its field into settings_ and calls changed(), which hands
 * the whole settings to the editor window to install and keeps any error message until the dialog
 * is hidden. The show_* methods go the other way: they copy settings_ back into the widgets with
 * signals blocked, so mirroring a value does not install it again. take_settings and take_texture
 * use them to load settings from outside, and an event filter on the texture view and on the
 * number fields adds preview, key-colour picking and Shift-drag entry.
 */
#include "velarium/ui/associated_effect_window.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "plugkit/qt_text.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/document/blend.h"
#include "velarium/document/clipboard.h"
#include "velarium/effects/registry.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vlr {

using plugkit::q;

namespace {

constexpr const char* kSeparatorItem = "---------------";
// This is the view's outer size; show_texture subtracts the frame on both sides to get the drawing
// area.
constexpr int kViewWidth = 168, kViewHeight = 126;  // the texture view
constexpr const char* kPictureFilter =
    "Pictures (*.bmp *.jpg *.jpeg *.png *.ico *.gif *.tif *.tiff *.webp);;Bitmaps (*.bmp);;"
    "JPEG Image File (*.jpg *.jpeg);;All files (*)";

QString rgb_text(Rgb c) { return QString("(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b); }

// A swatch shows its colour, with its caption in black or white, whichever reads better on it.
void paint_swatch(QToolButton* b, Rgb c) {
    // Perceived brightness with luma weights. Pure blue (0,0,255) gives about 29, so its caption
    // is white; yellow (255,255,0) gives about 226, so its caption is black.
    const bool dark = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b < 128;
    b->setStyleSheet(QString("QToolButton { background-color: rgb(%1, %2, %3); color: %4; border: 1px solid "
                             "palette(dark); }")
                         .arg(c.r)
                         .arg(c.g)
                         .arg(c.b)
                         .arg(dark ? "white" : "black"));
}

QLabel* right_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLineEdit* small_field(const QString& text, int width, QWidget* parent) {
    auto* f = new QLineEdit(text, parent);
    f->setFixedWidth(width);
    return f;
}

} // namespace

AssociatedEffectWindow::AssociatedEffectWindow(EditorWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setWindowTitle("Associated effect");
    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(build_source());
    left->addWidget(build_texture());
    left->addStretch();
    columns->addLayout(left);
    auto* right = new QVBoxLayout;
    right->addWidget(build_blending());
    right->addStretch();
    close_button = new QPushButton("Close", this);
    right->addWidget(close_button, 0, Qt::AlignRight);
    columns->addLayout(right);
    outer->addLayout(columns);
    // Close only hides the dialog, so the dialog keeps its settings, and hideEvent sees a hide
    // made by the program.
    connect(close_button, &QPushButton::clicked, this, &QWidget::hide);

    // The widgets were built from the default settings_, and these calls mirror those values into
    // the swatches, the texture view, the radio buttons and the labels.
    show_colour();
    show_key_colour();
    show_texture();
    show_reference();
    show_alpha();
    relabel();
    // The combo, text-field and Auto connections come last, and nothing in the constructor calls
    // changed(), so building the window installs no effect.
    connect_fields();
}

// Builds the source group. Its radio buttons, colour row and effects list each write
// settings_.source or the value that goes with that source.
QWidget* AssociatedEffectWindow::build_source() {
    auto* group = new QGroupBox("Effect", this);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    constant_source = new QRadioButton("   Constant color", group);
    texture_source = new QRadioButton("   Texture", group);
    other_source = new QRadioButton("   Other effects ...", group);
    constant_source->setChecked(true);
    auto* sources = new QButtonGroup(this);
    // The button ids are EffectSource values, so the id from idClicked converts straight back.
    // idClicked fires on clicks and not on setChecked, so take_settings and other_chosen can check
    // a button without passing through here.
    sources->addButton(constant_source, int(EffectSource::Constant));
    sources->addButton(texture_source, int(EffectSource::Texture));
    sources->addButton(other_source, int(EffectSource::Other));
    connect(sources, &QButtonGroup::idClicked, this, [this](int id) {
        settings_.source = EffectSource(id);
        changed();
    });

    auto* colour_row = new QHBoxLayout;
    colour_swatch = new QToolButton(group);
    colour_swatch->setFixedSize(40, 20);
    colour_swatch->setToolTip("The constant colour. Click to choose another");
    colour_text = new QLabel(group);
    mixer_button = new QPushButton("GetMixerColor", group);
    mixer_button->setToolTip("Takes the colour mixer's colour");
    // "GetMixerColor": the constant colour becomes the mixer's colour.
    connect(mixer_button, &QPushButton::clicked, this, [this] {
        // Nothing happens when the editor has no mixer colour to give.
        if (const std::optional<Rgb> c = window_.mixer_colour()) {
            settings_.colour = *c;
            show_colour();
            changed();
        }
    });
    colour_row->addWidget(colour_swatch);
    colour_row->addSpacing(4);
    colour_row->addWidget(colour_text);
    colour_row->addStretch();
    colour_row->addWidget(mixer_button);
    connect(colour_swatch, &QToolButton::clicked, this, &AssociatedEffectWindow::pick_colour);

    // The "Other effects ..." list in its fixed order: each item whose effect the registry holds
    // (the effect names its item), and the separator (choosing it changes nothing).
    other_list = new QListWidget(group);
    static const char* const kOtherItems[] = {"Blur MxN", "Blur 3x3", "Non-Linear Blur", "SuperFast Blur",
                                              "In-Line Blur", "Fast MIN", "Fast MAX", kSeparatorItem,
                                              "Functional Gradient"};
    for (const char* text : kOtherItems) {
        if (QString(text) == kSeparatorItem) {
            new QListWidgetItem(kSeparatorItem, other_list);
            continue;
        }
        // Each effect whose item title matches adds a row. A title with no such effect gives no
        // row, and two matching effects give two rows.
        for (const Effect* e : all_effects())
            if (e->associated_item == text) {
                auto* item = new QListWidgetItem(q(e->associated_item), other_list);
                // The effect name is kept in UserRole. The separator row has no data, so
                // other_chosen reads an empty name for it.
                item->setData(Qt::UserRole, q(e->name));
            }
    }
    // This row is set before the list's signals are connected, so the first row does not call
    // other_chosen.
    other_list->setCurrentRow(0);
    other_list->setFixedHeight(64);
    other_settings = new QPushButton("Settings", group);
    other_settings->setEnabled(false);
    other_settings->setToolTip("Opens the convolution settings of the chosen blur: the convolution dialog does not "
                               "exist yet");
    // itemClicked also covers a click on the row that is already current, which currentRowChanged
    // does not report, so that click still switches the source to Other. A click on a new row
    // fires both signals and installs twice.
    connect(other_list, &QListWidget::itemClicked, this, [this] { other_chosen(); });
    connect(other_list, &QListWidget::currentRowChanged, this, [this] { other_chosen(); });

    grid->addWidget(constant_source, 0, 0);
    grid->addLayout(colour_row, 0, 1);
    grid->addWidget(texture_source, 1, 0);
    grid->addWidget(other_source, 2, 0, Qt::AlignTop);
    grid->addWidget(other_list, 2, 1);
    grid->addWidget(other_settings, 3, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    return group;
}

QWidget* AssociatedEffectWindow::build_texture() {
    auto* group = new QGroupBox("Texture", this);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);

    texture_view = new QLabel(group);
    texture_view->setFixedSize(kViewWidth, kViewHeight);
    texture_view->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    texture_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texture_view->setToolTip("Double-click: the texture at full size. Left drag: picks the key colour of "
                             "\"Shape brush\"");
    // eventFilter handles double-clicks and left-button presses and drags over this view.
    texture_view->installEventFilter(this);
    grid->addWidget(texture_view, 0, 0, 5, 1);

    load_button = new QPushButton("Load", group);
    load_button->setToolTip("Loads a picture file as the texture");
    load_surface_button = new QPushButton("Load surface", group);
    load_surface_button->setToolTip("The surface as it is drawn now becomes the texture (reference \"Surface\")");
    load_layer_button = new QPushButton("Load layer", group);
    load_layer_button->setToolTip("The colours of the layer of \"Layer:\" become the texture (reference \"Layer\")");
    auto_surface = new QCheckBox("Auto", group);
    auto_surface->setToolTip("Takes the surface again before every application");
    auto_layer = new QCheckBox("Auto", group);
    auto_layer->setToolTip("Takes the layer again before every application");
    width_label = new QLabel(group);
    height_label = new QLabel(group);
    grid->addWidget(load_button, 0, 1);
    grid->addWidget(load_surface_button, 1, 1);
    grid->addWidget(auto_surface, 1, 2);
    grid->addWidget(load_layer_button, 2, 1);
    grid->addWidget(auto_layer, 2, 2);
    grid->addWidget(width_label, 3, 1, 1, 2);
    grid->addWidget(height_label, 4, 1, 1, 2);
    connect(load_button, &QPushButton::clicked, this, &AssociatedEffectWindow::load_texture);
    connect(load_surface_button, &QPushButton::clicked, this, &AssociatedEffectWindow::load_surface);
    connect(load_layer_button, &QPushButton::clicked, this, &AssociatedEffectWindow::load_layer);

    auto* offsets = new QHBoxLayout;
    offset_x = small_field("0", 56, group);
    offset_y = small_field("0", 56, group);
    offset_x->setToolTip("Shift + left drag over the field: the mouse x");
    offset_y->setToolTip(offset_x->toolTip());
    // This lets eventFilter turn Shift + left drags over the offset fields into numbers.
    offset_x->installEventFilter(this);
    offset_y->installEventFilter(this);
    offsets->addWidget(new QLabel("Offset X:", group));
    offsets->addWidget(offset_x);
    offsets->addSpacing(8);
    offsets->addWidget(new QLabel("Offset Y:", group));
    offsets->addWidget(offset_y);
    offsets->addStretch();
    grid->addLayout(offsets, 5, 0, 1, 3);

    auto* references = new QHBoxLayout;
    layer_reference = new QRadioButton("Layer", group);
    surface_reference = new QRadioButton("Surface", group);
    point_reference = new QRadioButton("Point of appliance", group);
    auto* reference_group = new QButtonGroup(this);
    // The ids are TextureReference values, which idClicked converts back.
    reference_group->addButton(layer_reference, int(TextureReference::Layer));
    reference_group->addButton(surface_reference, int(TextureReference::Surface));
    reference_group->addButton(point_reference, int(TextureReference::Point));
    connect(reference_group, &QButtonGroup::idClicked, this, [this](int id) {
        settings_.reference = TextureReference(id);
        changed();
    });
    references->addWidget(layer_reference);
    references->addWidget(surface_reference);
    references->addWidget(point_reference);
    references->addStretch();
    grid->addLayout(references, 6, 0, 1, 3);

    auto* edges = new QHBoxLayout;
    edges->setSpacing(2);
    edges->addWidget(new QLabel("Extrapolate:", group));
    edge_group_ = new QButtonGroup(this);
    edge_group_->setExclusive(true);
    // Each entry pairs a pointer to the member that keeps the button with the button's caption and
    // mode. One loop can then create, store and group all four buttons, and the mode doubles as
    // the button id.
    const std::pair<QPushButton* AssociatedEffectWindow::*, std::pair<const char*, EdgeMode>> edge_buttons[] = {
        {&AssociatedEffectWindow::mirror_button, {"Mirror", EdgeMode::Mirror}},
        {&AssociatedEffectWindow::neglect_button, {"Neglect", EdgeMode::Neglijate}},
        {&AssociatedEffectWindow::wrap_button, {"Wrap", EdgeMode::Wrap}},
        {&AssociatedEffectWindow::boundary_button, {"Boundary", EdgeMode::Boundary}},
    };
    for (const auto& [member, caption_mode] : edge_buttons) {
        auto* b = new QPushButton(caption_mode.first, group);
        b->setCheckable(true);
        // Only the button of the current edge mode starts checked.
        b->setChecked(caption_mode.second == settings_.edge);
        this->*member = b;
        edge_group_->addButton(b, int(caption_mode.second));
        edges->addWidget(b);
    }
    connect(edge_group_, &QButtonGroup::idClicked, this, [this](int id) {
        settings_.edge = EdgeMode(id);
        changed();
    });
    grid->addLayout(edges, 7, 0, 1, 3);

    auto* shape = new QHBoxLayout;
    shape_brush_button = new QPushButton("Shape brush", group);
    shape_brush_button->setToolTip("The brush mask from the texture: colours near the key colour become transparent");
    key_swatch = new QToolButton(group);
    key_swatch->setText("Brush");
    key_swatch->setFixedSize(48, 22);
    key_swatch->setToolTip("The key colour of \"Shape brush\". Click to choose another, or drag over the texture");
    tolerance = new QSpinBox(group);
    // This is the tolerance handed to shape_brush_mask; it runs from 1 to 255 and starts at 5.
    tolerance->setRange(1, 255);
    tolerance->setValue(5);
    shape->addWidget(shape_brush_button);
    shape->addWidget(key_swatch);
    shape->addSpacing(8);
    shape->addWidget(new QLabel("Tolerance:", group));
    shape->addWidget(tolerance);
    shape->addStretch();
    grid->addLayout(shape, 8, 0, 1, 3);
    connect(shape_brush_button, &QPushButton::clicked, this, &AssociatedEffectWindow::shape_brush);
    connect(key_swatch, &QToolButton::clicked, this, &AssociatedEffectWindow::pick_key_colour);
    return group;
}

QWidget* AssociatedEffectWindow::build_blending() {
    auto* group = new QGroupBox("Blending equations", this);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);
    int row = 0;

    blend_list = new QComboBox(group);
    // Row i of this combo stands for BlendMode(i), both here and in connect_fields, so blend_table
    // must list the modes in enum order.
    for (const BlendModeInfo& m : blend_table()) blend_list->addItem(m.name);
    blend_list->setCurrentIndex(int(settings_.mode));
    blend_list->setMaxVisibleItems(20);
    grid->addWidget(right_label("RGB:", group), row, 0);
    grid->addWidget(blend_list, row++, 1, 1, 3);

    alpha_list = new QComboBox(group);
    // Row i here is likewise AlphaRule(i), so the titles must follow the enum's order.
    for (const char* title : kAlphaRuleTitles) alpha_list->addItem(title);
    alpha_list->setCurrentIndex(int(settings_.alpha));
    imprint_button = new QPushButton("Imprint Value", group);
    imprint_button->setToolTip("The opacity the \"Imprint\" rule presses into the layer");
    grid->addWidget(right_label("Alpha:", group), row, 0);
    grid->addWidget(alpha_list, row++, 1, 1, 3);
    // The Imprint button sits on its own row, and show_alpha hides it unless the Imprint rule is
    // chosen.
    grid->addWidget(imprint_button, row++, 1, 1, 3, Qt::AlignLeft);
    connect(imprint_button, &QPushButton::clicked, this, &AssociatedEffectWindow::ask_imprint_value);

    // These texts are copies. Edits reach settings_ only through the textChanged connections in
    // connect_fields.
    alfa_l = new QLineEdit(q(settings_.alfa_l), group);
    alfa_b = new QLineEdit(q(settings_.alfa_b), group);
    alfa_l->setToolTip("The colour weight of \"User-defined\": x = layer opacity / 255, y = strength / 255");
    alfa_b->setToolTip("The new opacity of \"User-defined\": x = layer opacity / 255, y = strength / 255");
    grid->addWidget(right_label("AlfaL:", group), row, 0);
    grid->addWidget(alfa_l, row++, 1, 1, 3);
    grid->addWidget(right_label("AlfaB:", group), row, 0);
    grid->addWidget(alfa_b, row++, 1, 1, 3);

    // Pointers into settings_ give each channel its starting equation text. The labels stay empty
    // until relabel names them by colour model.
    const std::string* texts[3] = {&settings_.equation_r, &settings_.equation_g, &settings_.equation_b};
    for (int c = 0; c < 3; ++c) {
        equation_labels[c] = right_label(QString(), group);
        equations[c] = new QLineEdit(q(*texts[c]), group);
        equations[c]->setToolTip("The \"User-Defined\" blend: a, b, c the effect colour, x, y, t the layer's, d the "
                                 "weight, e a random number");
        grid->addWidget(equation_labels[c], row, 0);
        grid->addWidget(equations[c], row++, 1, 1, 3);
    }

    auto* models = new QHBoxLayout;
    rgb_model = new QRadioButton("RGB Model", group);
    hsl_model = new QRadioButton("HSL Model", group);
    rgb_model->setChecked(settings_.model == ColourModel::Rgb);
    hsl_model->setChecked(settings_.model == ColourModel::Hsl);
    auto* model_group = new QButtonGroup(this);
    model_group->addButton(rgb_model, int(ColourModel::Rgb));
    model_group->addButton(hsl_model, int(ColourModel::Hsl));
    connect(model_group, &QButtonGroup::idClicked, this, [this](int id) {
        settings_.model = ColourModel(id);
        // Switching the model renames the equation labels and the channel-opacity labels between
        // R, G, B and H, S, L.
        relabel();
        changed();
    });
    models->addWidget(rgb_model);
    models->addWidget(hsl_model);
    models->addStretch();
    grid->addLayout(models, row++, 1, 1, 3);

    const QString drag_tip = "Shift + left drag over the field: mouse x / 100, 0 to 1";
    global_opacity = small_field("1.0", 60, group);
    global_opacity->setToolTip(drag_tip);
    global_opacity->installEventFilter(this);
    grid->addWidget(right_label("Global opacity:", group), row, 0);
    grid->addWidget(global_opacity, row++, 1, Qt::AlignLeft);
    auto* channels = new QHBoxLayout;
    for (int c = 0; c < 3; ++c) {
        channel_labels[c] = new QLabel(group);
        channel_opacity[c] = small_field("1.0", 48, group);
        channel_opacity[c]->setToolTip(drag_tip);
        channel_opacity[c]->installEventFilter(this);
        channels->addWidget(channel_labels[c]);
        channels->addSpacing(2);
        channels->addWidget(channel_opacity[c]);
        if (c < 2) channels->addSpacing(8);
    }
    channels->addStretch();
    grid->addLayout(channels, row++, 0, 1, 4);

    auto* layers = new QHBoxLayout;
    restrict_layer = new QRadioButton("Restrict to layer", group);
    expand_layer = new QRadioButton("Expand layer", group);
    restrict_layer->setChecked(settings_.restrict_to_layer);
    // The two buttons share a parent and so exclude each other. Only restrict_layer is connected;
    // checking Expand unchecks it, and that toggle reports false.
    expand_layer->setChecked(!settings_.restrict_to_layer);
    restrict_layer->setToolTip("The effect reaches only the part of the selection over the layer");
    expand_layer->setToolTip("The layer grows to hold the whole selection");
    layers->addWidget(restrict_layer);
    layers->addWidget(expand_layer);
    layers->addStretch();
    grid->addLayout(layers, row++, 0, 1, 4);
    connect(restrict_layer, &QRadioButton::toggled, this, [this](bool on) {
        settings_.restrict_to_layer = on;
        changed();
    });
    grid->setColumnStretch(3, 1);
    group->setMinimumWidth(280);
    return group;
}

void AssociatedEffectWindow::connect_fields() {
    connect(blend_list, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 comes when the combo has no current row. It is ignored rather than cast
        // to a mode.
        if (index < 0) return;
        settings_.mode = BlendMode(index);
        changed();
    });
    connect(alpha_list, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        // "Background" also chooses "Invisible"; leaving it for another rule goes back to "Normal".
        settings_.choose_alpha(AlphaRule(index));
        // show_alpha then redraws both combos from settings_, so any change that choose_alpha made
        // to the settings shows at once.
        show_alpha();
        changed();
    });
    auto text_of = [](std::string& target, QLineEdit* field) { target = field->text().toStdString(); };
    connect(alfa_l, &QLineEdit::textChanged, this, [=, this] {
        text_of(settings_.alfa_l, alfa_l);
        changed();
    });
    connect(alfa_b, &QLineEdit::textChanged, this, [=, this] {
        text_of(settings_.alfa_b, alfa_b);
        changed();
    });
    // The lambdas below copy this array and c by value, so each keeps its own target after
    // connect_fields returns.
    std::string* targets[3] = {&settings_.equation_r, &settings_.equation_g, &settings_.equation_b};
    for (int c = 0; c < 3; ++c)
        connect(equations[c], &QLineEdit::textChanged, this, [=, this] {
            text_of(*targets[c], equations[c]);
            changed();
        });
    // Both offset fields share one slot, which reads both fields each time.
    connect(offset_x, &QLineEdit::textChanged, this, &AssociatedEffectWindow::offset_edited);
    connect(offset_y, &QLineEdit::textChanged, this, &AssociatedEffectWindow::offset_edited);
    connect(global_opacity, &QLineEdit::textChanged, this, &AssociatedEffectWindow::opacity_edited);
    for (QLineEdit* f : channel_opacity) connect(f, &QLineEdit::textChanged, this, &AssociatedEffectWindow::opacity_edited);
    connect(auto_surface, &QCheckBox::toggled, this, [this](bool on) {
        settings_.auto_surface = on;
        changed();
    });
    connect(auto_layer, &QCheckBox::toggled, this, [this](bool on) {
        settings_.auto_layer = on;
        changed();
    });
}

// ---- installing ----

void AssociatedEffectWindow::changed() {
    // The whole settings are handed over on every edit. On success, an earlier error is forgotten.
    try {
        window_.set_associated_effect(settings_);
        install_error_.clear();
    } catch (const std::exception& e) {
        // Only the latest failure's message is kept; hideEvent decides when it is shown.
        install_error_ = QString::fromStdString(e.what());
    }
}

void AssociatedEffectWindow::hideEvent(QHideEvent* event) {
    // spontaneous() is true when the window system hides the dialog, for example when it is
    // minimised. Only hides made by the program, like the Close button's, report the kept error.
    QDialog::hideEvent(event);
    // An equation that does not compile is said once the window goes, not at every keystroke.
    if (!install_error_.isEmpty() && !event->spontaneous()) window_.show_error(Error(install_error_.toStdString()));
}

// ---- fields ----

void AssociatedEffectWindow::offset_edited() {
    // Text that is not a number leaves the offset as it was.
    try {
        // If either text fails to parse, the throw comes before any assignment, so both offsets
        // keep their old values.
        const int32_t x = integer_from_text(offset_x->text().toStdString());
        const int32_t y = integer_from_text(offset_y->text().toStdString());
        // Unchanged values return early, so retyping the same offset installs nothing.
        if (x == settings_.offset_x && y == settings_.offset_y) return;
        settings_.offset_x = x;
        settings_.offset_y = y;
        // The offset also goes into the session's editor state, which show_texture_offset reads
        // back.
        EditorState& state = window_.session().state;
        state.texture_offset_x = x;
        state.texture_offset_y = y;
        changed();
    } catch (const Error&) {
    }
}

void AssociatedEffectWindow::opacity_edited() {
    // Each field that reads as a number is taken at once; the others keep their values.
    QLineEdit* fields[4] = {global_opacity, channel_opacity[0], channel_opacity[1], channel_opacity[2]};
    long double* values[4] = {&settings_.global_opacity, &settings_.opacity_r, &settings_.opacity_g,
                              &settings_.opacity_b};
    // The fields are parsed one at a time, so a bad field spoils only itself. For example, with
    // global "0.5" and oR "abc", only the global opacity changes, and changed() runs once.
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        try {
            const long double v = real_from_text(fields[i]->text().toStdString());
            // The value is stored and the flag is set only when the value differs, so retyping the
            // same number installs nothing.
            if (v != *values[i]) *values[i] = v, any = true;
        } catch (const Error&) {
        }
    }
    if (any) changed();
}

void AssociatedEffectWindow::show_texture_offset() {
    const EditorState& state = window_.session().state;
    // Signals are blocked so these setText calls do not reach offset_edited. The settings are
    // copied directly instead and installed once below.
    const QSignalBlocker bx(offset_x), by(offset_y);
    offset_x->setText(QString::number(state.texture_offset_x));
    offset_y->setText(QString::number(state.texture_offset_y));
    settings_.offset_x = state.texture_offset_x;
    settings_.offset_y = state.texture_offset_y;
    changed();
}

// Takes a texture from outside. The given offset goes into the editor state first;
// show_texture_offset then mirrors it into the fields and settings, and set_texture stores the
// texture with the reference Surface.
void AssociatedEffectWindow::take_texture(RgbMap texture, int offset_x, int offset_y) {
    EditorState& state = window_.session().state;
    state.texture_offset_x = offset_x;
    state.texture_offset_y = offset_y;
    show_texture_offset();
    set_texture(std::move(texture), TextureReference::Surface);
    width_label->setText(QString("Latime: %1").arg(settings_.texture.width()));
    height_label->setText(QString("Inaltime: %1").arg(settings_.texture.height()));
}

void AssociatedEffectWindow::take_settings(const AssociatedSettings& settings) {
    // Replaces all settings at once. Each widget below is set under a signal blocker so it does
    // not install on its own, and one changed() at the end installs the result.
    settings_ = settings;
    QRadioButton* source = settings_.source == EffectSource::Constant  ? constant_source
                           : settings_.source == EffectSource::Texture ? texture_source
                                                                       : other_source;
    {
        const QSignalBlocker block(source);
        source->setChecked(true);
    }
    {
        // An empty effect name matches no row, so the list keeps its current row.
        const QSignalBlocker block(other_list);
        for (int i = 0; i < other_list->count(); ++i)
            if (other_list->item(i)->data(Qt::UserRole).toString().toStdString() == settings_.other_effect &&
                !settings_.other_effect.empty())
                other_list->setCurrentRow(i);
    }
    for (auto [box, on] : {std::pair{auto_surface, settings_.auto_surface}, std::pair{auto_layer, settings_.auto_layer}}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker bx(offset_x), by(offset_y);
        offset_x->setText(QString::number(settings_.offset_x));
        offset_y->setText(QString::number(settings_.offset_y));
    }
    // button() gives null for an id that no button has, and then the edge buttons are left as they
    // are.
    if (QAbstractButton* b = edge_group_->button(int(settings_.edge))) {
        const QSignalBlocker block(b);
        b->setChecked(true);
    }
    show_reference();
    show_colour();
    show_texture();
    show_alpha();
    relabel();
    changed();
}

void AssociatedEffectWindow::other_chosen() {
    const QListWidgetItem* item = other_list->currentItem();
    // Choosing an item also chooses the source "   Other effects ..."; the separator chooses no effect.
    settings_.source = EffectSource::Other;
    settings_.other_effect = item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
    settings_.other_params.clear();
    other_source->setChecked(true);
    changed();
}

void AssociatedEffectWindow::show_alpha() {
    {
        // Both combos are set under blockers so that mirroring does not call choose_alpha or
        // changed(); the Imprint button shows only for the Imprint rule.
        const QSignalBlocker block(blend_list);
        blend_list->setCurrentIndex(int(settings_.mode));
    }
    {
        const QSignalBlocker block(alpha_list);
        alpha_list->setCurrentIndex(int(settings_.alpha));
    }
    imprint_button->setVisible(settings_.alpha == AlphaRule::Imprint);
}

void AssociatedEffectWindow::relabel() {
    const bool hsl = settings_.model == ColourModel::Hsl;
    // Under HSL the equation labels read "H:", "S:", "L:" and the opacity labels read "oH:",
    // "oS:", "oL:".
    const char* names[3] = {hsl ? "H" : "R", hsl ? "S" : "G", hsl ? "L" : "B"};
    for (int c = 0; c < 3; ++c) {
        equation_labels[c]->setText(QString("%1:").arg(names[c]));
        channel_labels[c]->setText(QString("o%1:").arg(names[c]));
    }
}

void AssociatedEffectWindow::show_colour() {
    paint_swatch(colour_swatch, settings_.colour);
    colour_text->setText(rgb_text(settings_.colour));
}

void AssociatedEffectWindow::show_key_colour() {
    paint_swatch(key_swatch, key_);
    key_swatch->setStatusTip(rgb_text(key_));
}

void AssociatedEffectWindow::show_reference() {
    QRadioButton* b = settings_.reference == TextureReference::Layer     ? layer_reference
                      : settings_.reference == TextureReference::Surface ? surface_reference
                                                                         : point_reference;
    const QSignalBlocker block(b);
    b->setChecked(true);
}

void AssociatedEffectWindow::show_texture() {
    const RgbMap& t = settings_.texture;
    width_label->setText(QString("Width: %1").arg(t.width()));
    height_label->setText(QString("Height: %1").arg(t.height()));
    // An empty texture shows the placeholder text and resets the scale and origin. texture_point
    // refuses every point while the texture is empty.
    if (t.empty()) {
        texture_view->setPixmap(QPixmap());
        texture_view->setText(kNoTextureLoaded);
        texture_view->setAlignment(Qt::AlignCenter);
        view_scale_ = 1;
        view_origin_ = {};
        return;
    }
    // The whole texture, scaled to fit the view and centred in it.
    const int inner_w = kViewWidth - 2 * texture_view->frameWidth(), inner_h = kViewHeight - 2 * texture_view->frameWidth();
    // One scale for both axes keeps the aspect ratio, and the smaller ratio wins so the whole
    // texture fits. For a 320 x 240 texture and a frame width of 2, the area is 164 x 122, the
    // scale is min(0.5125, 0.5083) = 0.5083, the image is 162 x 122 and the origin is (1, 0).
    view_scale_ = std::min(double(inner_w) / t.width(), double(inner_h) / t.height());
    // Each side gets at least one pixel. A 2000 x 1 texture scales by 0.082, so its height of 0
    // becomes 1.
    const int w = std::max(1, int(t.width() * view_scale_)), h = std::max(1, int(t.height() * view_scale_));
    QPixmap picture(inner_w, inner_h);
    // The margins around the image take the window colour.
    picture.fill(palette().color(QPalette::Window));
    view_origin_ = QPoint((inner_w - w) / 2, (inner_h - h) / 2);
    {
        const QImage image = picture_of_map(t).scaled(w, h, Qt::IgnoreAspectRatio,
                                                      view_scale_ >= 1 ? Qt::FastTransformation : Qt::SmoothTransformation);
        QPainter p(&picture);
        p.drawImage(view_origin_, image);
    }
    texture_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texture_view->setPixmap(picture);
}

bool AssociatedEffectWindow::texture_point(QPoint p, int& x, int& y) const {
    const RgbMap& t = settings_.texture;
    if (t.empty()) return false;
    // Undoes show_texture's mapping: subtract the frame and the centring origin, then divide by
    // the scale. In the 320 x 240 example, view point (100, 50) gives local (97, 48) and texture
    // pixel (190, 94).
    const QPoint local = p - QPoint(texture_view->frameWidth(), texture_view->frameWidth()) - view_origin_;
    x = int(std::floor(local.x() / view_scale_));
    y = int(std::floor(local.y() / view_scale_));
    // Points in the margins around the image fall outside the texture and give false.
    return x >= 0 && y >= 0 && x < t.width() && y < t.height();
}

void AssociatedEffectWindow::set_texture(RgbMap texture, TextureReference reference) {
    // Each new texture comes through here, which redraws the view, checks the matching reference
    // button and installs the settings.
    settings_.texture = std::move(texture);
    settings_.reference = reference;
    show_texture();
    show_reference();
    changed();
}

// ---- buttons ----

void AssociatedEffectWindow::pick_colour() {
    // A cancelled pick gives no value and leaves the colour as it was.
    if (const std::optional<Rgb> c = window_.session().prompts.pick_colour(settings_.colour)) {
        settings_.colour = *c;
        show_colour();
        changed();
    }
}

// The key colour lives in key_, not in settings_, so changing it installs nothing; only
// shape_brush uses it.
void AssociatedEffectWindow::pick_key_colour() {
    if (const std::optional<Rgb> c = window_.session().prompts.pick_colour(key_)) {
        key_ = *c;
        show_key_colour();
    }
}

void AssociatedEffectWindow::load_texture() {
    Prompts& prompts = window_.session().prompts;
    const std::string path = prompts.open_file_name("Load texture", kPictureFilter);
    // An empty path means the file prompt was cancelled.
    if (path.empty()) return;
    try {
        // The picture's colours only: the texture is 24 bits per pixel.
        set_texture(load_picture(path).rgb, settings_.reference);
    } catch (const std::exception& e) {
        // A failed load leaves the previous texture in place and reports the error at once.
        window_.show_error(e);
    }
}

void AssociatedEffectWindow::load_surface() {
    TMDIChild* child = window_.active_child();
    // Nothing happens without an active document.
    if (!child) return;
    // The clean composite, its pixels shared until either side writes.
    set_texture(child->document().clean, TextureReference::Surface);
}

void AssociatedEffectWindow::load_layer() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    const int index = window_.command_layer();
    const Document& doc = child->document();
    // A command layer outside the document's layers is ignored.
    if (index < 0 || index >= int(doc.layers.size())) return;
    set_texture(doc.layers[size_t(index)].bitmap, TextureReference::Layer);
}

void AssociatedEffectWindow::ask_imprint_value() {
    Prompts& prompts = window_.session().prompts;
    const std::optional<std::string> text =
        prompts.ask_text("Opacity imprint value", "Insert opacity imprint value:", "128");
    // Cancelling the prompt changes nothing.
    if (!text) return;
    try {
        // The rounded value, held to a byte.
        const long double v = real_from_text(*text);
        // For example, 64.4 gives 64, 300.6 gives 255 and -4 gives 0.
        settings_.imprint_value = uint8_t(std::clamp<long double>(std::nearbyint(v), 0, 255));
        changed();
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void AssociatedEffectWindow::shape_brush() {
    try {
        // The mask is built from the current texture, key_ and the tolerance box. Any failure is
        // shown, and brush_shaped is then not emitted.
        OpacityMap mask = shape_brush_mask(settings_.texture, key_, tolerance->value());
        window_.brush_tools().brush.set_shaped_mask(std::move(mask));
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    emit brush_shaped();
}

void AssociatedEffectWindow::show_texture_preview() {
    const RgbMap& t = settings_.texture;
    if (t.empty()) return;
    // The preview takes the texture's size, capped at 800 x 600.
    window_.preview_window()->show_picture(picture_of_map(t), "Preview image - [Texture]",
                                           QSize(std::min(800, t.width()), std::min(600, t.height())));
}

// ---- mouse ----

bool AssociatedEffectWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == texture_view) {
        // A double-click on the view opens the full-size preview and is consumed.
        if (type == QEvent::MouseButtonDblClick) {
            show_texture_preview();
            return true;
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove) {
            // The left button held over the texture takes the colour under the mouse as the key colour.
            const auto* m = static_cast<QMouseEvent*>(event);
            int x = 0, y = 0;
            if ((m->buttons() & Qt::LeftButton) && texture_point(m->position().toPoint(), x, y)) {
                // The texture is read through its const call operator, so taking the key colour
                // only reads it.
                key_ = std::as_const(settings_.texture)(x, y);
                show_key_colour();
            }
            // Returning false lets the label still receive the press or move.
            return false;
        }
    }
    // Only QLineEdit targets pass the cast below; every other event goes on to the base class.
    if (type == QEvent::MouseMove) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        const auto* m = static_cast<QMouseEvent*>(event);
        if (field && (m->modifiers() & Qt::ShiftModifier) && (m->buttons() & Qt::LeftButton)) {
            // The x is in the field's own coordinates, so a drag that starts at the field's left
            // edge begins near 0.
            const int mouse_x = int(m->position().x());
            if (field == offset_x || field == offset_y) {
                // The offset is the mouse x.
                field->setText(QString::number(mouse_x));
                // setText emits textChanged, so the new value is installed through offset_edited.
                // Consuming the move keeps the field from handling the drag itself.
                return true;
            }
            if (field == global_opacity || std::find(std::begin(channel_opacity), std::end(channel_opacity), field) !=
                                               std::end(channel_opacity)) {
                // mouse x / 100, held to 0..1
                field->setText(q(drag_opacity_text(mouse_x, 100)));
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vlr
