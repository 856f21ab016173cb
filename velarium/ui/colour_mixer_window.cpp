/*
 * Holds the current colour as a MixerColour with four views: integer RGB, real RGB, integer HSV
 * and real HSV. One set is the source; mixer_recompute derives the others from it, and
 * write_fields rewrites every field outside the source set. The source changes through the source
 * buttons, by focusing a field, by pressing on the hue bar or square (integer HSV), or by mixing
 * (integer RGB). mix() blends the two mixing colours by the slider, makes the result the mixer
 * colour and loads it as integer RGB. PickArea and Swatch forward mouse presses through
 * std::function callbacks set by the window.
 */
#include "velarium/ui/colour_mixer_window.h"

#include "imaging/numbers.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace vlr {

namespace {

QColor qcolour(Rgb c) { return QColor(c.r, c.g, c.b); }

QImage to_image(const RgbMap& m) {
    // With Format_RGB32, each pixel is one QRgb word built by qRgb.
    QImage img(m.width(), m.height(), QImage::Format_RGB32);
    for (int y = 0; y < m.height(); ++y) {
        const Rgb* row = m.row(y);
        auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < m.width(); ++x) out[x] = qRgb(row[x].r, row[x].g, row[x].b);
    }
    return img;
}

// A picture to pick from, with its marker painted over it; presses and left drags go to `pressed`.
class PickArea : public QWidget {
public:
    // The image is stretched to the widget rectangle, and the marker is painted after it so it
    // stays on top.
    PickArea(QSize size, QWidget* parent) : QWidget(parent) { setFixedSize(size); }
    QImage image;
    std::function<void(QPainter&)> marker;
    std::function<void(int, int)> pressed;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(rect(), image);
        if (marker) marker(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // A press with any button is forwarded, but a move is forwarded only while the left button
        // is held, so a drag keeps picking.
        if (pressed) pressed(e->position().toPoint().x(), e->position().toPoint().y());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if ((e->buttons() & Qt::LeftButton) && pressed) pressed(e->position().toPoint().x(), e->position().toPoint().y());
    }
};

// A colour shown as a rounded rectangle.
class Swatch : public QWidget {
public:
    // The owner sets colour and calls update(); pressed reports whether the left button was used.
    explicit Swatch(QWidget* parent) : QWidget(parent) { setFixedSize(48, 32); }
    QColor colour = Qt::white;
    std::function<void(bool left)> pressed;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(colour);
        p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 6, 6);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (pressed) pressed(e->button() == Qt::LeftButton);
    }
};

// Only the integer sets, 0 and 2, have labels; the constructor adds no QLabel for the empty ones.
constexpr const char* kLabels[4][3] = {{"R:", "G:", "B:"}, {"", "", ""}, {"H:", "S:", "L:"}, {"", "", ""}};

} // namespace

