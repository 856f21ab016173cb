/*
 * Builds the Fill tool's options dialog and turns its widgets into a FillSettings value. Most
 * fields are read live from the widgets by settings(), but two are kept in members. The 3 x 3
 * directions table is parsed into directions_ only when the dialog hides. The channel weights live
 * in weights_: the channel check boxes set them to 1 or 0, and a Shift + drag over a weight label,
 * caught by eventFilter, sets any value from 0 to 2. The RGB/HSL choice only renames the three
 * channel boxes.
 */
#include "velarium/ui/fill_dialog.h"

#include "velarium/document/layer_stack.h"
#include "velarium/ui/editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vlr {

FillDialog::FillDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Fill");
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox("Fill options", this);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(4);

    // The two dispersion buttons share an exclusive QButtonGroup, so settings() needs only
    // adaptive_dispersion's state; adaptive is the default.
    boolean_dispersion = new QRadioButton("Boolean dispersion", group);
    adaptive_dispersion = new QRadioButton("Adaptive dispersion", group);
    adaptive_dispersion->setChecked(true);
    auto* dispersion = new QButtonGroup(this);
    dispersion->addButton(boolean_dispersion);
    dispersion->addButton(adaptive_dispersion);
    grid->addWidget(boolean_dispersion, 0, 0, 1, 2);
    grid->addWidget(adaptive_dispersion, 1, 0, 1, 2);

    // Both spin boxes accept 1 to 255; the selection value starts at 255 and the tolerance at 25.
    value = new QSpinBox(group);
    value->setRange(1, 255);
    value->setValue(255);
    tolerance = new QSpinBox(group);
    tolerance->setRange(1, 255);
    tolerance->setValue(25);
    grid->addWidget(new QLabel("Selection value:", group), 2, 0);
    grid->addWidget(value, 2, 1);
    grid->addWidget(new QLabel("Tolerance:", group), 3, 0);
    grid->addWidget(tolerance, 3, 1);

    // The neighbours the flood spreads to: column dx + 1, row dy + 1.
    directions = new QTableWidget(3, 3, group);
    directions->horizontalHeader()->hide();
    directions->verticalHeader()->hide();
    directions->horizontalHeader()->setDefaultSectionSize(28);
    directions->verticalHeader()->setDefaultSectionSize(22);
    // Three 28-pixel columns and three 22-pixel rows plus 4 pixels give a fixed 88 x 70 table,
    // with both scroll bars turned off.
    directions->setFixedSize(3 * 28 + 4, 3 * 22 + 4);
    directions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    directions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    directions->setToolTip("Directions: a cell of at least 0.5 lets the flood spread that way");
    // Every cell starts as "1", which agrees with the all-true directions_ default, so an unedited
    // table enables all nine neighbours.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) directions->setItem(r, c, new QTableWidgetItem("1"));
    grid->addWidget(directions, 0, 2, 4, 1, Qt::AlignRight | Qt::AlignTop);

    overlay = new QComboBox(group);
    for (const char* item : kFillOverlayItems) overlay->addItem(item);
    // settings() turns the index back into FillOverlay, so the order of kFillOverlayItems has to
    // follow the enum for this default to select the right item.
    overlay->setCurrentIndex(int(FillOverlay::Max));
    grid->addWidget(new QLabel("Overlay method:", group), 4, 0);
    grid->addWidget(overlay, 4, 1, 1, 2);

    grid->addWidget(new QLabel("Color space:", group), 5, 0);
    rgb = new QRadioButton("RGB", group);
    hsl = new QRadioButton("HSL", group);
    rgb->setChecked(true);
    auto* space = new QButtonGroup(this);
    space->addButton(rgb);
    space->addButton(hsl);
    auto* space_row = new QHBoxLayout;
    space_row->addWidget(rgb);
    space_row->addWidget(hsl);
    space_row->addStretch();
    grid->addLayout(space_row, 5, 1, 1, 2);

    auto* channel_row = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        channels[i] = new QCheckBox(group);
        channels[i]->setChecked(true);
        // Each label starts at weight_text(1), "1.000", matching weights_; the event filter
        // installed on it drives the Shift + drag.
        weight_labels[i] = new QLabel(weight_text(1), group);
        weight_labels[i]->setToolTip("Channel weight (Shift + drag to set, 0 to 2)");
        weight_labels[i]->setMinimumWidth(40);
        weight_labels[i]->installEventFilter(this);
        channel_row->addWidget(channels[i]);
        channel_row->addWidget(weight_labels[i]);
        // The lambda passes the box's index so one handler serves all three channels.
        connect(channels[i], &QCheckBox::toggled, this, [this, i](bool on) { channel_toggled(i, on); });
    }
    channel_row->addStretch();
    grid->addLayout(channel_row, 6, 0, 1, 3);
    // relabel reads channels[], so it must run after the loop has created them.
    relabel();

    distance = new QComboBox(group);
    for (const char* item : kFillDistanceItems) distance->addItem(item);
    grid->addWidget(new QLabel("Distance type:", group), 7, 0);
    grid->addWidget(distance, 7, 1, 1, 2);

    close_button = new QPushButton("Close", this);
    outer->addWidget(close_button, 0, Qt::AlignRight);
    // Close only hides the dialog, which runs hideEvent and so reads the directions table.
    connect(close_button, &QPushButton::clicked, this, &QDialog::hide);
    // Toggling either button of the exclusive pair also toggles rgb, so this one connection covers
    // both choices.
    connect(rgb, &QRadioButton::toggled, this, &FillDialog::relabel);
}

