/*
 * Exercises the About box through Qt's test helpers. Each test gets an application (created only
 * if none exists yet), settings redirected into a temporary folder, and a shown box whose
 * `open_url` hook appends to `opened` instead of opening anything. The tests check the window's
 * size, flags and centring, and the red hover colour, which they measure by counting red pixels in
 * a grab of the box. They also cover clicks on the two links, hiding by the close mark or Escape,
 * moving the window by dragging its middle band, and links taken from the stored settings.
 */
#include "velarium/ui/about_box.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vlr::AboutBox;
using Part = vlr::AboutBox::Part;

// QApplication keeps references to argc and argv for as long as it lives, so these sit at
// namespace scope rather than on the stack of SetUp.
int g_argc = 1;
char g_name[] = "test_ui";
char* g_argv[] = {g_name, nullptr};

class AboutBoxTest : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;  // only when no application exists yet
    QTemporaryDir settings_dir;
    std::unique_ptr<AboutBox> box;
    std::vector<QUrl> opened;

    void SetUp() override {
        if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
        // Both scopes point into the temporary folder before the box is built, so the box sees
        // only what a test stores there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings_dir.filePath("system"));
        box = std::make_unique<AboutBox>();
        // Recording the URL lets the tests check which address a click produced without starting a
        // browser or mail program.
        box->open_url = [this](const QUrl& url) { opened.push_back(url); };
        box->show();
        // Hover, pixel and drag checks need a mapped window; the assertion stops the test rather
        // than probing an unexposed one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    }
    void TearDown() override {
        // The box goes first so that no widget outlives the application it was created under.
        box.reset();
        app.reset();
    }
    // Red pixels drawn inside `area`.
    int red_pixels(const QRect& area) {
        // A grab is taken at the device pixel ratio, so the image can be larger than the widget.
        // For example, a 426-wide box on a 2x screen grabs 852 pixels, `scale` is 2, and an area
        // spanning x 10..20 is sampled at 20..40.
        const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double scale = image.width() / double(box->width());
        int n = 0;
        for (int y = int(area.top() * scale); y <= int(area.bottom() * scale); ++y)
            for (int x = int(area.left() * scale); x <= int(area.right() * scale); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The thresholds count clearly red pixels only; the navy (0,0,128) of an idle link
                // fails the blue test.
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++n;
            }
        return n;
    }
};

TEST_F(AboutBoxTest, IsAFixedBorderlessTopWindowCentredOnTheScreen) {
    EXPECT_EQ(box->windowTitle(), "About");
    EXPECT_EQ(box->size(), QSize(426, 338));
    EXPECT_EQ(box->minimumSize(), QSize(426, 338));
    EXPECT_EQ(box->maximumSize(), QSize(426, 338));
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box->isWindow());
    const QRect area = box->screen()->availableGeometry();
    // One pixel of slack is allowed, since halving an odd difference between window and screen
    // sizes has to round.
    EXPECT_LE(std::abs(box->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(box->geometry().center().y() - area.center().y()), 1);
    EXPECT_EQ(box->site_text(), "https://velarium.example.org/");
    EXPECT_EQ(box->mail_text(), "quorvin@velarium.example.org");
    // The links and the close mark lie inside the box and apart from the dragging band.
    for (const QRect& r : {box->site_link_rect(), box->mail_link_rect(), box->close_rect()}) {
        EXPECT_TRUE(box->rect().contains(r)) << r.x() << "," << r.y();
        EXPECT_FALSE(AboutBox::drag_rect().intersects(r)) << r.x() << "," << r.y();
    }
}

