/*
 * Builds the Layer Control group box as one vertical column of rows: the map previews and loads
 * with the load-mode menu, the plug-in hand-over grid, the layer list, the "Layer:" row, the stack
 * and geometry buttons with the "Rot." menu, the property fields, blending, equations and redraw
 * settings. Its widgets are public so other classes can connect them. The class itself emits
 * signals for a list double-click and for double-clicks on the position fields, and its event
 * filter turns Shift-drags over the opacity fields into text. panel() and show_panel move a
 * layer's properties between the fields and a LayerPanel.
 */
#include "velarium/ui/layer_control.h"

#include "plugkit/qt_text.h"

#include "velarium/document/blend.h"
#include "velarium/document/composite.h"
#include "velarium/document/editor_state.h"
#include "imaging/edge.h"

#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace vlr {

namespace {
using plugkit::q;
// Shorthand for a line edit's text as a std::string, used by panel().
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

// A compact command button that shares its row evenly with the others.
template <class Button>
Button* command_button(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new Button(parent);
    b->setText(text);
    b->setToolTip(tip);
    // A minimum width of 0 with an Expanding policy lets the buttons in a row split its width by
    // the grid's stretches and spans rather than by the length of their text.
    b->setMinimumWidth(0);
    b->setFixedHeight(22);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet("padding: 1px 2px;");
    return b;
}
} // namespace

