#pragma once
// "Preview image": shows any map or picture at full size in a scrolling window, with a measuring
// rectangle. One window for the whole run; closing it only hides it.
#include <QImage>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace vlr {

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* parent = nullptr);

    // Shows `image` (converted to 24 bits per pixel) at its top-left corner with the caption, the client
    // area sized to `client` (callers keep it within 800 x 600) and the window centred on the screen.
    void show_picture(const QImage& image, const QString& caption, QSize client);

    const QImage& image() const { return image_; }

private:
    QImage image_;
    QScrollArea* scroll_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace vlr
