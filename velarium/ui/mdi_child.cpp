#include "velarium/ui/mdi_child.h"

#include "velarium/canvas/zoom.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlr {

namespace {
int window_size(int surface_size, float view_scale) {
    return int(std::nearbyint(double(surface_size) / double(view_scale)));
}

QRect to_qrect(const WindowRect& r) { return QRect(r.left, r.top, r.width, r.height); }

int button_bits(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? kButtonLeft : 0) | (b & Qt::RightButton ? kButtonRight : 0) |
           (b & Qt::MiddleButton ? kButtonMiddle : 0);
}

int modifier_bits(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? kModShift : 0) | (m & Qt::AltModifier ? kModAlt : 0) |
           (m & Qt::ControlModifier ? kModCtrl : 0);
}

// The key codes the tools keep: Escape 27 and the other keys of the character set as themselves.
int16_t key_code(int qt_key) {
    switch (qt_key) {
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Backspace: return 8;
    default: return qt_key > 0 && qt_key < 256 ? int16_t(qt_key) : 0;
    }
}

int window_x(const QMouseEvent* e) { return int(std::floor(e->position().x())); }
int window_y(const QMouseEvent* e) { return int(std::floor(e->position().y())); }
} // namespace

CanvasView::CanvasView(const Document* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // moves without a button show the read-out
    setFocusPolicy(Qt::StrongFocus);
    surface_changed();
}

template <class Fn>
void CanvasView::to_tools(Fn&& fn) {
    if (!controller_) return;
    try {
        fn(*controller_);
    } catch (const std::exception& e) {
        if (on_error) on_error(e);
    }
}

void CanvasView::mousePressEvent(QMouseEvent* event) {
    to_tools([&](CanvasController& c) {
        c.press(button_bits(event->button()), modifier_bits(event->modifiers()), window_x(event), window_y(event));
    });
}

void CanvasView::mouseMoveEvent(QMouseEvent* event) {
    to_tools([&](CanvasController& c) {
        c.move(button_bits(event->buttons()), modifier_bits(event->modifiers()), window_x(event), window_y(event));
    });
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event) {
    to_tools([&](CanvasController& c) {
        c.release(button_bits(event->button()), modifier_bits(event->modifiers()), window_x(event), window_y(event));
    });
}

void CanvasView::leaveEvent(QEvent* event) {
    to_tools([](CanvasController& c) { c.leave(); });
    QWidget::leaveEvent(event);
}

void CanvasView::keyPressEvent(QKeyEvent* event) {
    to_tools([&](CanvasController& c) { c.key(key_code(event->key())); });
    emit key_pressed(event->key(), event->modifiers());
    QWidget::keyPressEvent(event);  // the scrolling area still hears the keys
}

void CanvasView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    emit focus_changed(true);
}

void CanvasView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    emit focus_changed(false);
}

void CanvasView::band_changed(const SurfaceRect& before, const SurfaceRect& after) {
    if (!before.empty()) update(window_rect_of(before));
    if (!after.empty()) update(window_rect_of(after));
}

void CanvasView::set_boundary(bool visible, const WindowRect& r) {
    const QRect old = to_qrect(boundary_).adjusted(-3, -3, 3, 3);
    const bool was_visible = boundary_visible_;
    boundary_visible_ = visible;
    boundary_ = r;
    if (was_visible) update(old);
    if (visible) update(to_qrect(r).adjusted(-3, -3, 3, 3));
}

void CanvasView::surface_changed() {
    const float scale = doc_->view_scale > 0 ? doc_->view_scale : 1.0f;
    setFixedSize(std::max(1, window_size(doc_->surface_width, scale)),
                 std::max(1, window_size(doc_->surface_height, scale)));
    update();
}

