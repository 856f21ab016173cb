// The preview window: its measuring rectangle and caption read-out.
#include "velarium/ui/preview_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// QApplication keeps a reference to argc and the argv pointers for its whole life, so both live at
// namespace scope and outlast every test's application; argv ends with a null pointer.
int g_argc = 1;
char g_name[] = "test_ui";
char* g_argv[] = {g_name, nullptr};

class PreviewWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;
    std::unique_ptr<PreviewWindow> window;
    QImage picture{100, 80, QImage::Format_RGB32};

    void SetUp() override {
        // Only one QApplication may exist per process, so an existing instance is reused and app
        // stays empty, which makes the reset in TearDown do nothing in that case.
        if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
        window = std::make_unique<PreviewWindow>();
        picture.fill(Qt::white);
        // The picture is 100 x 80 while the size passed is 60 x 50; the second test checks that
        // the stored image keeps the picture's own 100 x 80.
        window->show_picture(picture, "Map", QSize(60, 50));
    }
    void TearDown() override {
        // The window is destroyed before the application it was created under.
        window.reset();
        app.reset();
    }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
        // The event carries canvas coordinates plus the matching global position, and sendEvent
        // delivers it to the canvas at once, so its handlers have run before the next check.
        QMouseEvent e(type, QPointF(p), window->canvas()->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(window->canvas(), &e);
    }
};

TEST_F(PreviewWindowTest, DragReadsOutTheRectangleInTheCaption) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->base_caption(), "Map");
    EXPECT_FALSE(window->measuring_visible());

    mouse(QEvent::MouseButtonPress, {30, 40}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {10, 5}, Qt::NoButton, Qt::LeftButton);
    // The corners are ordered, smaller first: a press at (30, 40) and a move to (10, 5) read out
    // as X1 10, Y1 5, X2 30, Y2 40.
    EXPECT_EQ(window->windowTitle(), "Map X1: 10 Y1: 5 X2: 30 Y2: 40");
    EXPECT_TRUE(window->measuring_visible());
    // QRect(10, 5, 20, 35) is the top-left (10, 5) with width 30 - 10 = 20 and height 40 - 5 = 35.
    EXPECT_EQ(window->measuring_rect(), QRect(10, 5, 20, 35));
    // Drawn over the image by inverting it, never into it.
    const QImage shown = window->canvas()->grab().toImage();
    // On the white fill the outline pixel at the corner (10, 5) reads black and the inner pixel
    // (20, 20) stays white, while the stored image stays white at the corner.
    EXPECT_EQ(shown.pixelColor(10, 5), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_EQ(window->image().pixelColor(10, 5), QColor(Qt::white));

    mouse(QEvent::MouseButtonRelease, {10, 5}, Qt::LeftButton, Qt::NoButton);
    // Release returns the caption to its base text but keeps the rectangle shown with the same
    // bounds.
    EXPECT_EQ(window->windowTitle(), "Map");
    EXPECT_TRUE(window->measuring_visible());
    EXPECT_EQ(window->measuring_rect(), QRect(10, 5, 20, 35));
    mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {55, 52}, Qt::NoButton, Qt::LeftButton);
    // A move with no button held after a new drag leaves the caption at its base text.
    mouse(QEvent::MouseMove, {55, 52}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(window->windowTitle(), "Map");

    // Escape hides the rectangle and Return shows it again.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->measuring_visible());
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_TRUE(window->measuring_visible());
}

TEST_F(PreviewWindowTest, ShowingTakesTheBaseCaptionClosingClearsTheImage) {
    // A caption set while the window is visible is not a new base.
    window->show_picture(picture, "Other", QSize(60, 50));
    EXPECT_EQ(window->base_caption(), "Map");
    mouse(QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {3, 4}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window->windowTitle(), "Map X1: 1 Y1: 1 X2: 3 Y2: 4");

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->image().isNull());
    // After close, showing again takes "Again" as the new base caption, shows no rectangle and
    // resets its bounds to an empty QRect.
    window->show_picture(picture, "Again", QSize(60, 50));
    EXPECT_EQ(window->base_caption(), "Again");
    EXPECT_FALSE(window->measuring_visible());
    EXPECT_EQ(window->measuring_rect(), QRect(0, 0, 0, 0));
    EXPECT_EQ(window->image().size(), QSize(100, 80));
}

} // namespace