QString FillDialog::weight_text(double w) { return QString::number(w, 'f', 3); }

FillSettings FillDialog::settings() const {
    FillSettings s;
    s.adaptive = adaptive_dispersion->isChecked();
    s.value = value->value();
    s.tolerance = tolerance->value();
    // The parsed directions_ are copied, not the table, so table edits made since the last hide
    // are not seen.
    std::copy(&directions_[0][0], &directions_[0][0] + 9, &s.directions[0][0]);
    // currentIndex is -1 for an empty combo; the clamp keeps the cast in 0..10 here and in 0..2
    // for the distance below.
    s.overlay = FillOverlay(std::clamp(overlay->currentIndex(), 0, 10));
    s.hsl = hsl->isChecked();
    std::copy(weights_, weights_ + 3, s.weights);
    s.distance = FillDistance(std::clamp(distance->currentIndex(), 0, 2));
    return s;
}

void FillDialog::relabel() {
    static const char* const names[2][3] = {{"R", "G", "B"}, {"H", "S", "L"}};
    for (int i = 0; i < 3; ++i) channels[i]->setText(names[hsl->isChecked() ? 1 : 0][i]);
}

void FillDialog::channel_toggled(int channel, bool checked) {
    // Unchecked: weight 0; checked: weight 1. The last checked box cannot be unchecked.
    if (!checked && std::none_of(channels, channels + 3, [](const QCheckBox* c) { return c->isChecked(); })) {
        // toggled fires after the box has changed, so the none_of test already counts this box as
        // unchecked; re-checking it with its signals blocked keeps this handler from running a
        // second time.
        const QSignalBlocker block(channels[channel]);
        channels[channel]->setChecked(true);
        checked = true;
    }
    // Toggling overwrites any dragged weight: a dragged 1.250 becomes 0.000 on unchecking and
    // 1.000 on checking again.
    weights_[channel] = checked ? 1.0 : 0.0;
    weight_labels[channel]->setText(weight_text(weights_[channel]));
}

void FillDialog::read_directions() {
    // A cell enables its neighbour when its number is at least 0.5; a cell that is not a number
    // shows the conversion error and keeps its previous meaning.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const QTableWidgetItem* item = directions->item(r, c);
            // A cell without an item reads as an empty string and goes through the same parse.
            const std::string text = item ? item->text().toStdString() : std::string();
            try {
                // For example "0.5" and "2" enable their neighbour while "0.49" and "-1" disable
                // it; each cell that fails to parse reports its own error.
                directions_[r][c] = real_from_text(text) >= 0.5L;
            } catch (const std::exception& e) {
                window_.show_error(e);
            }
        }
}

void FillDialog::hideEvent(QHideEvent* event) {
    // The directions are read before the base handler runs, so settings() sees them once the
    // dialog is hidden.
    read_directions();
    QDialog::hideEvent(event);
}

bool FillDialog::eventFilter(QObject* watched, QEvent* event) {
    // Shift + left-button drag over a weight label: weight = mouse x / 200, held to 0..2.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < 3; ++i) {
            if (watched != weight_labels[i]) continue;
            // Only mouse moves and presses reach this point, so the cast to QMouseEvent holds.
            auto* m = static_cast<QMouseEvent*>(event);
            if ((m->modifiers() & Qt::ShiftModifier) && (m->buttons() & Qt::LeftButton)) {
                // The x is in the label's own coordinates: x = 100 gives 0.500, x = 450 gives 2.25
                // held to 2.000, and a negative x gives 0.000.
                weights_[i] = std::clamp(m->position().x() / 200.0, 0.0, 2.0);
                weight_labels[i]->setText(weight_text(weights_[i]));
                // Returning true consumes the event so the label does not also handle it; other
                // events, and moves without Shift and the left button, fall through to the base
                // filter.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vlr
