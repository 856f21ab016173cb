/*
 * The fader blends a history snapshot of a layer with that layer's present pixels. start finds the
 * entry's layer in the active document, copies the entry, fills in the canvas size and resets the
 * offsets, then previews. preview and apply read every field into FaderSettings through
 * read_settings and pass them to fade_layers or to the apply_fader command. Each of these first
 * calls checked_document, which requires the same document window to still be active and the same
 * layer id at the stored index. Two offsets, old and new, share one pair of fields; the Old/New
 * choice decides which one the fields and preview drags edit. Hiding resets the indices to -1, so
 * the actions do nothing until the next start.
 */
#include "velarium/ui/fader_dialog.h"

#include "imaging/numbers.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/history_commands.h"
#include "velarium/document/blend.h"
#include "velarium/document/clipboard.h"
#include "velarium/document/editor_state.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>

#include <algorithm>

namespace vlr {

namespace {

// Field widths in pixels; eventFilter also uses them as the span that a Shift drag maps onto
// opacities 0 to 1.
constexpr int kGlobalOpacityWidth = 65;
constexpr int kChannelOpacityWidth = 57;

// A real typed by the user: "." or the locale's "," as separator.
long double read_real(const QLineEdit* field) { return real_from_text(field->text().toStdString()); }

// Like read_real, this throws for text that is not a number; offset_edited catches it as Error.
int32_t read_int(const QLineEdit* field) { return integer_from_text(field->text().toStdString()); }

} // namespace

void FaderPreviewArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        start_ = event->position().toPoint();
        dragging_ = true;
    }
    QLabel::mousePressEvent(event);
}

void FaderPreviewArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        // Only the whole vector from press to release is reported: a press at (10, 10) and a
        // release at (25, 4) emit (15, -6).
        const QPoint d = event->position().toPoint() - start_;
        emit dragged(d.x(), d.y());
    }
    QLabel::mouseReleaseEvent(event);
}