QRect CanvasView::window_rect_of(const SurfaceRect& r) const {
    const double s = doc_->view_scale > 0 ? doc_->view_scale : 1.0;
    const int left = int(std::floor(r.x1 / s)) - 1, top = int(std::floor(r.y1 / s)) - 1;
    const int right = int(std::ceil((r.x2 + 1) / s)) + 1, bottom = int(std::ceil((r.y2 + 1) / s)) + 1;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void CanvasView::repaint_surface(const SurfaceRect& r) {
    if (!r.empty()) update(window_rect_of(r));
}

void CanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const RgbMap& shown = doc_->shown;
    const QColor background(doc_->background_r, doc_->background_g, doc_->background_b);
    if (shown.empty()) {
        painter.fillRect(event->rect(), background);
        return;
    }
    // The shown image is wrapped, not copied: rows of packed red, green, blue bytes.
    const QImage image(reinterpret_cast<const uchar*>(shown.data()), shown.width(), shown.height(),
                       qsizetype(shown.width()) * 3, QImage::Format_RGB888);
    const double s = doc_->view_scale > 0 ? doc_->view_scale : 1.0;
    const QRect image_window(0, 0, window_size(shown.width(), float(s)), window_size(shown.height(), float(s)));
    // Only the exposed rectangles are drawn, each from its own part of the image: window pixel w
    // shows surface pixel w x view_scale.
    for (const QRect& exposed : event->region()) {
        const QRect target = exposed & image_window;
        if (!target.isEmpty()) {
            if (s == 1.0) {
                painter.drawImage(target.topLeft(), image, target);
            } else {
                const QRectF source(target.x() * s, target.y() * s, target.width() * s, target.height() * s);
                painter.drawImage(QRectF(target), image, source);
            }
        }
        // Outside the image (a window larger than the surface) the background colour shows.
        const QRegion outside = QRegion(exposed) - QRegion(image_window);
        for (const QRect& r : outside) painter.fillRect(r, palette().window());
    }
    if (boundary_visible_ && boundary_.width > 0 && boundary_.height > 0) {
        // A dotted outline that inverts what lies under it, so it shows on any picture.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        QPen pen(Qt::white, 3, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(to_qrect(boundary_));
    }
    if (controller_ && controller_->band().visible()) {
        // The rubber band: a thin pen that inverts what lies under it, painted over the image at
        // paint time and never drawn into it, so nothing remains once the band is gone.
        const RubberBand& b = controller_->band();
        auto at = [s](int v) { return int(std::nearbyint(v / s)); };
        const QPoint p1(at(b.x1), at(b.y1)), p2(at(b.x2), at(b.y2));
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        if (b.line) painter.drawLine(p1, p2);
        const QRect box = QRect(p1, p2).normalized();
        if (b.shape == BandShape::Rectangle) painter.drawRect(box.adjusted(0, 0, -1, -1));
        if (b.shape == BandShape::Ellipse) painter.drawEllipse(box.adjusted(0, 0, -1, -1));
    }
    if (controller_ && controller_->outline().visible) {
        // The brush outline: an ellipse with the brush radii around the mouse, inverting what lies
        // under it, painted over the image like the rubber band.
        const BrushOutline& o = controller_->outline();
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(o.x / s + 0.5, o.y / s + 0.5), o.rx / s, o.ry / s);
    }
    if (controller_ && !controller_->spline_overlay().empty()) paint_spline_overlay(painter, controller_->spline_overlay(), s);
}

void CanvasView::paint_spline_overlay(QPainter& painter, const SplineOverlay& o, double s) {
    // Painted over the image like the rubber band, never into it: "Clear Canvas" leaves nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.setBrush(Qt::NoBrush);
    if (!o.samples.empty()) {
        // The preview: every sample pixel inverted once. Zoomed in, a pixel covers its whole window
        // square; zoomed out, pixels that meet in one window pixel invert it once.
        if (s < 1) {
            const double side = 1 / s;
            for (const auto& [x, y] : o.samples)
                painter.fillRect(QRectF(std::floor(x * side), std::floor(y * side), std::ceil(side), std::ceil(side)),
                                 Qt::white);
        } else {
            std::vector<QPoint> points;
            points.reserve(o.samples.size());
            for (const auto& [x, y] : o.samples) points.emplace_back(int(std::floor(x / s)), int(std::floor(y / s)));
            if (s > 1) {
                std::sort(points.begin(), points.end(), [](const QPoint& a, const QPoint& b) {
                    return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
                });
                points.erase(std::unique(points.begin(), points.end()), points.end());
            }
            painter.setPen(QPen(Qt::white, 1));
            painter.drawPoints(points.data(), int(points.size()));
        }
    }
    // The key points: a cross of two 9-pixel lines each.
    painter.setPen(QPen(Qt::white, 1));
    for (const SplinePoint& p : o.crosses) {
        const int cx = int(std::nearbyint(double(p.x) / s)), cy = int(std::nearbyint(double(p.y) / s));
        painter.drawLine(cx - 4, cy, cx + 4, cy);
        painter.drawLine(cx, cy - 4, cx, cy - 1);
        painter.drawLine(cx, cy + 1, cx, cy + 4);
    }
    if (o.circle) {
        // The active key point: a red circle of 17 x 17 at Round(point / view_scale) - 8.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(QPen(Qt::red, 1));
        const int left = int(std::nearbyint(double(o.circle->x) / s)) - 8;
        const int top = int(std::nearbyint(double(o.circle->y) / s)) - 8;
        painter.drawEllipse(QRect(left, top, 17, 17).adjusted(0, 0, -1, -1));
    }
}

