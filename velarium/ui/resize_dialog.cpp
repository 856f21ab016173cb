/*
 * Builds the "Resize (Resample)" dialog: a kernel and sharpness choice, drawn as a curve by
 * KernelChart, and two groups of linked boxes, one for the selected layer and one for the whole
 * surface. Each group keeps reference sizes taken from the active document when the dialog is
 * shown and after each apply. Editing a pixel or percent box rewrites the group's other boxes from
 * those references, with the group's guard set. "Apply" parses the boxes and passes them with
 * settings() to commands::resize_layer or commands::resize_surface, then refreshes the references;
 * the surface apply also closes the dialog.
 */
#include "velarium/ui/resize_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/commands/resize_commands.h"
#include "velarium/document/document.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vlr {

namespace {

// Four decimals: 50 gives "50.0000".
QString fixed4(long double v) { return QString::number(double(v), 'f', 4); }

// A number in a box, or nothing for a box that holds none.
std::optional<long double> number_in(const QLineEdit* box) {
    try {
        // Only Error is caught here; any other exception passes on to the caller.
        return real_from_text(box->text().toStdString());
    } catch (const Error&) {
        return std::nullopt;
    }
}

QString rounded_text(long double v) {
    // NaN, infinity and values beyond 2e9 either way give an empty box instead of an integer that
    // may not fit. Empty text counts as no number for the later rules.
    if (!std::isfinite(v) || std::fabs(v) > 2e9L) return QString();
    // Halves go to the even neighbour: 2.5 gives "2" and 3.5 gives "4".
    return QString::number(qlonglong(round_half_even(v)));
}

} // namespace

// ---- the chart ----

KernelChart::KernelChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(220, 150);
    // Default settings give the chart a curve before the dialog sets its own.
    set_kernel({});
}

void KernelChart::set_kernel(const ResampleSettings& settings) {
    points_.clear();
    // The sharpness percentage becomes a factor, so 100 gives 1.0 and 150 gives 1.5.
    const long double s = settings.sharpness / 100.0L;
    // The curve has 301 samples, for t from 0 to 3 in steps of 0.01. The kernel is read at t times
    // the factor, so at 150 the point drawn at t = 2 shows the kernel at 3.
    for (int i = 0; i <= 300; ++i) {
        const long double t = i / 100.0L;
        points_.emplace_back(double(t), double(resample_kernel_value(settings.kernel, t * s)));
    }
    update();
}

void KernelChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // These margins leave room for the axis numbers: 24 px on the left and 18 px at the bottom.
    const QRectF area = QRectF(rect()).adjusted(24, 8, -8, -18);
    // t from 0 to 3 across, K from -0.1 to 1.1 up.
    const auto at = [&](QPointF v) {
        // K = -0.1 maps to the bottom edge and 1.1 to the top, so K = 0.5 lands halfway up.
        return QPointF(area.left() + v.x() / 3 * area.width(), area.bottom() - (v.y() + 0.1) / 1.2 * area.height());
    };
    p.setPen(QPen(Qt::lightGray, 1));
    for (int t = 0; t <= 3; ++t) p.drawLine(at({double(t), -0.1}), at({double(t), 1.1}));
    p.drawLine(at({0, 0}), at({3, 0}));
    p.drawLine(at({0, 1}), at({3, 1}));
    p.setPen(Qt::black);
    for (int t = 0; t <= 3; ++t) p.drawText(at({double(t), -0.1}) + QPointF(-3, 14), QString::number(t));
    p.drawText(QPointF(area.left() - 20, at({0, 1}).y() + 4), "1");
    p.drawText(QPointF(area.left() - 20, at({0, 0}).y() + 4), "0");
    QPainterPath path;
    for (size_t i = 0; i < points_.size(); ++i) {
        const QPointF q = at(points_[i]);
        if (i == 0) path.moveTo(q);
        else path.lineTo(q);
    }
    // Antialiasing is turned on only for the curve, after the grid and the labels.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawPath(path);
}

// ---- the dialog ----