ColourMixerWindow::ColourMixerWindow(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Mixer");
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* top = new QVBoxLayout(this);

    // The four sets of fields, each under its source button.
    auto* grid = new QGridLayout;
    // The button ids 0..3 are cast straight to MixerSource, so the id order must match the field
    // sets.
    source_group_ = new QButtonGroup(this);
    source_group_->setExclusive(true);
    for (int set = 0; set < 4; ++set) {
        source_buttons[set] = new QToolButton(this);
        source_buttons[set]->setCheckable(true);
        source_buttons[set]->setFixedHeight(10);
        source_group_->addButton(source_buttons[set], set);
        grid->addWidget(source_buttons[set], 0, set * 2 + 1);
        for (int k = 0; k < 3; ++k) {
            auto* edit = new QLineEdit(this);
            edit->setFixedWidth(60);
            fields[set][k] = edit;
            // The filter turns a FocusIn on this field into making its set the source.
            edit->installEventFilter(this);
            if (*kLabels[set][k]) grid->addWidget(new QLabel(kLabels[set][k], this), k + 1, set * 2);
            grid->addWidget(edit, k + 1, set * 2 + 1);
            // textEdited fires only on user edits, not on setText, so write_fields does not feed
            // back into field_edited.
            connect(edit, &QLineEdit::textEdited, this, [this, set, k](const QString& t) { field_edited(set, k, t); });
        }
    }
    source_buttons[0]->setChecked(true);
    connect(source_group_, &QButtonGroup::idClicked, this, [this](int id) { set_source(MixerSource(id)); });
    top->addLayout(grid);

    // The hue bar and the saturation/value square.
    auto* pictures = new QHBoxLayout;
    auto* bar = new PickArea(QSize(25, 256), this);
    bar->image = to_image(mixer_hue_bar()).scaled(25, 256);
    bar->marker = [this](QPainter& p) {
        // h*255 is rounded half to even: for example, h = 0.5 gives 127.5, which rounds to row
        // 128.
        const int row = int(round_half_even(colour_.h * 255));
        p.fillRect(0, row, 25, 2, Qt::black);
    };
    bar->pressed = [this](int, int y) { hue_bar_at(y); };
    hue_bar = bar;
    auto* sq = new PickArea(QSize(256, 256), this);
    sq->image = to_image(mixer_square(square_hue_));
    sq->marker = [this](QPainter& p) {
        // The XOR-style raster operation keeps the circle visible over any colour. Its centre (V,
        // S) matches square_at, which takes V from x and S from y.
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.setPen(Qt::white);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(colour_.V, colour_.S), 4, 4);
    };
    sq->pressed = [this](int x, int y) { square_at(x, y); };
    square = sq;
    pictures->addWidget(bar);
    pictures->addWidget(sq);
    top->addLayout(pictures);

    // The current colour, the two mixing colours with their "Pick" toggles, and the slider.
    auto* mixing_row = new QHBoxLayout;
    auto* current = new Swatch(this);
    swatch = current;
    mixing_row->addWidget(current);
    for (int k = 0; k < 2; ++k) {
        auto* column = new QVBoxLayout;
        pick_buttons[k] = new QToolButton(this);
        pick_buttons[k]->setText("Pick");
        pick_buttons[k]->setToolTip("Roundness");
        pick_buttons[k]->setCheckable(true);
        connect(pick_buttons[k], &QToolButton::toggled, this, [this, k](bool down) { pick_toggled(k, down); });
        auto* s = new Swatch(this);
        s->pressed = [this, k](bool left) { mixing_colour_pressed(k, left); };
        mixing[k] = s;
        column->addWidget(pick_buttons[k]);
        column->addWidget(s);
        mixing_row->addLayout(column);
    }
    top->addLayout(mixing_row);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 1000);
    slider->setTickInterval(100);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->installEventFilter(this);
    connect(slider, &QSlider::valueChanged, this, [this] { mix(); });
    top->addWidget(slider);
    always_on_top = new QCheckBox("Always on top", this);
    always_on_top->setChecked(true);
    connect(always_on_top, &QCheckBox::toggled, this, [this](bool on) {
        const bool shown = isVisible();
        // Changing window flags on a visible widget hides it, so it is shown again if it was
        // visible.
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown) show();
    });
    top->addWidget(always_on_top);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // With integer RGB as the initial source, this fills the other three sets; the integer RGB
    // fields and the swatch are then set to white directly.
    write_fields(true);
    for (int k = 0; k < 3; ++k) fields[0][k]->setText(QString::number(255));
    static_cast<Swatch*>(swatch)->colour = Qt::white;
}

void ColourMixerWindow::set_source(MixerSource s) {
    source_ = s;
    // The checked button follows source_, and its group's signals stay quiet during the change.
    const QSignalBlocker block(source_group_);
    source_buttons[int(s)]->setChecked(true);
}

void ColourMixerWindow::field_edited(int set, int k, const QString& text) {
    const bool integer = set == 0 || set == 2;
    // Integer sets allow 0..255, except H, which allows 0..360; the real sets allow 0..1. For
    // example, set 2, field 0 gets max 360 with integer parsing.
    const long double max = set == 2 && k == 0 ? 360 : integer ? 255 : 1;
    const std::optional<long double> v = mixer_field_value(text.toStdString(), max, integer);
    // Text that does not parse, or a set that is not the source, changes nothing.
    if (!v || int(source_) != set) return;
    switch (set) {
    case 0: (k == 0 ? colour_.R : k == 1 ? colour_.G : colour_.B) = int(*v); break;
    case 1: (k == 0 ? colour_.r : k == 1 ? colour_.g : colour_.b) = *v; break;
    case 2: (k == 0 ? colour_.H : k == 1 ? colour_.S : colour_.V) = int(*v); break;
    case 3: (k == 0 ? colour_.h : k == 1 ? colour_.s : colour_.v) = *v; break;
    }
    recompute();
}

void ColourMixerWindow::recompute() {
    mixer_recompute(colour_, source_);
    // The 256x256 square is rebuilt only when the integer hue changes.
    if (square_hue_ != colour_.H) {
        square_hue_ = colour_.H;
        static_cast<PickArea*>(square)->image = to_image(mixer_square(square_hue_));
    }
    write_fields(source_ == MixerSource::IntegerHsv || source_ == MixerSource::RealHsv);
    static_cast<Swatch*>(swatch)->colour = qcolour(colour_.swatch);
    hue_bar->update();
    square->update();
    swatch->update();
}