TMDIChild::TMDIChild(Document doc, QWidget* parent) : QWidget(parent), doc_(std::move(doc)) {
    setAttribute(Qt::WA_DeleteOnClose);
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setFrameShape(QFrame::NoFrame);
    canvas_ = new CanvasView(&doc_, scroll_);
    scroll_->setWidget(canvas_);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFocusFrame, kFocusFrame, kFocusFrame, kFocusFrame);
    layout->addWidget(scroll_);
    setFocusProxy(canvas_);  // keys typed in the window reach the canvas tools
    connect(canvas_, &CanvasView::focus_changed, this, [this] { update(); });
    scroll_->viewport()->installEventFilter(this);
    canvas_->installEventFilter(this);
    spray_timer_ = new QTimer(this);
    spray_timer_->setInterval(1);
    connect(spray_timer_, &QTimer::timeout, this, [this] {
        if (!controller_) return;
        try {
            controller_->tick();
        } catch (const std::exception& e) {
            // One message, not one per millisecond.
            spray_timer_->stop();
            if (canvas_->on_error) canvas_->on_error(e);
        }
    });
    update_caption();
}

void TMDIChild::set_spray_timer(bool running) {
    if (running && !spray_timer_->isActive()) spray_timer_->start();
    if (!running) spray_timer_->stop();
}

bool TMDIChild::spray_timer_running() const { return spray_timer_->isActive(); }

void TMDIChild::paintEvent(QPaintEvent*) {
    // The focus frame: the margin around the scrolling area, in the highlight colour while the canvas
    // has the keyboard focus.
    QPainter painter(this);
    painter.fillRect(rect(), canvas_->hasFocus() ? palette().highlight() : palette().window());
}

bool TMDIChild::zoom_to(float view_scale, QPoint anchor) {
    const float old_scale = doc_.view_scale;
    if (!(view_scale > 0) || view_scale == old_scale) return false;
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    const int old_h = h->value(), old_v = v->value();
    doc_.view_scale = view_scale;
    canvas_->surface_changed();  // the scroll ranges follow the new size at once
    h->setValue(zoom::scroll_keeping_point(old_h, anchor.x(), old_scale, view_scale, h->maximum()));
    v->setValue(zoom::scroll_keeping_point(old_v, anchor.y(), old_scale, view_scale, v->maximum()));
    emit view_scale_changed();
    return true;
}

QPoint TMDIChild::view_centre() const { return scroll_->viewport()->rect().center(); }

float TMDIChild::fit_view_scale() const {
    // The visible area without scroll bars, which a fitted surface does not need.
    const QSize area = scroll_->maximumViewportSize();
    return zoom::fit_view_scale(doc_.surface_width, doc_.surface_height, area.width(), area.height());
}

bool TMDIChild::eventFilter(QObject* watched, QEvent* event) {
    // Over the picture or over the free part of the visible area.
    if ((watched == scroll_->viewport() || watched == canvas_) && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // One step per notch (120 eighths of a degree); finer wheels add up to a notch first.
            wheel_rest_ += wheel->angleDelta().y();
            QPoint at = wheel->position().toPoint();
            if (watched == canvas_) at = canvas_->mapTo(scroll_->viewport(), at);
            while (wheel_rest_ >= 120 || wheel_rest_ <= -120) {
                const bool in = wheel_rest_ > 0;
                wheel_rest_ += in ? -120 : 120;
                zoom_to(in ? zoom::zoomed_in(doc_.view_scale) : zoom::zoomed_out(doc_.view_scale), at);
            }
            wheel->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TMDIChild::~TMDIChild() {
    // The view outlives the controller by a moment (children go after members).
    canvas_->set_controller(nullptr);
}

void TMDIChild::set_canvas_tools(std::unique_ptr<CanvasHost> host, std::unique_ptr<CanvasController> controller) {
    canvas_->set_controller(nullptr);
    controller_ = std::move(controller);
    host_ = std::move(host);
    canvas_->set_controller(controller_.get());
}

void TMDIChild::set_modified(bool on) {
    modified_ = on;
    setWindowModified(on);
}

void TMDIChild::update_caption() { setWindowTitle(QString::fromStdString(doc_.caption) + "[*]"); }

void TMDIChild::closeEvent(QCloseEvent* event) {
    if (may_close && !may_close(this)) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace vlr
