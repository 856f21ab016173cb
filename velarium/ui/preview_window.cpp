#include "velarium/ui/preview_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vlr {

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle("Preview image");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    label_ = new QLabel(scroll_);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setWidget(label_);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(scroll_);
}

void PreviewWindow::show_picture(const QImage& image, const QString& caption, QSize client) {
    image_ = image.convertToFormat(QImage::Format_RGB888);
    label_->setPixmap(QPixmap::fromImage(image_));
    label_->resize(image_.size());
    setWindowTitle(caption);
    resize(client);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        move(free.x() + (free.width() - width()) / 2, free.y() + (free.height() - height()) / 2);
    }
    show();
    raise();
}

} // namespace vlr
