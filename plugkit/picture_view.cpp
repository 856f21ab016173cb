/*
 * Paints a caller-owned RGB map at one screen pixel per map pixel, and relays mouse events as
 * signals in widget coordinates, which are picture pixels. fit_size pins the widget's size to the
 * map's size at every refresh or partial repaint. Each paint wraps the map's current memory in an
 * image without copying it.
 */
#include "plugkit/picture_view.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace plugkit {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // Every paint covers its whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureView::fit_size() {
    const bool shown = pixels_ && !pixels_->empty();
    const QSize size = shown ? QSize(pixels_->width(), pixels_->height()) : QSize(0, 0);
    // setFixedSize is skipped when the minimum and maximum already equal the size, so repainting
    // an unchanged map leaves the size alone.
    if (minimumSize() != size || maximumSize() != size) setFixedSize(size);
}

void PictureView::show_pixels(const vlr::RgbMap* pixels) {
    pixels_ = pixels;
    refresh();
}

void PictureView::repaint_pixels(int x1, int y1, int x2, int y2) {
    fit_size();
    // A QRect built from two points includes both, so (2, 3)-(4, 3) repaints three pixels of one
    // row.
    update(QRect(QPoint(x1, y1), QPoint(x2, y2)));
}

void PictureView::refresh() {
    fit_size();
    update();
}

void PictureView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect r = event->rect();
    if (!pixels_ || pixels_->empty()) {
        p.fillRect(r, palette().window());
        return;
    }
    // red, green, blue rows without padding: the map's memory as it is now (a const read never
    // detaches, so this is whatever buffer the map holds after its last write)
    const vlr::RgbMap& m = *pixels_;
    // The stride is width × 3 bytes: a 10-pixel row takes 30 bytes, with no padding.
    const QImage image(reinterpret_cast<const uchar*>(m.data()), m.width(), m.height(), qsizetype(m.width()) * 3,
                       QImage::Format_RGB888);
    const QRect inside = r & image.rect();
    // Any exposed area outside the picture is filled with the window colour; the picture then
    // covers its own part.
    if (inside != r) p.fillRect(r, palette().window());
    p.drawImage(inside, image, inside);  // only the exposed part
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

} // namespace plugkit