FaderDialog::FaderDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Fader");
    auto* grid = new QGridLayout(this);
    int row = 0;

    grid->addWidget(new QLabel("Alpha blend:", this), row, 0);
    alpha_mode = new QComboBox(this);
    for (const char* name : kFaderAlphaNames) alpha_mode->addItem(name);
    // The row number is the FaderAlpha value; read_settings turns the row back into a FaderAlpha
    // the same way.
    alpha_mode->setCurrentIndex(int(FaderAlpha::NewLayer));
    grid->addWidget(alpha_mode, row, 1);
    alpha_equation = new QLineEdit("max(x,y)", this);
    grid->addWidget(alpha_equation, row++, 2, 1, 2);

    grid->addWidget(new QLabel("RGB blend:", this), row, 0);
    rgb_mode = new QComboBox(this);
    // The rows follow blend_table's order; read_settings turns the row number back into a
    // BlendMode.
    for (const BlendModeInfo& m : blend_table()) rgb_mode->addItem(m.name);
    rgb_mode->setCurrentIndex(0);
    grid->addWidget(rgb_mode, row++, 1);
    const char* eq_labels[3] = {"R:", "G:", "B:"};
    for (int c = 0; c < 3; ++c) {
        grid->addWidget(new QLabel(eq_labels[c], this), row, 0);
        equations[c] = new QLineEdit(kDefaultEquations[c], this);
        grid->addWidget(equations[c], row++, 1, 1, 3);
    }
    rgb_model = new QRadioButton("RGB Model", this);
    hsl_model = new QRadioButton("HSL Model", this);
    rgb_model->setChecked(true);
    auto* models = new QButtonGroup(this);
    models->addButton(rgb_model);
    models->addButton(hsl_model);
    grid->addWidget(rgb_model, row, 1);
    grid->addWidget(hsl_model, row++, 2);

    auto* opacities = new QHBoxLayout;
    auto opacity_field = [&](const char* label, int width) {
        opacities->addWidget(new QLabel(label, this));
        auto* f = new QLineEdit("1.0", this);
        f->setFixedWidth(width);
        // The filter turns a Shift-left drag across this field into an opacity value.
        f->installEventFilter(this);
        opacities->addWidget(f);
        return f;
    };
    opacity = opacity_field("Global opacity:", kGlobalOpacityWidth);
    opacity_r = opacity_field("oR:", kChannelOpacityWidth);
    opacity_g = opacity_field("oG:", kChannelOpacityWidth);
    opacity_b = opacity_field("oB:", kChannelOpacityWidth);
    opacities->addStretch();
    grid->addLayout(opacities, row++, 0, 1, 4);

    selected_rgb = new QCheckBox("Consider selected area for RGB/HSL Blend", this);
    selected_rgb->setChecked(true);
    grid->addWidget(selected_rgb, row++, 0, 1, 4);
    selected_opacity = new QCheckBox("Consider selected area for Opacity Blend", this);
    selected_opacity->setChecked(true);
    grid->addWidget(selected_opacity, row++, 0, 1, 4);

    auto* canvas = new QHBoxLayout;
    canvas->addWidget(new QLabel("Canvas size:", this));
    canvas_width = new QLineEdit("0", this);
    canvas_height = new QLineEdit("0", this);
    canvas_width->setFixedWidth(60);
    canvas_height->setFixedWidth(60);
    canvas->addWidget(canvas_width);
    canvas->addWidget(canvas_height);
    get_button = new QPushButton("Get", this);
    get_button->setAutoDefault(false);
    get_button->setToolTip("Canvas size of the chosen layer; right button: the larger of both");
    // The filter catches the right button on Get, which picks the larger size of both sides.
    get_button->installEventFilter(this);
    canvas->addWidget(get_button);
    canvas->addStretch();
    grid->addLayout(canvas, row++, 0, 1, 4);

    auto* offsets = new QHBoxLayout;
    old_choice = new QRadioButton("Old layer", this);
    new_choice = new QRadioButton("New layer", this);
    new_choice->setChecked(true);
    auto* choice = new QButtonGroup(this);
    choice->addButton(old_choice);
    choice->addButton(new_choice);
    offsets->addWidget(old_choice);
    offsets->addWidget(new_choice);
    offsets->addWidget(new QLabel("X:", this));
    offset_x = new QLineEdit("0", this);
    offset_x->setFixedWidth(55);
    offsets->addWidget(offset_x);
    offsets->addWidget(new QLabel("Y:", this));
    offset_y = new QLineEdit("0", this);
    offset_y->setFixedWidth(55);
    offsets->addWidget(offset_y);
    offsets->addStretch();
    grid->addLayout(offsets, row++, 0, 1, 4);

    auto* scroll = new QScrollArea(this);
    scroll->setMinimumSize(320, 240);
    scroll->setBackgroundRole(QPalette::Dark);
    preview_area = new FaderPreviewArea(scroll);
    preview_area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(preview_area);
    grid->addWidget(scroll, row++, 0, 1, 4);

    auto* buttons = new QHBoxLayout;
    preview_button = new QPushButton("Preview", this);
    apply_button = new QPushButton("Apply", this);
    cancel_button = new QPushButton("Cancel", this);
    for (QPushButton* b : {preview_button, apply_button, cancel_button}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, row++, 0, 1, 4);

    connect(preview_button, &QPushButton::clicked, this, &FaderDialog::preview);
    connect(apply_button, &QPushButton::clicked, this, &FaderDialog::apply);
    connect(cancel_button, &QPushButton::clicked, this, &FaderDialog::hide);
    // A left click gives the size of the side that the Old/New choice selects.
    connect(get_button, &QPushButton::clicked, this, [this] { get_canvas_size(false); });
    // Within the button group, old_choice toggles on every change of the choice, so either switch
    // refills the fields with the newly chosen offset.
    connect(old_choice, &QRadioButton::toggled, this, &FaderDialog::show_offset);
    // textEdited fires only for typing, not for the setText calls in show_offset.
    connect(offset_x, &QLineEdit::textEdited, this, &FaderDialog::offset_edited);
    connect(offset_y, &QLineEdit::textEdited, this, &FaderDialog::offset_edited);
    connect(preview_area, &FaderPreviewArea::dragged, this, &FaderDialog::drag_by);
}

