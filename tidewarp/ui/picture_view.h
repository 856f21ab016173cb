#pragma once
// Shows the rendered picture at its own size and reports the mouse in picture pixels.
#include "imaging/map.h"

#include <QImage>
#include <QWidget>

namespace tidewarp {

class PictureView : public QWidget {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // Shows `pixels` (kept by the caller, unchanged in size until the next call) without copying.
    void show_pixels(const vlr::RgbMap* pixels);
    // Repaints part of the picture after it changed (picture pixels, inclusive).
    void repaint_pixels(int x1, int y1, int x2, int y2);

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
    QImage image_;
};

} // namespace tidewarp