TEST_F(AboutBoxTest, PartsUnderTheMouseTurnRedWithTheHandCursor) {
    const QRect site = box->site_link_rect();
    // Unhovered links are navy, so none of the site link's pixels count as red.
    EXPECT_EQ(box->colour_of(Part::SiteLink), QColor(0, 0, 128));
    EXPECT_EQ(red_pixels(site), 0);

    QTest::mouseMove(box.get(), site.center());
    EXPECT_EQ(box->hovered(), Part::SiteLink);
    EXPECT_EQ(box->colour_of(Part::SiteLink), QColor(255, 0, 0));
    EXPECT_EQ(box->colour_of(Part::MailLink), QColor(0, 0, 128));
    EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_GT(red_pixels(site), 0);
    EXPECT_EQ(red_pixels(box->mail_link_rect()), 0);

    QTest::mouseMove(box.get(), box->close_rect().center());
    EXPECT_EQ(box->hovered(), Part::Close);
    EXPECT_EQ(box->colour_of(Part::SiteLink), QColor(0, 0, 128));
    EXPECT_GT(red_pixels(box->close_rect()), 0);
    EXPECT_EQ(red_pixels(site), 0);

    // This point is inside the dragging band and on no part, so hovering ends and the arrow cursor
    // returns.
    QTest::mouseMove(box.get(), QPoint(200, 150));
    EXPECT_EQ(box->hovered(), Part::None);
    EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(AboutBoxTest, ClickingALinkOpensItsAddress) {
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, box->site_link_rect().center());
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, box->mail_link_rect().center());
    const QRect site = box->site_link_rect();
    // Four pixels right of the link's rectangle is a miss and opens nothing.
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, QPoint(site.right() + 4, site.center().y()));  // beside
    // A press on one link followed by a release on the other opens neither, and a right click
    // opens nothing either; only the first two clicks count.
    QTest::mousePress(box.get(), Qt::LeftButton, {}, site.center());  // pressed on one link, released on the other
    QTest::mouseRelease(box.get(), Qt::LeftButton, {}, box->mail_link_rect().center());
    QTest::mouseClick(box.get(), Qt::RightButton, {}, box->site_link_rect().center());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl("https://velarium.example.org/"));
    EXPECT_EQ(opened[1], QUrl("mailto:quorvin@velarium.example.org"));
    EXPECT_TRUE(box->isVisible());
}

TEST_F(AboutBoxTest, PressingXOrEscapeHides) {
    // The close mark reacts to the press, with any button, so the box is already hidden before the
    // release, and that release opens nothing.
    QTest::mousePress(box.get(), Qt::RightButton, {}, box->close_rect().center());
    EXPECT_FALSE(box->isVisible());
    QTest::mouseRelease(box.get(), Qt::RightButton, {}, box->close_rect().center());
    EXPECT_TRUE(opened.empty());

    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
}

TEST_F(AboutBoxTest, DraggingTheMiddleBandMovesTheWindow) {
    const QPoint start = box->pos();
    // The window moves by exactly the mouse's travel, (50, 20), from the press point in the band.
    QTest::mousePress(box.get(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(box.get(), QPoint(250, 170));
    QTest::mouseRelease(box.get(), Qt::LeftButton, {}, QPoint(250, 170));
    EXPECT_EQ(box->pos(), start + QPoint(50, 20));

    // Outside the band (the title area above it) the window stays where it is.
    const QPoint moved = box->pos();
    // A press at y 40 is in the title area, above the band.
    QTest::mousePress(box.get(), Qt::LeftButton, {}, QPoint(200, 40));
    QTest::mouseMove(box.get(), QPoint(260, 60));
    QTest::mouseRelease(box.get(), Qt::LeftButton, {}, QPoint(260, 60));
    EXPECT_EQ(box->pos(), moved);
}

TEST_F(AboutBoxTest, LinksFollowTheSettings) {
    {
        // The scope ends the QSettings object, so the values are written before the box reads
        // them.
        QSettings settings("Quorvin", "Velarium");
        settings.setValue("links/website", "https://other.example.com/page");
        // This value fails the mail check, so `mail_text` keeps the default while the stored
        // website is taken.
        settings.setValue("links/email", "javascript:alert(1)");
    }
    // The new links are looked for only after the box has been hidden and shown again.
    box->hide();
    box->show();
    EXPECT_EQ(box->site_text(), "https://other.example.com/page");
    EXPECT_EQ(box->mail_text(), "quorvin@velarium.example.org");
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, box->site_link_rect().center());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://other.example.com/page"));
}

} // namespace