bool FaderDialog::start(int entry) {
    TMDIChild* child = window_.active_child();
    if (!child) return false;
    const Document& doc = child->document();
    // A negative index means the entry cannot be faded (see kNoFaderData).
    const int li = fader_layer_for(doc, entry);
    if (li < 0) {
        window_.session().prompts.show_information("Information", kNoFaderData);
        return false;
    }
    child_ = child;
    layer_index_ = li;
    entry_index_ = entry;
    entry_ = doc.history[size_t(entry)];
    // The layer's id is kept so that checked_document can later tell whether the layer at
    // layer_index_ is still the same one.
    layer_id_ = entry_.id;
    const layer& l = doc.layers[size_t(li)];
    // The canvas starts at the larger size on each axis: a 200 by 100 layer and a 150 by 300
    // snapshot give 200 by 300.
    canvas_width->setText(QString::number(std::max(l.width, entry_.width)));
    canvas_height->setText(QString::number(std::max(l.height, entry_.height)));
    old_x_ = old_y_ = new_x_ = new_y_ = 0;
    show_offset();
    show();
    raise();
    // start returns true even when this first preview fails; the preview shows its own message.
    preview();
    return true;
}

Document* FaderDialog::checked_document() {
    if (layer_index_ < 0 || entry_index_ < 0) return nullptr;
    // The fader works on its own layer only: still there, still the entry's, in the active document.
    TMDIChild* child = child_.data();
    // QPointer turns null once the document window is destroyed, so a closed document fails this
    // check.
    if (child && child == window_.active_child()) {
        Document& doc = child->document();
        // Both the index and the id must match; a layer that moved to another index fails as well.
        if (layer_index_ < int(doc.layers.size()) && int32_t(doc.layers[size_t(layer_index_)].id) == layer_id_) return &doc;
    }
    window_.session().prompts.show_warning(kLayerChanged);
    return nullptr;
}

FaderSettings FaderDialog::read_settings() {
    FaderSettings s;
    s.canvas_width = read_int(canvas_width);
    s.canvas_height = read_int(canvas_height);
    // The offset fields as typed belong to the chosen offset.
    (old_choice->isChecked() ? old_x_ : new_x_) = read_int(offset_x);
    (old_choice->isChecked() ? old_y_ : new_y_) = read_int(offset_y);
    s.old_x = old_x_, s.old_y = old_y_, s.new_x = new_x_, s.new_y = new_y_;
    // An index outside 0 to 7, such as -1 for no current item, is clamped into that range.
    s.alpha = FaderAlpha(std::clamp(alpha_mode->currentIndex(), 0, 7));
    s.alpha_equation = alpha_equation->text().toStdString();
    s.rgb_mode = BlendMode(std::max(rgb_mode->currentIndex(), 0));  // the list holds the modes in number order
    s.equation_r = equations[0]->text().toStdString();
    s.equation_g = equations[1]->text().toStdString();
    s.equation_b = equations[2]->text().toStdString();
    s.hsl = hsl_model->isChecked();
    // A bad number here throws only after the offsets above have already been stored.
    s.opacity = read_real(opacity);
    s.opacity_r = read_real(opacity_r);
    s.opacity_g = read_real(opacity_g);
    s.opacity_b = read_real(opacity_b);
    s.selected_rgb = selected_rgb->isChecked();
    s.selected_opacity = selected_opacity->isChecked();
    return s;
}

bool FaderDialog::preview() {
    if (layer_index_ < 0 || entry_index_ < 0) return false;
    Document* doc = checked_document();
    if (!doc) return false;
    try {
        const FaderSettings s = read_settings();
        // result_ changes only when fade_layers succeeds.
        result_ = fade_layers(*doc, doc->layers[size_t(layer_index_)], entry_, s);
    } catch (const std::exception& e) {
        window_.show_error(e);
        return false;
    }
    const QImage picture = picture_of_map(fader_preview_picture(result_));
    preview_area->setPixmap(QPixmap::fromImage(picture));
    preview_area->resize(picture.size());
    return true;
}

