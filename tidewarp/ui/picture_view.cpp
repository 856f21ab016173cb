/*
 * Displays a caller-owned RGB map in a widget sized exactly to it, and turns Qt mouse events into
 * signals with integer widget coordinates, which equal picture pixels because the widget has the
 * picture's size. The QImage only wraps the map's memory, so show_pixels has to be called again
 * whenever that map is reallocated or resized.
 */
#include "tidewarp/ui/picture_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace tidewarp {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    // With tracking on, moves arrive with no button held too, so moved also reports hovering.
    setMouseTracking(true);
    // paintEvent fills every exposed pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::show_pixels(const vlr::RgbMap* pixels) {
    if (!pixels || pixels->empty()) {
        image_ = QImage();
        setFixedSize(0, 0);
    } else {
        // red, green, blue rows without padding: the map's own memory
        image_ = QImage(reinterpret_cast<const uchar*>(pixels->data()), pixels->width(), pixels->height(),
                        pixels->width() * 3, QImage::Format_RGB888);
        setFixedSize(pixels->width(), pixels->height());
    }
    update();
}

void PictureView::repaint_pixels(int x1, int y1, int x2, int y2) {
    // A QRect built from two corner points includes both, so (0,0)-(9,9) repaints a 10 by 10 area.
    update(QRect(QPoint(x1, y1), QPoint(x2, y2)));
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect r = event->rect();
    if (image_.isNull()) {
        p.fillRect(r, palette().window());
        return;
    }
    p.drawImage(r, image_, r);  // only the exposed part
}

void PictureView::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit pressed(p.x(), p.y(), e->buttons(), e->modifiers());
}

void PictureView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit moved(p.x(), p.y(), e->buttons(), e->modifiers());
}

void PictureView::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    emit released(p.x(), p.y(), e->buttons(), e->modifiers());
}

void PictureView::enterEvent(QEnterEvent*) { emit entered(); }
void PictureView::leaveEvent(QEvent*) { emit left(); }

} // namespace tidewarp
