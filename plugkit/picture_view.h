#pragma once
// Shows a picture at its own size and reports the mouse in picture pixels.
#include "imaging/map.h"

#include <QWidget>

namespace plugkit {

class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // Shows the map `pixels` (kept by the caller; null shows nothing). The view keeps the map, not its
    // pixels: every paint reads the map's current memory, so a render that gives the map a private copy
    // of pixels it shared (copy-on-write) shows at the next repaint. Nothing is copied.
    void show_pixels(const vlr::RgbMap* pixels);
    // Repaints part of the picture after it changed (picture pixels, inclusive).
    void repaint_pixels(int x1, int y1, int x2, int y2);
    // Repaints the whole picture, following a change of the map's size.
    void refresh();

signals:
    void pressed(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void moved(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void released(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void entered();
    void left();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fit_size();

    const vlr::RgbMap* pixels_ = nullptr;
};

} // namespace plugkit
