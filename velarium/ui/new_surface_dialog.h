#pragma once
// "New surface": width, height and the pixel count; not modal, stays open after "OK".
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vlr {

class NewSurfaceDialog : public QWidget {
    Q_OBJECT
public:
    explicit NewSurfaceDialog(QWidget* parent = nullptr);

    QLineEdit* width_edit() const { return width_; }
    QLineEdit* height_edit() const { return height_; }
    QLabel* pixels_label() const { return pixels_; }
    QPushButton* ok_button() const { return ok_; }
    QPushButton* cancel_button() const { return cancel_; }

signals:
    // "OK" or Enter: the owner creates the surface from the two fields as typed.
    void ok_clicked(const QString& width, const QString& height);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void update_pixels();

    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QLabel* pixels_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace vlr