LayerControl::LayerControl(QWidget* parent) : QGroupBox("Layer Control", parent) {
    // Every later row is added to this one column in turn, so the order of the addLayout and
    // addWidget calls is the top-to-bottom order on screen.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    // Top row: previews and loads of the RGB map ("Bitmap") and of the opacity map ("Opacity").
    auto* maps = new QGridLayout;
    maps->setHorizontalSpacing(2);
    maps->setVerticalSpacing(2);
    bitmap_preview_button = command_button<QPushButton>(this, "Bitmap", "Preview the layer's RGB map");
    opacity_preview_button = command_button<QPushButton>(this, "Opacity", "Preview the layer's opacity map");
    load_bitmap_button = command_button<QPushButton>(this, "Load", "Load a picture into the layer's RGB map");
    load_opacity_button = command_button<QPushButton>(this, "Load", "Load a picture into the layer's opacity map");
    // The empty text leaves only the down arrow on this button, and it opens its menu on press.
    load_mode_button = command_button<QToolButton>(this, "", "How loaded pictures meet the layer: opacity load mode "
                                                             "and edge mode");
    load_mode_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    load_mode_button->setFixedWidth(16);
    load_mode_button->setPopupMode(QToolButton::InstantPopup);
    load_mode_button->setArrowType(Qt::DownArrow);
    // Hides Qt's own menu indicator, so only the arrow set above is drawn in the 16-pixel width.
    load_mode_button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    negative_button = command_button<QPushButton>(this, "Negative", "Invert the layer's opacity map");
    reset_button = command_button<QPushButton>(this, "Reset", "Set the whole opacity map to one value");
    auto* opacity_load = new QHBoxLayout;
    opacity_load->setSpacing(1);
    opacity_load->addWidget(load_opacity_button);
    opacity_load->addWidget(load_mode_button);
    // Column 0 holds the Bitmap side and columns 1 and 2 the Opacity side; the stretches 2:1:1
    // below give both sides the same width, with Negative and Reset splitting the Opacity side in
    // half.
    maps->addWidget(bitmap_preview_button, 0, 0);
    maps->addWidget(opacity_preview_button, 0, 1, 1, 2);
    maps->addWidget(load_bitmap_button, 1, 0);
    maps->addLayout(opacity_load, 1, 1, 1, 2);
    maps->addWidget(negative_button, 2, 1);
    maps->addWidget(reset_button, 2, 2);
    maps->setColumnStretch(0, 2);
    maps->setColumnStretch(1, 1);
    maps->setColumnStretch(2, 1);
    layout->addLayout(maps);

    // Hand-over: each map to the document's plug-in or from the library; both maps, or the part under
    // the selection, to the plug-in, plainly or through the associated effect ([E]).
    auto* handover = new QGridLayout;
    handover->setHorizontalSpacing(2);
    handover->setVerticalSpacing(2);
    send_bitmap_button = command_button<QPushButton>(this, "Send to", "Send the layer's RGB map to the selected plug-in");
    send_opacity_button =
        command_button<QPushButton>(this, "Send to", "Send the layer's opacity map to the selected plug-in");
    library_bitmap_button =
        command_button<QPushButton>(this, "Library", "Open the image library to load a picture into the RGB map");
    library_opacity_button =
        command_button<QPushButton>(this, "Library", "Open the image library to load a picture into the opacity map");
    send_both_button = command_button<QPushButton>(this, "Send bitmap and opacity to",
                                                   "Send the RGB map with the opacity as alpha to the selected plug-in");
    send_both_e_button = command_button<QPushButton>(
        this, "Send [E] bitmap and opacity to",
        "The same; the result comes back through the associated effect's blending mode and alpha rule");
    send_area_button = command_button<QPushButton>(this, "Send selected area to",
                                                   "Send the part of the layer under the selection to the selected plug-in");
    send_area_e_button = command_button<QPushButton>(
        this, "Send [E] selected area to", "The same; the result comes back through the associated effect");
    cut_off_button = command_button<QPushButton>(this, "Cut off!", "Stop waiting for the plug-in (it keeps running)");
    // Rows 0 and 1 pair the Bitmap and Opacity buttons; rows 2 to 6 span both columns.
    handover->addWidget(send_bitmap_button, 0, 0);
    handover->addWidget(send_opacity_button, 0, 1);
    handover->addWidget(library_bitmap_button, 1, 0);
    handover->addWidget(library_opacity_button, 1, 1);
    handover->addWidget(send_both_button, 2, 0, 1, 2);
    handover->addWidget(send_both_e_button, 3, 0, 1, 2);
    handover->addWidget(send_area_button, 4, 0, 1, 2);
    handover->addWidget(send_area_e_button, 5, 0, 1, 2);
    handover->addWidget(cut_off_button, 6, 0, 1, 2);
    layout->addLayout(handover);

    // One menu holds both mode lists, split by a separator. Each list has its own QActionGroup,
    // which is exclusive by default, so one load mode and one edge mode are checked at a time.
    auto* modes = new QMenu(load_mode_button);
    auto* load_group = new QActionGroup(modes);
    for (int m = 0; m < 5; ++m) {
        // The names come as string views, so data and size are passed together instead of relying
        // on a terminating null.
        load_mode_actions[m] =
            modes->addAction(QString::fromLatin1(opacity_load_mode_name(OpacityLoadMode(m)).data(),
                                                 qsizetype(opacity_load_mode_name(OpacityLoadMode(m)).size())));
        load_mode_actions[m]->setCheckable(true);
        load_group->addAction(load_mode_actions[m]);
    }
    modes->addSeparator();
    auto* edge_group = new QActionGroup(modes);
    for (int m = 0; m < 4; ++m) {
        const std::string_view n = edge_mode_name(EdgeMode(m));
        edge_mode_actions[m] = modes->addAction(QString::fromLatin1(n.data(), qsizetype(n.size())));
        edge_mode_actions[m]->setCheckable(true);
        edge_group->addAction(edge_mode_actions[m]);
    }
    // The first item of each list starts checked; setChecked emits no triggered, so no command
    // runs for these.
    load_mode_actions[0]->setChecked(true);
    edge_mode_actions[0]->setChecked(true);
    load_mode_button->setMenu(modes);

    layer_list = new QListWidget(this);
    layer_list->setMinimumHeight(96);
    layer_list->setMaximumHeight(120);
    layer_list->setToolTip("Double-click a layer to select it");
    layout->addWidget(layer_list);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Layer:", this));
    layer_spin = new QSpinBox(this);
    // Starts with the range 1..1; QSpinBox clamps setValue to its range, so the maximum must be
    // raised before a larger layer number can show.
    layer_spin->setRange(1, 1);
    layer_spin->setMaximumWidth(56);
    row->addWidget(layer_spin);
    boundary_button = new QPushButton("NB", this);
    boundary_button->setFixedWidth(34);
    boundary_button->setToolTip("B: the selected layer's boundary is outlined on the picture; NB: it is hidden. Click to switch.");
    row->addWidget(boundary_button);
    background_swatch = new QToolButton(this);
    background_swatch->setFixedSize(34, 22);
    background_swatch->setToolTip("The background colour under the bottom layer. Click to choose another; the surface is redrawn.");
    row->addWidget(background_swatch);
    row->addStretch();
    layout->addLayout(row);

    // The stack: add, remove, reorder, swap, inherit; and the layer's geometry.
    auto* stack = new QGridLayout;
    stack->setHorizontalSpacing(2);
    stack->setVerticalSpacing(2);
    new_button = command_button<QPushButton>(this, "New", "Add a layer on top of the stack from the fields below");
    remove_button = command_button<QPushButton>(this, "Remove", "Remove the selected layer");
    down_button = command_button<QPushButton>(this, QString(QChar(0x2193)),
                                              "Move the layer one row down the list (one step up the stack)");
    up_button = command_button<QPushButton>(this, QString(QChar(0x2191)),
                                            "Move the layer one row up the list (one step down the stack)");
    move_button = command_button<QPushButton>(this, "Move", "Switch the layer with another one");
    inherit_button = command_button<QPushButton>(this, "Inherit", "Copy another layer over the selected one");
    rot_button = command_button<QToolButton>(this, "Rot.", "Turns the selected layer by quarter turns or any angle, flips it or pivots it");
    rot_button->setPopupMode(QToolButton::InstantPopup);
    crop_button = command_button<QPushButton>(this, "Crop", "Crop or expand the layer on its four sides");
    reduce_button = command_button<QPushButton>(this, "Reduce", "Trim the layer to its opaque part");
    // Twelve columns: row 0 is New 3 + Remove 3 + two arrows of 2 + Move 2 = 12, and row 1 is four
    // buttons of 3 = 12, so both rows fill the same width.
    stack->addWidget(new_button, 0, 0, 1, 3);
    stack->addWidget(remove_button, 0, 3, 1, 3);
    stack->addWidget(down_button, 0, 6, 1, 2);
    stack->addWidget(up_button, 0, 8, 1, 2);
    stack->addWidget(move_button, 0, 10, 1, 2);
    stack->addWidget(inherit_button, 1, 0, 1, 3);
    stack->addWidget(rot_button, 1, 3, 1, 3);
    stack->addWidget(crop_button, 1, 6, 1, 3);
    stack->addWidget(reduce_button, 1, 9, 1, 3);
    layout->addLayout(stack);
    auto* rot = new QMenu(rot_button);
    // This order fixes the indices that LayerCommands connects: index 3, "Arbitrary", goes to the
    // arbitrary rotation and the others go to its transform table.
    const char* rot_items[7] = {"90 degree clockwise", "90 degree trigonometrical", "180 degrees", "Arbitrary",
                                "Flip Horizontal", "Flip Vertical", "Pivot"};
    for (int i = 0; i < 7; ++i) rot_actions[i] = rot->addAction(rot_items[i]);
    rot_button->setMenu(rot);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    name = new QLineEdit(this);
    grid->addWidget(new QLabel("Name:", this), 0, 0);
    grid->addWidget(name, 0, 1, 1, 3);
    // The X and Y labels are kept as members so the event filter can match them; double-clicking a
    // label works like double-clicking its field.
    x_label_ = new QLabel("XPos:", this);
    y_label_ = new QLabel("YPos:", this);
    x_pos = new QLineEdit(this);
    y_pos = new QLineEdit(this);
    x_pos->setToolTip("Double-click to centre the layer horizontally");
    y_pos->setToolTip("Double-click to centre the layer vertically");
    grid->addWidget(x_label_, 1, 0);
    grid->addWidget(x_pos, 1, 1);
    grid->addWidget(y_label_, 1, 2);
    grid->addWidget(y_pos, 1, 3);
    width = new QLineEdit(this);
    height = new QLineEdit(this);
    grid->addWidget(new QLabel("Width:", this), 2, 0);
    grid->addWidget(width, 2, 1);
    grid->addWidget(new QLabel("Height:", this), 2, 2);
    grid->addWidget(height, 2, 3);
    layout->addLayout(grid);

    auto* op_row = new QHBoxLayout;
    op_row->addWidget(new QLabel("Global opacity:", this));
    opacity = new QLineEdit(this);
    // The event filter uses the same constant as this field's span, so the field's width and the
    // constant must stay equal.
    opacity->setFixedWidth(kOpacityFieldWidth);
    op_row->addWidget(opacity);
    op_row->addStretch();
    layout->addLayout(op_row);

    auto* ch_row = new QHBoxLayout;
    ch_row->setSpacing(2);
    // Pointers to the member pointers, so the loop stores each new field in opacity_r, opacity_g
    // or opacity_b.
    QLineEdit** channels[3] = {&opacity_r, &opacity_g, &opacity_b};
    const char* captions[3] = {"R:", "G:", "B:"};
    for (int i = 0; i < 3; ++i) {
        ch_row->addWidget(new QLabel(captions[i], this));
        *channels[i] = new QLineEdit(this);
        (*channels[i])->setFixedWidth(kChannelFieldWidth);
        ch_row->addWidget(*channels[i]);
    }
    ch_row->addStretch();
    layout->addLayout(ch_row);
    // The four opacity fields get the filter for Shift-drag; without mouse tracking a QLineEdit
    // gets move events only while a button is held, which is the case the filter handles.
    for (QLineEdit* e : {opacity, opacity_r, opacity_g, opacity_b}) {
        e->setToolTip("Shift + drag with the left button to set the value");
        e->installEventFilter(this);
    }

    layout->addWidget(new QLabel("Blending:", this));
    blending = new QComboBox(this);
    // Items follow blend_table order, which panel() and show_panel treat as the BlendMode numbers.
    for (const BlendModeInfo& m : blend_table()) blending->addItem(QString::fromLatin1(m.name));
    blending->setMaxVisibleItems(20);
    layout->addWidget(blending);

    auto* eq_row = new QHBoxLayout;
    eq_row->addWidget(new QLabel("Equations:", this));
    eq_row->addStretch();
    equations_about = new QPushButton("About", this);
    equations_about->setFixedWidth(52);
    eq_row->addWidget(equations_about);
    layout->addLayout(eq_row);
    const char* channel_tips[3] = {"Red equation", "Green equation", "Blue equation"};
    for (int i = 0; i < 3; ++i) {
        equations[i] = new QLineEdit(this);
        equations[i]->setToolTip(channel_tips[i]);
        layout->addWidget(equations[i]);
    }

    layout->addWidget(new QLabel("Other parameters:", this));
    parameters = new QLineEdit(this);
    layout->addWidget(parameters);

    auto* buttons = new QHBoxLayout;
    update_button = new QPushButton("Update", this);
    update_button->setToolTip("Write the fields into the layer");
    repaint_button = new QPushButton("Repaint", this);
    repaint_button->setToolTip("Redraw the surface");
    buttons->addWidget(update_button);
    buttons->addWidget(repaint_button);
    layout->addLayout(buttons);

    quality = new QComboBox(this);
    for (const char* item : kRefreshQualityItems) quality->addItem(item);
    // Index 3 picks the fourth entry of kRefreshQualityItems as the starting quality.
    quality->setCurrentIndex(3);
    quality->setToolTip("Canvas refresh quality/speed");
    layout->addWidget(quality);

    auto* seed_row = new QHBoxLayout;
    seed_row->addWidget(new QLabel("Random seed:", this));
    random_seed = new QLineEdit("7", this);
    seed_row->addWidget(random_seed);
    layout->addLayout(seed_row);

    // The position fields and their labels are filtered for double-clicks, which become the
    // centring signals.
    x_pos->installEventFilter(this);
    y_pos->installEventFilter(this);
    x_label_->installEventFilter(this);
    y_label_->installEventFilter(this);
    // The row of the clicked item is sent, 0 for the top entry.
    connect(layer_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit layer_double_clicked(layer_list->row(item)); });
    // The swatch starts white, through the same style sheet that set_background writes.
    set_background(Rgb{255, 255, 255});
}