bool FaderDialog::apply() {
    if (layer_index_ < 0 || entry_index_ < 0) return false;
    Document* doc = checked_document();
    if (!doc) return false;
    // The fader works on the active document (checked above): the session's.
    Change change;
    try {
        // The settings are read again here, so apply uses the current fields even when they
        // changed after the last preview.
        change = commands::apply_fader(window_.session(), layer_index_, entry_, read_settings());
    } catch (const std::exception& e) {
        window_.show_error(e);
        return false;
    }
    window_.show_change(change);
    // Hiding runs hideEvent, which clears the state of this run.
    hide();
    return true;
}

void FaderDialog::hideEvent(QHideEvent* event) {
    // Closed: nothing to work on until the next start.
    layer_index_ = entry_index_ = -1;
    child_ = nullptr;
    // Resetting the entry releases this dialog's copy of the snapshot.
    entry_ = layer_history{};
    QDialog::hideEvent(event);
}

void FaderDialog::get_canvas_size(bool larger) {
    if (layer_index_ < 0) return;
    Document* doc = checked_document();
    if (!doc) return;
    const layer& l = doc->layers[size_t(layer_index_)];
    // The old side uses the snapshot's size and the new side the layer's present size.
    int w = old_choice->isChecked() ? entry_.width : l.width;
    int h = old_choice->isChecked() ? entry_.height : l.height;
    // The right button takes the larger of both sides on each axis, whatever the choice.
    if (larger) w = std::max(l.width, entry_.width), h = std::max(l.height, entry_.height);
    canvas_width->setText(QString::number(w));
    canvas_height->setText(QString::number(h));
}

void FaderDialog::show_offset() {
    const bool old = old_choice->isChecked();
    offset_x->setText(QString::number(old ? old_x_ : new_x_));
    offset_y->setText(QString::number(old ? old_y_ : new_y_));
}

void FaderDialog::offset_edited() {
    // Text that is not yet an integer leaves the offset as it is; Preview reports it.
    try {
        // Both fields are parsed before either is stored, so one bad field leaves both offsets as
        // they were.
        const int32_t x = read_int(offset_x), y = read_int(offset_y);
        (old_choice->isChecked() ? old_x_ : new_x_) = x;
        (old_choice->isChecked() ? old_y_ : new_y_) = y;
    } catch (const Error&) {
    }
}

void FaderDialog::drag_by(int dx, int dy) {
    int32_t& x = old_choice->isChecked() ? old_x_ : new_x_;
    int32_t& y = old_choice->isChecked() ? old_y_ : new_y_;
    // The drag vector is added to the chosen offset: (5, 0) dragged by (15, -6) becomes (20, -6).
    x += dx;
    y += dy;
    // The fields are refreshed first because preview's read_settings reads the offsets back from
    // them.
    show_offset();
    preview();
}

bool FaderDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == get_button && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        get_canvas_size(true);
        // The right press is consumed here and not passed on to the button.
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        auto* field = qobject_cast<QLineEdit*>(watched);
        auto* me = static_cast<QMouseEvent*>(event);
        // Only the four opacity fields react, and only while Shift and the left button are both
        // held.
        if (field && (field == opacity || field == opacity_r || field == opacity_g || field == opacity_b) &&
            (me->modifiers() & Qt::ShiftModifier) && (me->buttons() & Qt::LeftButton)) {
            // min(max(x / field width, 0), 1)
            const int span = field == opacity ? kGlobalOpacityWidth : kChannelOpacityWidth;
            // The pointer's x within the field sets the value: x = 30 over the 57-pixel span gives
            // about 0.53; x below 0 gives 0 and x past the span gives 1.
            field->setText(QString::fromStdString(drag_opacity_text(int(me->position().x()), span)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vlr
