/*
 * Shows a frameless, always-on-top About window drawn entirely in paintEvent, with two clickable
 * links and a close mark. part_at maps a point to one of these parts. Hovering colours that part
 * red and shows a hand cursor. A link opens through open_url only when press and release land on
 * the same link. A press on no part inside drag_rect moves the window. Each showing reloads and
 * re-lays the link texts, resets the mouse state and centres the window on its screen.
 */
#include "velarium/ui/about_box.h"

#include "velarium/ui/app_links.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace vlr {

namespace {

constexpr int kWidth = 426;
constexpr int kHeight = 338;

const QColor kNavy(0, 0, 128);
const QColor kDarkBlue(4, 10, 52);
const QColor kRed(255, 0, 0);
const QColor kBand(226, 232, 244);  // light band under the links and the close mark

// Link texts start here inside the light band; each link's rectangle is as wide as its text.
constexpr int kLinkX = 104;
constexpr int kSiteY = 266;
constexpr int kMailY = 298;
// Leaves 402 - 104 = 298 pixels of room for each link text.
constexpr int kLinkRight = kWidth - 24;

QFont pixel_font(const QString& family, int pixels, bool bold, bool italic = false) {
    QFont font(family.isEmpty() ? QStringLiteral("Sans Serif") : family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QFont link_font() {
    QFont font = pixel_font(QString(), 14, false);
    font.setUnderline(true);
    return font;
}

// "Arial Black" when present; the platform's heaviest sans-serif otherwise.
QFont close_font() {
    QFont font = pixel_font(QStringLiteral("Arial Black"), 18, true);
    font.setWeight(QFont::Black);
    return font;
}

} // namespace

AboutBox::AboutBox(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The default opens the URL through the desktop services; it can be replaced, for example to
    // record the URL instead.
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // A 26-pixel square at the top-right corner, starting at x 394.
    close_rect_ = QRect(kWidth - 32, 6, 26, 26);
    reload_links();
}

void AboutBox::reload_links() {
    site_url_ = website_url();
    mail_url_ = mail_url();
    site_text_ = site_url_.toString();
    // Only the URL's path part is shown, without its scheme.
    mail_text_ = mail_url_.path();
    layout_links();
    update();
}

void AboutBox::layout_links() {
    const QFontMetrics metrics(link_font());
    const int room = kLinkRight - kLinkX;
    const int height = metrics.height() + 4;
    auto rect_for = [&](QString& text, int y) {
        // Text wider than the room is shortened in the middle. The rectangle is the text's width
        // plus 2, capped at the room, so only the text itself is clickable.
        text = metrics.elidedText(text, Qt::ElideMiddle, room);
        return QRect(kLinkX, y, std::min(room, metrics.horizontalAdvance(text) + 2), height);
    };
    site_rect_ = rect_for(site_text_, kSiteY);
    mail_rect_ = rect_for(mail_text_, kMailY);
}

AboutBox::Part AboutBox::part_at(const QPoint& pos) const {
    // Close is tested first, so it wins if rectangles ever overlap.
    if (close_rect_.contains(pos)) return Part::Close;
    if (site_rect_.contains(pos)) return Part::SiteLink;
    if (mail_rect_.contains(pos)) return Part::MailLink;
    return Part::None;
}

QColor AboutBox::colour_of(Part part) const {
    // Only the hovered part turns red; Part::None is never hovered in colour.
    return part != Part::None && part == hovered_ ? kRed : kNavy;
}

void AboutBox::set_hovered(Part part) {
    // Returning early avoids a repaint and a cursor change on every mouse move within one part.
    if (part == hovered_) return;
    hovered_ = part;
    if (part == Part::None)
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
    update();
}

void AboutBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient gradient(0, 0, 0, kHeight);
    gradient.setColorAt(0.0, kNavy);
    gradient.setColorAt(1.0, kDarkBlue);
    p.fillRect(rect(), gradient);

    // Veils: a few translucent waves across the title band.
    for (int k = 0; k < 5; ++k) {
        QPainterPath wave;
        // For k = 0 to 4 the bases are 20, 31, 42, 53 and 64, the amplitudes 6 to 14, and the pen
        // alpha 40 to 88.
        const double base = 20.0 + 11.0 * k;
        const double amplitude = 6.0 + 2.0 * k;
        const double phase = 0.9 * k;
        wave.moveTo(0, base + amplitude * std::sin(phase));
        // Points every 4 pixels. One sine period spans 2π x 48, about 302 pixels.
        for (int x = 4; x <= kWidth; x += 4)
            wave.lineTo(x, base + amplitude * std::sin(phase + x / 48.0));
        p.setPen(QPen(QColor(120, 160, 255, 40 + 12 * k), 1.5));
        p.drawPath(wave);
    }
    p.setPen(QPen(QColor(140, 170, 255, 120), 1));
    // Separator lines at y 80 and 249, framing the text between title and links.
    p.drawLine(16, 80, kWidth - 16, 80);
    p.drawLine(16, 249, kWidth - 16, 249);

    p.setPen(Qt::white);
    p.setFont(pixel_font(QString(), 34, true));
    p.drawText(QRect(20, 14, 360, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velarium V2"));

    p.setPen(QColor(200, 215, 255));
    p.setFont(pixel_font(QString(), 16, false, true));
    p.drawText(QRect(24, 88, 380, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("by Quorvin"));

    p.setPen(Qt::white);
    p.setFont(pixel_font(QString(), 13, false));
    p.drawText(QRect(24, 122, 378, 78), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("A layered image editor: layers with their own opacity maps, 56 blending modes, "
                              "channel equations, brushes and effects, with the Tidewarp and Loomwarp "
                              "plug-ins for displacement and formula mapping."));

    const QString version = QCoreApplication::applicationVersion();
    // The version line is drawn only when the application has a version set.
    if (!version.isEmpty()) {
        p.setPen(QColor(200, 215, 255));
        p.drawText(QRect(24, 214, 378, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Version ") + version);
    }

    // Light band under the links, so that navy and red text stay legible.
    p.setPen(Qt::NoPen);
    p.setBrush(kBand);
    // The band spans y 256 to 328, covering both links at 266 and 298.
    p.drawRoundedRect(QRect(12, 256, kWidth - 24, 72), 6, 6);
    p.drawRoundedRect(close_rect_, 4, 4);

    p.setPen(QColor(60, 60, 90));
    p.setFont(pixel_font(QString(), 13, true));
    // The labels fill x 24 to 100, ending just before the links start at 104.
    p.drawText(QRect(24, site_rect_.y(), kLinkX - 28, site_rect_.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Web site:"));
    p.drawText(QRect(24, mail_rect_.y(), kLinkX - 28, mail_rect_.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("E-mail:"));

    p.setFont(link_font());
    p.setPen(colour_of(Part::SiteLink));
    p.drawText(site_rect_, Qt::AlignLeft | Qt::AlignVCenter, site_text_);
    p.setPen(colour_of(Part::MailLink));
    p.drawText(mail_rect_, Qt::AlignLeft | Qt::AlignVCenter, mail_text_);

    p.setFont(close_font());
    p.setPen(colour_of(Part::Close));
    p.drawText(close_rect_, Qt::AlignCenter, QStringLiteral("X"));
}

void AboutBox::showEvent(QShowEvent* event) {
    // Reloading picks up link changes made while hidden. Hover, press and drag are reset so
    // nothing from the last showing carries over.
    reload_links();
    hovered_ = Part::None;
    pressed_ = Part::None;
    dragging_ = false;
    unsetCursor();
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        // Centred on the screen's available area, which leaves out panels and task bars.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    QWidget::showEvent(event);
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const Part part = part_at(pos);
    // Close acts on the press itself, whatever the button.
    if (part == Part::Close) {
        hide();
        return;
    }
    pressed_ = part;
    if (part == Part::None && event->button() == Qt::LeftButton && drag_rect().contains(pos)) {
        // The band acts as a title bar: the platform moves the window where it can, we do otherwise.
        if (QWindow* window = windowHandle(); window && window->startSystemMove()) return;
        dragging_ = true;
        // The offset keeps the grab point under the cursor while moving.
        drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void AboutBox::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        if (event->buttons() & Qt::LeftButton) {
            move(event->globalPosition().toPoint() - drag_offset_);
            return;
        }
        // If the button was released without a release event reaching here, the drag ends on the
        // next move.
        dragging_ = false;
    }
    set_hovered(part_at(event->position().toPoint()));
}

void AboutBox::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragging_ = false;
    const Part pressed = pressed_;
    pressed_ = Part::None;
    // A press that started a drag records Part::None, so releasing it opens nothing.
    if (event->button() != Qt::LeftButton || pressed == Part::None) return;
    // Moving off the pressed link before releasing cancels the click.
    if (part_at(event->position().toPoint()) != pressed) return;
    if (!open_url) return;
    if (pressed == Part::SiteLink)
        open_url(site_url_);
    else if (pressed == Part::MailLink)
        open_url(mail_url_);
}

void AboutBox::leaveEvent(QEvent* event) {
    set_hovered(Part::None);
    QWidget::leaveEvent(event);
}

void AboutBox::keyPressEvent(QKeyEvent* event) {
    // Escape hides the window like the close mark; other keys go to the base class.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vlr
