#pragma once
// The "About" box: a borderless window that stays on top, 426 x 338 pixels, centred on the screen when
// shown, with its background drawn by the program. The site and e-mail links and the close mark "X" turn
// red under the mouse (navy otherwise) and show the hand cursor; the band from (0, 80) to (425, 249) drags
// the window as a title bar would.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace vlr {

class AboutBox : public QWidget {
    Q_OBJECT
public:
    enum class Part { None, SiteLink, MailLink, Close };

    explicit AboutBox(QWidget* parent = nullptr);

    // Opens a link; QDesktopServices::openUrl unless the owner sets another (tests never launch a browser).
    std::function<void(const QUrl&)> open_url;

    QRect site_link_rect() const { return site_rect_; }
    QRect mail_link_rect() const { return mail_rect_; }
    QRect close_rect() const { return close_rect_; }
    static QRect drag_rect() { return QRect(QPoint(0, 80), QPoint(425, 249)); }

    QString site_text() const { return site_text_; }
    QString mail_text() const { return mail_text_; }

    Part part_at(const QPoint& pos) const;
    Part hovered() const { return hovered_; }
    // Red while the mouse is over the part, navy otherwise.
    QColor colour_of(Part part) const;

    // Reads the link addresses again from the settings.
    void reload_links();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void set_hovered(Part part);
    void layout_links();

    QUrl site_url_;
    QUrl mail_url_;
    QString site_text_;
    QString mail_text_;
    QRect site_rect_;
    QRect mail_rect_;
    QRect close_rect_;
    Part hovered_ = Part::None;
    Part pressed_ = Part::None;
    bool dragging_ = false;
    QPoint drag_offset_;  // global cursor position minus the window's top-left corner
};

} // namespace vlr