ResizeDialog::ResizeDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Resize (Resample)");
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    top->addLayout(left);

    auto* filter = new QGroupBox("Filter:", this);
    auto* fg = new QGridLayout(filter);
    fg->addWidget(new QLabel("Space Filter:", filter), 0, 0);
    space_filter = new QComboBox(filter);
    for (const std::string& name : resample_kernel_names()) space_filter->addItem(QString::fromStdString(name));
    space_filter->setCurrentIndex(int(ResampleKernel::LanczosSharpest));
    fg->addWidget(space_filter, 0, 1);
    fg->addWidget(new QLabel("Sharpness:", filter), 1, 0);
    sharpness = new QSlider(Qt::Horizontal, filter);
    sharpness->setRange(kSharpnessMin, kSharpnessMax);
    // 100 means a factor of 1.0, the kernel unchanged.
    sharpness->setValue(100);
    fg->addWidget(sharpness, 1, 1);
    sharpness_label = new QLabel(filter);
    fg->addWidget(sharpness_label, 1, 2);
    left->addWidget(filter);

    build_group(layer_group, "Layer resize", false, left);
    build_group(surface_group, "Resize surface (all layers)", true, left);
    left->addStretch(1);

    chart = new KernelChart(this);
    top->addWidget(chart, 1);

    connect(space_filter, &QComboBox::currentIndexChanged, this, [this] {
        // "Box": the slider ends at 100 and stands there; any other kernel: it ends at 195.
        if (space_filter->currentIndex() == int(ResampleKernel::Box)) {
            sharpness->setMaximum(kBoxSharpnessMax);
            sharpness->setValue(kBoxSharpnessMax);
        } else {
            sharpness->setMaximum(kSharpnessMax);
        }
        kernel_changed();
    });
    connect(sharpness, &QSlider::valueChanged, this, [this] { kernel_changed(); });
    // This first call fills the sharpness label and the chart before any change is made.
    kernel_changed();
}

ResampleSettings ResizeDialog::settings() const {
    // The combo index is cast to ResampleKernel, so item i must be the kernel whose value is i, as
    // filled from resample_kernel_names().
    return ResampleSettings{ResampleKernel(space_filter->currentIndex()), sharpness->value()};
}

void ResizeDialog::kernel_changed() {
    // The slider value is shown as a factor: 195 gives "1.95".
    sharpness_label->setText(QString::number(sharpness->value() / 100.0, 'f', 2));
    chart->set_kernel(settings());
}

void ResizeDialog::build_group(Group& g, const QString& title, bool surface, QVBoxLayout* into) {
    auto* box = new QGroupBox(title, this);
    auto* grid = new QGridLayout(box);
    g.width_label = new QLabel("Width: ", box);
    g.height_label = new QLabel("Height: ", box);
    g.ratio_label = new QLabel("Ratio: ", box);
    grid->addWidget(g.width_label, 0, 0);
    grid->addWidget(g.height_label, 0, 1);
    grid->addWidget(g.ratio_label, 0, 2);
    grid->addWidget(new QLabel("Pixels:", box), 1, 0);
    g.width_pixels = new QLineEdit(box);
    g.height_pixels = new QLineEdit(box);
    grid->addWidget(g.width_pixels, 1, 1);
    grid->addWidget(g.height_pixels, 1, 2);
    grid->addWidget(new QLabel("Percent:", box), 2, 0);
    g.width_percent = new QLineEdit(box);
    g.height_percent = new QLineEdit(box);
    grid->addWidget(g.width_percent, 2, 1);
    grid->addWidget(g.height_percent, 2, 2);
    g.keep_aspect = new QCheckBox("Keep aspect", box);
    g.keep_aspect->setChecked(true);
    grid->addWidget(g.keep_aspect, 3, 0, 1, 2);
    if (surface) {
        // Only the surface group has this box, and apply_surface reads it.
        no_history = new QCheckBox("Don't keep in history", box);
        grid->addWidget(no_history, 4, 0, 1, 2);
    }
    g.apply = new QPushButton("Apply", box);
    grid->addWidget(g.apply, surface ? 4 : 3, 2);
    into->addWidget(box);

    // The lambdas hold g by reference, which is valid because both groups are members of the
    // dialog.
    connect(g.width_pixels, &QLineEdit::textChanged, this, [this, &g] { width_pixels_changed(g); });
    connect(g.height_pixels, &QLineEdit::textChanged, this, [this, &g] { height_pixels_changed(g); });
    connect(g.width_percent, &QLineEdit::textChanged, this, [this, &g] { width_percent_changed(g); });
    connect(g.height_percent, &QLineEdit::textChanged, this, [this, &g] { height_percent_changed(g); });
    connect(g.apply, &QPushButton::clicked, this, [this, surface] { surface ? apply_surface() : apply_layer(); });
}

// ---- the linked boxes ----
// Each change rewrites the other boxes under a guard, so that those writes do not run the rules again; a
// box that holds no number makes the change do nothing.

void ResizeDialog::width_pixels_changed(Group& g) {
    // The guard is set while this dialog writes the boxes itself.
    if (g.guard) return;
    const auto w = number_in(g.width_pixels);
    // Zero references would mean dividing by zero, so nothing changes until take_references has
    // set real sizes.
    if (!w || g.ref_width <= 0 || g.ref_height <= 0) return;
    g.guard = true;
    // For example, with a 400 x 300 reference and width 200, the height becomes "150" and both
    // percentages "50.0000".
    if (g.keep_aspect->isChecked()) g.height_pixels->setText(rounded_text(*w / (g.ref_width / g.ref_height)));
    // The height is read back after it may have been rewritten; if rounded_text emptied it, the
    // percentages stay as they were.
    if (const auto h = number_in(g.height_pixels)) {
        g.width_percent->setText(fixed4(*w * 100 / g.ref_width));
        g.height_percent->setText(fixed4(*h * 100 / g.ref_height));
    }
    g.guard = false;
}

