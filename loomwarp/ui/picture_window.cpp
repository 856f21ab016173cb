/*
 * Shows a picture at its own size as a separate top-level window, inside a scroll area, and lays
 * two small coloured frames over the picture as markers. A mouse press on the view comes back out
 * as `picked`, with the picture position and whether the left button was among the buttons held.
 * Placing or reading a marker works directly on its frame's position inside the view.
 */
#include "loomwarp/ui/picture_window.h"

#include "plugkit/picture_view.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace loomwarp {

PictureWindow::PictureWindow(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(caption);
    view_ = new plugkit::PictureView;
    scroll_ = new QScrollArea;
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(scroll_);
    const char* colours[2] = {"#800000", "#008000"};  // maroon, green
    for (int i = 0; i < 2; ++i) {
        // The markers are children of the view, so they scroll with the picture and their
        // positions are in picture pixels.
        markers_[i] = new QFrame(view_);
        markers_[i]->setFixedSize(9, 9);
        markers_[i]->setStyleSheet(QString("background-color: %1; border: 1px solid white;").arg(colours[i]));
        // Clicks pass through a marker to the view below it, so a pixel under a marker can still
        // be picked.
        markers_[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        markers_[i]->move(0, 0);
    }
    connect(view_, &plugkit::PictureView::pressed, this,
            [this](int x, int y, Qt::MouseButtons b, Qt::KeyboardModifiers) { emit picked(x, y, b & Qt::LeftButton); });
    resize(520, 420);
}

void PictureWindow::show_pixels(const vlr::RgbMap* pixels) { view_->show_pixels(pixels); }

void PictureWindow::refresh() { view_->refresh(); }

void PictureWindow::repaint_now() {
    view_->refresh();
    view_->repaint();
}

void PictureWindow::place_marker(int which, int x, int y) {
    // `which & 1` keeps any index at 0 or 1: 2 moves marker 0 and 3 moves marker 1.
    markers_[which & 1]->move(x, y);
    markers_[which & 1]->raise();
}

QPoint PictureWindow::marker(int which) const { return markers_[which & 1]->pos(); }

} // namespace loomwarp
