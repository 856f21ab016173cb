/*
 * Shows one image at its own size inside a scroll area and lets the user drag a measuring
 * rectangle over it. PreviewCanvas paints the window's image_ and passes left-button presses,
 * moves and releases to the window as image-pixel points. The window turns those points into rect_
 * and a caption read-out, and every change to the rectangle goes through set_rect, which repaints
 * the canvas. A show by the program resets the rectangle and records the current title as the
 * caption the read-out is appended to, which is why show_picture sets the title before calling
 * show(). Closing drops the image and shrinks the canvas to nothing.
 */
#include "velarium/ui/preview_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace vlr {

// The image at its own size; the measuring rectangle is drawn over it at paint time, inverting what
// lies under its outline (the image itself is never drawn on).
class PreviewCanvas : public QWidget {
public:
    explicit PreviewCanvas(PreviewWindow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        // Moves with no button held must also reach mouse_moved, which then puts back the plain
        // caption.
        setMouseTracking(true);
        // Qt does not erase the background first, so paintEvent must cover its whole update region
        // itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        // This fill is that cover: nothing else clears the region before the image is drawn over
        // it.
        p.fillRect(event->rect(), palette().window());
        p.drawImage(QPoint(0, 0), owner_.image_);
        if (!owner_.rect_visible_) return;
        const QRect r = owner_.rect_;
        // Outline with the inverting pen: pixels left .. left + width - 1, top .. top + height - 1.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        // With a width or height of 1 or less, drawRect would get a size of 0 or below, so a line
        // is drawn instead. A 5 x 1 rectangle at (2,3) gives a line from (2,3) to (6,3); a 0 x 0
        // rectangle gives a single point.
        if (r.width() <= 1 || r.height() <= 1)
            p.drawLine(r.left(), r.top(), r.left() + std::max(r.width() - 1, 0), r.top() + std::max(r.height() - 1, 0));
        else
            p.drawRect(r.left(), r.top(), r.width() - 1, r.height() - 1);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Only the left button starts a measurement. The image is drawn at (0,0), so canvas points
        // are image pixels.
        if (e->button() == Qt::LeftButton) owner_.mouse_down(e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // buttons() is the state during the move, so left_held tells a drag apart from a plain
        // hover.
        owner_.mouse_moved(e->position().toPoint(), e->buttons() & Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) owner_.mouse_up(e->position().toPoint());
    }

private:
    PreviewWindow& owner_;
};

// Qt::Window makes this a top-level window even though it has a parent.
PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Preview image");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    canvas_ = new PreviewCanvas(*this, scroll_);
    // The canvas starts empty, so the scroll area shows no scroll bars until an image arrives.
    canvas_->resize(0, 0);
    scroll_->setWidget(canvas_);
    // A small image stays at the top-left corner instead of being centred in a larger window.
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(scroll_);
}

QWidget* PreviewWindow::canvas() const { return canvas_; }

void PreviewWindow::show_picture(const QImage& image, const QString& caption, QSize client) {
    image_ = image.convertToFormat(QImage::Format_RGB888);
    canvas_->resize(image_.size());
    canvas_->update();
    setWindowTitle(caption);
    // The window is centred from its size after this resize.
    resize(client);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        // For example, an available area at (0,0) of 1920 x 1040 and an 800 x 600 window place the
        // window at (560, 220).
        move(free.x() + (free.width() - width()) / 2, free.y() + (free.height() - height()) / 2);
    }
    show();
    // This brings the window forward when it was already open behind others.
    raise();
}

void PreviewWindow::set_rect(QRect r, bool visible) {
    rect_ = r;
    rect_visible_ = visible;
    canvas_->update();
}

// The press only records the anchor; the rectangle is built by the moves that follow.
void PreviewWindow::mouse_down(QPoint p) { anchor_ = p; }

void PreviewWindow::mouse_moved(QPoint p, bool left_held) {
    // Without the left button held, the plain caption comes back, removing any read-out left from
    // a drag.
    if (!left_held) {
        setWindowTitle(base_caption_);
        return;
    }
    // The corners are ordered so that a drag up or left still gives a positive size. For example,
    // anchor (50,40) and cursor (10,70) give x1 10, y1 40, x2 50, y2 70, a 40 x 30 rectangle.
    const int x1 = std::min(p.x(), anchor_.x()), y1 = std::min(p.y(), anchor_.y());
    const int x2 = std::max(p.x(), anchor_.x()), y2 = std::max(p.y(), anchor_.y());
    set_rect(QRect(x1, y1, x2 - x1, y2 - y1), true);
    setWindowTitle(base_caption_ + " X1: " + QString::number(x1) + " Y1: " + QString::number(y1) +
                   " X2: " + QString::number(x2) + " Y2: " + QString::number(y2));
}

void PreviewWindow::mouse_up(QPoint p) {
    // The rectangle keeps its corner and takes the size of the drag; it stays as shown.
    set_rect(QRect(rect_.left(), rect_.top(), std::abs(p.x() - anchor_.x()), std::abs(p.y() - anchor_.y())),
             rect_visible_);
    setWindowTitle(base_caption_);
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events from the window system, such as restoring from minimised, keep the rectangle and
    // the caption.
    if (event->spontaneous()) return;
    set_rect(QRect(0, 0, 0, 0), false);
    base_caption_ = windowTitle();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    event->accept();  // the window only hides
    // The image is released while the window is hidden; the next show_picture sets a new one.
    image_ = QImage();
    canvas_->resize(0, 0);
    canvas_->update();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Escape hides the rectangle but keeps where it is; Return or Enter shows it again in the same
    // place.
    case Qt::Key_Escape: set_rect(rect_, false); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: set_rect(rect_, true); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace vlr