void ResizeDialog::height_pixels_changed(Group& g) {
    if (g.guard) return;
    const auto h = number_in(g.height_pixels);
    if (!h || g.ref_width <= 0 || g.ref_height <= 0) return;
    g.guard = true;
    if (g.keep_aspect->isChecked()) g.width_pixels->setText(rounded_text(*h * (g.ref_width / g.ref_height)));
    if (const auto w = number_in(g.width_pixels)) {
        g.width_percent->setText(fixed4(*w * 100 / g.ref_width));
        g.height_percent->setText(fixed4(*h * 100 / g.ref_height));
    }
    g.guard = false;
}

void ResizeDialog::width_percent_changed(Group& g) {
    // For example, with a 400 x 300 reference, 50 in the width percent box copies "50" to the
    // height percent box and gives "200" and "150" pixels.
    if (g.guard || !number_in(g.width_percent)) return;
    g.guard = true;
    if (g.keep_aspect->isChecked()) g.height_percent->setText(g.width_percent->text());
    const auto wp = number_in(g.width_percent), hp = number_in(g.height_percent);
    // wp holds a number here, because the check at the top already passed.
    g.width_pixels->setText(rounded_text(*wp * g.ref_width / 100));
    if (hp) g.height_pixels->setText(rounded_text(*hp * g.ref_height / 100));
    g.guard = false;
}

void ResizeDialog::height_percent_changed(Group& g) {
    if (g.guard || !number_in(g.height_percent)) return;
    g.guard = true;
    if (g.keep_aspect->isChecked()) g.width_percent->setText(g.height_percent->text());
    const auto wp = number_in(g.width_percent), hp = number_in(g.height_percent);
    if (wp) g.width_pixels->setText(rounded_text(*wp * g.ref_width / 100));
    // hp holds a number here, because of the check at the top.
    g.height_pixels->setText(rounded_text(*hp * g.ref_height / 100));
    g.guard = false;
}

// ---- references and "Apply" ----

void ResizeDialog::set_references(Group& g, long double w, long double h) {
    g.ref_width = w, g.ref_height = h;
    // The guard stops the rules from rewriting the boxes while they are filled one by one.
    g.guard = true;
    // The labels and boxes show the references truncated to whole numbers.
    g.width_label->setText("Width: " + QString::number(qlonglong(w)));
    g.height_label->setText("Height: " + QString::number(qlonglong(h)));
    g.ratio_label->setText("Ratio: " + (h > 0 ? fixed4(w / h) : QString()));
    g.width_pixels->setText(QString::number(qlonglong(w)));
    g.height_pixels->setText(QString::number(qlonglong(h)));
    g.width_percent->setText("100.00");
    g.height_percent->setText("100.00");
    g.guard = false;
}

void ResizeDialog::take_references() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    const Document& doc = child->document();
    const int index = window_.session().state.selected_layer;
    // Without a valid selected layer, the layer group keeps its earlier references.
    if (index >= 0 && index < int(doc.layers.size()))
        set_references(layer_group, doc.layers[size_t(index)].width, doc.layers[size_t(index)].height);
    set_references(surface_group, doc.surface_width, doc.surface_height);
}

void ResizeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each show takes fresh references from the current document.
    take_references();
}

void ResizeDialog::apply_layer() {
    if (!window_.active_child()) return;
    try {
        // The layer group's boxes hold whole numbers; the layer is resampled from its size now.
        const int width = integer_from_text(layer_group.width_pixels->text().toStdString());
        const int height = integer_from_text(layer_group.height_pixels->text().toStdString());
        const int layer = window_.command_layer();
        window_.show_change(commands::resize_layer(window_.session(), layer, width, height, settings()));
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    // After a resize, the new size becomes the reference, so the boxes read 100 percent again.
    take_references();
}

void ResizeDialog::apply_surface() {
    if (!window_.active_child()) return;
    try {
        // The surface's size is taken now, not when the dialog was shown.
        const long double width = real_from_text(surface_group.width_pixels->text().toStdString());
        const long double height = real_from_text(surface_group.height_pixels->text().toStdString());
        WorksurfaceFields fields;
        const int layer = window_.command_layer();
        // The checkbox is inverted here: checked "Don't keep in history" passes false.
        window_.show_change(commands::resize_surface(window_.session(), width, height, settings(),
                                                     !no_history->isChecked(), fields, layer));
    } catch (const Cancelled&) {
        // On cancel, the dialog stays open with the boxes as typed.
        return;
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    take_references();
    // The dialog closes only after a surface resize that did not throw.
    close();
}

} // namespace vlr