// Rewrites the fields that are not the source: from the RGB side the other RGB set and the HSV
// fields without the keyboard focus; from the HSV side the other HSV set and all six RGB fields.
void ColourMixerWindow::write_fields(bool from_hsv) {
    // The unused rows stay zero and are never read, because set % 2 picks ints for even sets and
    // reals for odd ones.
    const int ints[4][3] = {{colour_.R, colour_.G, colour_.B}, {}, {colour_.H, colour_.S, colour_.V}, {}};
    const long double reals[4][3] = {{}, {colour_.r, colour_.g, colour_.b}, {}, {colour_.h, colour_.s, colour_.v}};
    for (int set = 0; set < 4; ++set) {
        if (set == int(source_)) continue;
        const bool hsv_set = set >= 2;
        for (int k = 0; k < 3; ++k) {
            QLineEdit* f = fields[set][k];
            if (!from_hsv && hsv_set && f->hasFocus()) continue;
            f->setText(set % 2 == 0 ? QString::number(ints[set][k]) : QString::fromStdString(mixer_real_text(reals[set][k])));
        }
    }
}

void ColourMixerWindow::hue_bar_at(int y) {
    set_source(MixerSource::IntegerHsv);
    // Focusing the H field also makes integer HSV the source through the event filter, keeping
    // focus and source in agreement.
    fields[2][0]->setFocus(Qt::MouseFocusReason);
    colour_.H = mixer_hue_at(y);
    fields[2][0]->setText(QString::number(colour_.H));
    recompute();
    mixer_colour_ = colour_.swatch;
}

void ColourMixerWindow::square_at(int x, int y) {
    set_source(MixerSource::IntegerHsv);
    fields[2][0]->setFocus(Qt::MouseFocusReason);
    // Clamping is needed because a drag reports coordinates outside the widget: dragging to (300,
    // -5) gives V 255 and S 0. The colour is recomputed after S and again after V.
    colour_.S = std::clamp(y, 0, 255);
    fields[2][1]->setText(QString::number(colour_.S));
    recompute();
    colour_.V = std::clamp(x, 0, 255);
    fields[2][2]->setText(QString::number(colour_.V));
    recompute();
    mixer_colour_ = colour_.swatch;
}

void ColourMixerWindow::mixing_colour_pressed(int k, bool left) {
    if (left) {
        // The colour prompt starts from the current mixing colour, and cancelling keeps it.
        const std::optional<Rgb> c = window_.session().prompts.pick_colour(mix_[k]);
        if (c) mix_[k] = *c;
    } else {
        mix_[k] = colour_.swatch;
    }
    mix();
}

void ColourMixerWindow::mix() {
    for (int k = 0; k < 2; ++k) {
        static_cast<Swatch*>(mixing[k])->colour = qcolour(mix_[k]);
        mixing[k]->update();
    }
    // The slider value, 0..1000, sets the blend between the two mixing colours.
    const Rgb c = mixer_mix(mix_[0], mix_[1], slider->value());
    mixer_colour_ = c;
    set_source(MixerSource::IntegerRgb);
    // Focusing the R field makes integer RGB the source through the filter as well.
    fields[0][0]->setFocus(Qt::OtherFocusReason);
    colour_.R = c.r, colour_.G = c.g, colour_.B = c.b;
    // The source set is skipped by write_fields, so its fields are written here.
    for (int k = 0; k < 3; ++k) fields[0][k]->setText(QString::number(k == 0 ? c.r : k == 1 ? c.g : c.b));
    recompute();
}

void ColourMixerWindow::pick(Rgb colour) {
    // The colour goes to the second mixing colour when its Pick is down, else to the first.
    mix_[pick_buttons[1]->isChecked() ? 1 : 0] = colour;
    mix();
}

void ColourMixerWindow::pick_toggled(int k, bool down) {
    TMDIChild* child = window_.active_child();
    if (!child) {
        // Without a canvas there is nothing to pick from, so the button pops back up. The blocker
        // stops this from re-entering pick_toggled.
        const QSignalBlocker block(pick_buttons[k]);
        pick_buttons[k]->setChecked(false);
        return;
    }
    if (down) {
        // Only one Pick can be down. The other button is released silently, so the tool stays the
        // pick tool.
        const QSignalBlocker block(pick_buttons[1 - k]);
        pick_buttons[1 - k]->setChecked(false);
    }
    window_.set_active_tool(down ? uint8_t(kToolMixerPick) : uint8_t(kToolNone));
}

void ColourMixerWindow::release_picks() {
    for (QToolButton* b : pick_buttons) {
        // Blocked, so releasing the buttons does not call set_active_tool and the chosen tool
        // stays.
        const QSignalBlocker block(b);
        b->setChecked(false);
    }
}

bool ColourMixerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // Entering a field makes its set the source.
        for (int set = 0; set < 4; ++set)
            for (int k = 0; k < 3; ++k)
                if (watched == fields[set][k]) set_source(MixerSource(set));
    }
    if (watched == slider && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // L, Return and Enter centre the slider at 500, which mixes through valueChanged if the
        // value changed. Returning true consumes the key.
        if (key == Qt::Key_L || key == Qt::Key_Return || key == Qt::Key_Enter) {
            slider->setValue(500);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vlr
