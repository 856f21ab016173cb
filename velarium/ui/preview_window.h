#pragma once
// "Preview image": shows any map or picture at full size in a scrolling window, with a measuring
// rectangle. One window for the whole run; closing it only hides it.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QScrollArea;

namespace vlr {

class PreviewCanvas;

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);

    // Shows `image` (converted to 24 bits per pixel) at its top-left corner with the caption, the client
    // area sized to `client` (callers keep it within 800 x 600) and the window centred on the screen.
    void show_picture(const QImage& image, const QString& caption, QSize client);

    const QImage& image() const { return image_; }

    // The widget showing the image; its coordinates are image pixels.
    QWidget* canvas() const;
    QScrollArea* scroll_area() const { return scroll_; }
    // The measuring rectangle in image pixels, and whether it is drawn.
    QRect measuring_rect() const { return rect_; }
    bool measuring_visible() const { return rect_visible_; }
    // The caption the read-out is appended to.
    const QString& base_caption() const { return base_caption_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class PreviewCanvas;
    void mouse_down(QPoint p);
    void mouse_moved(QPoint p, bool left_held);
    void mouse_up(QPoint p);
    void set_rect(QRect r, bool visible);

    QImage image_;
    QScrollArea* scroll_ = nullptr;
    PreviewCanvas* canvas_ = nullptr;
    QRect rect_;
    bool rect_visible_ = false;
    QPoint anchor_;
    QString base_caption_;
};

} // namespace vlr