bool LayerControl::eventFilter(QObject* watched, QEvent* event) {
    // A double-click on a position field or its label is consumed after the signal, so the field
    // does not also select a word.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == x_pos || watched == x_label_) {
            emit centre_x_requested();
            return true;
        }
        if (watched == y_pos || watched == y_label_) {
            emit centre_y_requested();
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        // Labels fail the qobject_cast and fall through; the static_cast matches because the event
        // type was checked as MouseMove.
        auto* field = qobject_cast<QLineEdit*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (field && (field == opacity || field == opacity_r || field == opacity_g || field == opacity_b) &&
            (mouse->buttons() & Qt::LeftButton) && (mouse->modifiers() & Qt::ShiftModifier)) {
            // The cursor's x inside the field and the field's width go to drag_opacity_text: e.g.
            // x 52 over the global field passes (52, 105), and over a channel field the width is
            // 41 instead.
            const int span = field == opacity ? kOpacityFieldWidth : kChannelFieldWidth;
            field->setText(q(drag_opacity_text(int(mouse->position().x()), span)));
            // Consuming the move keeps the field from extending a text selection during the drag.
            return true;
        }
    }
    // All other events and watched objects go on to the group box's normal handling.
    return QGroupBox::eventFilter(watched, event);
}

LayerPanel LayerControl::panel() const {
    // Width and height are not part of the panel; new_layer reads them from their fields itself.
    LayerPanel p;
    p.name = s(name);
    p.blend_mode = BlendMode(blending->currentIndex());  // the list holds the modes in number order
    p.parameters = s(parameters);
    p.x = s(x_pos);
    p.y = s(y_pos);
    p.opacity = s(opacity);
    p.opacity_r = s(opacity_r);
    p.opacity_g = s(opacity_g);
    p.opacity_b = s(opacity_b);
    p.equation_r = s(equations[0]);
    p.equation_g = s(equations[1]);
    p.equation_b = s(equations[2]);
    return p;
}

void LayerControl::show_panel(const LayerPanel& p) {
    name->setText(q(p.name));
    x_pos->setText(q(p.x));
    y_pos->setText(q(p.y));
    opacity->setText(q(p.opacity));
    opacity_r->setText(q(p.opacity_r));
    opacity_g->setText(q(p.opacity_g));
    opacity_b->setText(q(p.opacity_b));
    equations[0]->setText(q(p.equation_r));
    equations[1]->setText(q(p.equation_g));
    equations[2]->setText(q(p.equation_b));
    parameters->setText(q(p.parameters));
    // An unknown mode leaves the combo box on its current item rather than setting an index that
    // has no entry.
    if (blend_mode_info(p.blend_mode)) blending->setCurrentIndex(int(p.blend_mode));
    // Keep the first characters in view (a long equation would otherwise show its end).
    for (QLineEdit* e : {name, equations[0], equations[1], equations[2], parameters}) e->setCursorPosition(0);
}

void LayerControl::set_background(Rgb colour) {
    // The colour becomes the button's background with a grey 1-pixel border; each call replaces
    // the whole style sheet.
    background_swatch->setStyleSheet(QString("QToolButton { background-color: rgb(%1, %2, %3); border: 1px solid "
                                             "#808080; }")
                                         .arg(colour.r)
                                         .arg(colour.g)
                                         .arg(colour.b));
}

} // namespace vlr
