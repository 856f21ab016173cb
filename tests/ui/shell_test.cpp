// The main window as a new user meets it: where document windows and dialogs open, help without a
// browser, the title, the status bar, shortcuts, recent files and the panels of the "&Window" menu.
#include "velarium/ui/main_form.h"

#include "plugkit/help_window.h"
#include "velarium/ui/advanced_dialog.h"
#include "velarium/ui/history_panel.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "velarium/ui/recent_files.h"
#include "velarium/ui/tool_panel.h"
#include "velarium/ui/window_placement.h"
#include "velarium/ui/worksurface_control.h"
#include "tests/ui/form_fixture.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace {

using namespace vlr;

// place_new_window is checked as a plain function over a table of cases, with no window involved.
TEST(WindowPlacement, CascadesInsideTheAreaAndFitsThePicture) {
    struct Case {
        const char* what;
        std::optional<PlacedWindow> last;
        int wanted_width, wanted_height;
        PlacedWindow expected;
    };
    // A 600 x 400 area, a 20-pixel title bar, windows of at least 200 x 120.
    const Case cases[] = {
        {"first window: top-left, the picture's size", std::nullopt, 300, 200, {0, 0, 300, 200}},
        {"next one a title bar further", PlacedWindow{0, 0, 300, 200}, 300, 200, {20, 20, 300, 200}},
        {"a big picture: the area's size", PlacedWindow{0, 0, 300, 200}, 5000, 3000, {0, 0, 600, 400}},
        {"a small picture: the minimum", PlacedWindow{40, 40, 300, 200}, 50, 30, {60, 60, 200, 120}},
        {"past the right edge: back to the corner", PlacedWindow{380, 0, 200, 200}, 210, 100, {0, 0, 210, 120}},
        {"past the bottom edge: back to the corner", PlacedWindow{0, 200, 300, 200}, 300, 190, {0, 0, 300, 190}},
        {"just fits at the edge", PlacedWindow{280, 160, 300, 200}, 300, 220, {300, 180, 300, 220}},
        {"a window moved off the area cascades from its corner", PlacedWindow{-50, -80, 300, 200}, 300, 200,
         {20, 20, 300, 200}},
    };
    // Worked cases: after (0, 0) the next window sits at 0 + 20; the 50 x 30 picture is raised to
    // the 200 x 120 minimum at (60, 60); 380 + 20 + 210 = 610 exceeds 600 and 200 + 20 + 190 = 410
    // exceeds 400, so both go back to (0, 0); 280 + 20 + 300 = 600 and 160 + 20 + 220 = 400 fit
    // exactly.
    for (const Case& c : cases) {
        WindowPlacementInput in;
        // The comma operator sets several fields in one statement.
        in.area_width = 600, in.area_height = 400, in.step = 20;
        in.minimum_width = 200, in.minimum_height = 120;
        in.last = c.last;
        in.wanted_width = c.wanted_width, in.wanted_height = c.wanted_height;
        const PlacedWindow got = place_new_window(in);
        // On failure the message names the case and prints the window that was actually placed.
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
    // An area smaller than the minimum: the window is the area.
    WindowPlacementInput tiny;
    // The 150 x 90 area wins over both the 200 x 120 minimum and the 400 x 400 wish.
    tiny.area_width = 150, tiny.area_height = 90, tiny.minimum_width = 200, tiny.minimum_height = 120;
    tiny.wanted_width = 400, tiny.wanted_height = 400;
    EXPECT_EQ(place_new_window(tiny), (PlacedWindow{0, 0, 150, 90}));
}

// add_recent_file returns a new list from the old list and the added path.
TEST(RecentFiles, MostRecentFirstWithoutDuplicatesAndAtMostTen) {
    struct Case {
        QStringList list;
        QString added;
        QStringList expected;
    };
    // Ten paths from /p/0.png to /p/9.png; ten_after is the expected list after adding a new path,
    // which goes to the front while /p/9.png, the last and oldest, drops out.
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << QString("/p/%1.png").arg(i);
    QStringList ten_after = ten;
    ten_after.prepend("/p/new.vlr");
    ten_after.removeLast();
    // Adding a path already present moves it to the front without a copy; adding the front one
    // changes nothing; adding /p/9.png to the full list keeps ten entries.
    const Case cases[] = {
        {{}, "/a.png", {"/a.png"}},
        {{"/a.png", "/b.vlr"}, "/c.jpg", {"/c.jpg", "/a.png", "/b.vlr"}},
        {{"/a.png", "/b.vlr", "/c.jpg"}, "/c.jpg", {"/c.jpg", "/a.png", "/b.vlr"}},  // moved up, not doubled
        {{"/a.png", "/b.vlr"}, "/a.png", {"/a.png", "/b.vlr"}},
        {ten, "/p/new.vlr", ten_after},  // the oldest drops out
        {ten, "/p/9.png", QStringList{"/p/9.png"} + ten.mid(0, 9)},
    };
    // The added path is streamed on failure to name the case.
    for (const Case& c : cases) EXPECT_EQ(add_recent_file(c.list, c.added), c.expected) << c.added.toStdString();
    // existing_recent_files keeps the paths the predicate accepts, in their order; here only
    // "/gone" is rejected.
    EXPECT_EQ(existing_recent_files({"/a", "/gone", "/b"}, [](const QString& p) { return p != "/gone"; }),
              (QStringList{"/a", "/b"}));
}

class ShellTest : public test::FormTest {
protected:
    const MainActions& menu() { return form->menu_actions(); }

    // Fills the new-surface dialog, clicks OK and returns the document that is then active.
    TMDIChild* new_surface(const char* w, const char* h) {
        menu().new_document->trigger();
        form->new_surface_dialog()->width_edit()->setText(w);
        form->new_surface_dialog()->height_edit()->setText(h);
        QTest::mouseClick(form->new_surface_dialog()->ok_button(), Qt::LeftButton);
        return form->active_child();
    }
    // Saves a green picture of the given size into the fixture's directory and returns its path; a
    // failed save is reported but the test goes on.
    std::string picture(const char* name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        EXPECT_TRUE(image.save(dir.filePath(name)));
        return path(name);
    }
};

TEST_F(ShellTest, NewWindowsLieInsideTheWorkArea) {
    open_form();
    // Events are processed after the resize so the MDI viewport has its size before its rectangle
    // is read.
    form->resize(1000, 700);
    QCoreApplication::processEvents();
    const QRect area = form->mdi_area()->viewport()->rect();
    ASSERT_GT(area.width(), 300);
    form->CreateMDIChild(picture("small.png", 120, 90), -1, -1);
    form->CreateMDIChild(picture("big.png", 3000, 2000), -1, -1);
    new_surface("400", "300");
    const auto windows = form->mdi_area()->subWindowList(QMdiArea::CreationOrder);
    // Two pictures and one new surface give three windows, in creation order.
    ASSERT_EQ(windows.size(), 3);
    // Each window's geometry must lie wholly inside the viewport.
    for (QMdiSubWindow* w : windows)
        EXPECT_TRUE(area.contains(w->geometry())) << w->windowTitle().toStdString() << " at " << w->x() << ","
                                                  << w->y() << " " << w->width() << "x" << w->height();
    // The first in the corner and no bigger than its picture needs; the big picture fills the area
    // (so it starts again in the corner); the next one a title bar lower and further right.
    EXPECT_EQ(windows[0]->pos(), QPoint(0, 0));
    // The 120 x 90 picture's window stays under 400 pixels wide.
    EXPECT_LT(windows[0]->width(), 400);
    // The 3000 x 2000 picture is cut to the whole area.
    EXPECT_EQ(windows[1]->geometry(), area);
    EXPECT_GT(windows[2]->x(), 0);
    // The third window sits on the diagonal, x equal to y, after the big window brought the
    // cascade back to the corner.
    EXPECT_EQ(windows[2]->pos(), QPoint(windows[2]->x(), windows[2]->x()));
}

TEST_F(ShellTest, DialogsOpenCentredOverTheMainWindowAndAdvancedCloses) {
    open_form();
    form->setGeometry(60, 40, 700, 520);  // inside the offscreen screen (800 x 600)
    QCoreApplication::processEvents();
    // near_centre accepts a Manhattan distance of up to 4 pixels between the two frame centres.
    const QPoint centre = form->frameGeometry().center();
    auto near_centre = [&](QWidget* w) { return (w->frameGeometry().center() - centre).manhattanLength() <= 4; };
    menu().new_document->trigger();
    EXPECT_TRUE(near_centre(form->new_surface_dialog()))
        << form->new_surface_dialog()->x() << "," << form->new_surface_dialog()->y();
    form->new_surface_dialog()->close();

    AdvancedDialog* advanced = form->advanced_dialog();
    menu().advanced->trigger();
    ASSERT_TRUE(advanced->isVisible());
    EXPECT_TRUE(near_centre(advanced)) << advanced->x() << "," << advanced->y() << " " << advanced->width() << "x"
                                       << advanced->height();
    // Escape hides the dialog; the next trigger shows it again, and its close button hides it too.
    QTest::keyClick(advanced, Qt::Key_Escape);
    EXPECT_FALSE(advanced->isVisible());
    menu().advanced->trigger();
    ASSERT_TRUE(advanced->isVisible());
    QTest::mouseClick(advanced->close_button(), Qt::LeftButton);
    EXPECT_FALSE(advanced->isVisible());
}

TEST_F(ShellTest, FormulaErrorsNameTheirField) {
    open_form();
    new_surface("16", "8");
    AdvancedDialog* advanced = form->advanced_dialog();
    // An expression error in field 2 is reported with the prefix "B".
    advanced->field(2)->setText("c+");
    QTest::mouseClick(advanced->apply_button(), Qt::LeftButton);
    ASSERT_EQ(answers.errors.size(), 1u);
    // rfind with start position 0 is a starts-with check.
    EXPECT_EQ(answers.errors[0].rfind("B: Error parsing expression", 0), 0u) << answers.errors[0];
    advanced->field(2)->setText("c");
    // (x-x)/(x-x) is 0 / 0; its error names field 3 with the Greek alpha.
    advanced->field(3)->setText("(x-x)/(x-x)");
    QTest::mouseClick(advanced->apply_button(), Qt::LeftButton);
    ASSERT_EQ(answers.errors.size(), 2u);
    EXPECT_EQ(answers.errors[1], "\u03B1: Invalid floating point operation");

    // "Update" with a green equation that does not compile: the default is kept and the field named.
    LayerControl* lc = form->layer_control();
    // A bad green equation gives a warning rather than an error, and the layer keeps "b".
    lc->equations[1]->setText("b+");
    QTest::mouseClick(lc->update_button, Qt::LeftButton);
    ASSERT_EQ(answers.warnings.size(), 1u);
    EXPECT_EQ(answers.warnings[0].rfind("G: Error parsing expression", 0), 0u) << answers.warnings[0];
    EXPECT_EQ(doc().layers[0].equation_g.expression(), "b");
    // A redraw whose equations fail names the failing one.
    doc().layers[0].blend_mode = BlendMode::UserDefined;
    doc().layers[0].equation_b.set_expression("c/(x-x)");
    EXPECT_FALSE(form->refresh());
    ASSERT_EQ(answers.errors.size(), 3u);
    EXPECT_EQ(answers.errors[2].rfind("B: ", 0), 0u) << answers.errors[2];
}

TEST_F(ShellTest, TheStatusBarForgetsTheLastDocument) {
    open_form();
    new_surface("40", "30");
    // Both panels are filled; closing the last document empties panel 1 and resets panel 0 to the
    // program's name.
    form->show_read_out("X: 12  Y: 7");
    form->show_status("Selection tools");
    menu().close->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->active_child(), nullptr);
    EXPECT_EQ(form->status_panel(1)->text(), "");
    EXPECT_EQ(form->status_panel(0)->text(), "Velarium V2");
}

TEST_F(ShellTest, TheTitleNamesTheActiveDocument) {
    open_form();
    // Without a document the title is the program's name alone.
    EXPECT_EQ(form->windowTitle(), "Velarium V2 by Quorvin");
    new_surface("40", "30");
    // With a document the title is its name, an em dash and the program's name.
    EXPECT_EQ(form->windowTitle(), "NoName_VLR1 \u2014 Velarium V2 by Quorvin");
    form->CreateMDIChild(picture("photo.png", 20, 10), -1, -1);
    EXPECT_EQ(form->windowTitle(), "photo.png \u2014 Velarium V2 by Quorvin");
    form->active_child()->set_modified(true);
    // A modified document gets an asterisk after its name; "Save As" drops it and shows the new
    // file name.
    EXPECT_EQ(form->windowTitle(), "photo.png* \u2014 Velarium V2 by Quorvin");
    answers.save_name = path("saved.vlr");
    menu().save_as->trigger();
    EXPECT_EQ(form->windowTitle(), "saved.vlr \u2014 Velarium V2 by Quorvin");
    // The other document, when it is activated again.
    form->mdi_area()->activatePreviousSubWindow();
    EXPECT_EQ(form->windowTitle(), "NoName_VLR1 \u2014 Velarium V2 by Quorvin");
    // Any save prompt while closing is answered "Discard", so every window closes.
    answers.save = SaveAnswer::Discard;
    for (QMdiSubWindow* w : form->mdi_area()->subWindowList()) w->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->windowTitle(), "Velarium V2 by Quorvin");
}

TEST_F(ShellTest, Shortcuts) {
    open_form();
    EXPECT_EQ(menu().close->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(menu().exit->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(menu().save_as->shortcut(), QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(menu().save->shortcut(), QKeySequence("Ctrl+S"));
    // Ctrl+W closes the active document; the document window's own menu does not claim it too (two
    // owners of one key make Qt run neither).
    new_surface("40", "30");
    QMdiSubWindow fresh;  // what a document window's own menu would hold
    // Records whether a plain sub-window's own menu holds Ctrl+W on this platform; only a note is
    // printed when it does not.
    bool claimed_by_default = false;
    for (QAction* item : fresh.systemMenu()->actions())
        claimed_by_default = claimed_by_default || item->shortcuts().contains(QKeySequence("Ctrl+W"));
    for (QAction* item : form->mdi_area()->activeSubWindow()->systemMenu()->actions())
        EXPECT_FALSE(item->shortcuts().contains(QKeySequence("Ctrl+W"))) << item->text().toStdString();
    if (!claimed_by_default) std::cout << "note: this platform's window menu has no Ctrl+W\n";
    // The form is activated so the key press reaches its shortcut.
    form->activateWindow();
    QTest::keyClick(form.get(), Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->active_child(), nullptr);
}

TEST_F(ShellTest, RecentFilesKeepWhatWasOpenedAndSaved) {
    open_form();
    const std::string a = picture("a.png", 8, 8), b = picture("b.png", 8, 8);
    form->CreateMDIChild(a, -1, -1);
    form->CreateMDIChild(b, -1, -1);
    new_surface("10", "10");  // a new surface is no file
    answers.save_name = path("work.vlr");
    // "Save" on the new surface takes its name from the fixture's answers; the list runs newest
    // first: work.vlr, b.png, a.png.
    menu().save->trigger();
    const QStringList expected{QString::fromStdString(path("work.vlr")), QString::fromStdString(b),
                               QString::fromStdString(a)};
    EXPECT_EQ(form->recent_files(), expected);
    // Kept in the settings file given, not the user's.
    EXPECT_EQ(read_recent_files(QSettings(dir.filePath("settings.ini"), QSettings::IniFormat)), expected);

    // The menu drops files that are gone; its items open their file.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(b)));
    // Emitting aboutToShow runs the menu's rebuild, which drops the removed b.png from both the
    // menu and recent_files.
    emit menu().recent->aboutToShow();
    // Collects the file items only, leaving out separators and the clear item.
    QList<QAction*> items;
    for (QAction* item : menu().recent->actions())
        if (!item->isSeparator() && item != menu().clear_recent) items << item;
    ASSERT_EQ(items.size(), 2);
    // a.png is second because work.vlr stays first.
    EXPECT_TRUE(items[1]->text().endsWith("a.png"));
    EXPECT_EQ(form->recent_files().size(), 2);
    const int open = int(form->mdi_area()->subWindowList().size());
    // Triggering the item opens one more window and moves a.png to the front.
    items[1]->trigger();
    EXPECT_EQ(form->mdi_area()->subWindowList().size(), open + 1);
    EXPECT_EQ(form->recent_files().front(), QString::fromStdString(a));

    menu().clear_recent->trigger();
    // The clear item empties the list.
    EXPECT_TRUE(form->recent_files().isEmpty());
}

TEST_F(ShellTest, PanelsMenuTogglesEveryGroup) {
    open_form();
    const std::pair<QAction*, QWidget*> items[] = {
        {menu().layer_control, form->layer_control()},
        {menu().worksurface_control, form->worksurface_control()},
        {menu().tools, form->tool_panel()},
        {menu().history, form->history_panel()},
    };
    // Each toggle hides only its own panel; the second trigger shows it again, so every round
    // starts with all four panels visible.
    for (const auto& [item, group] : items) {
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isChecked());
        item->trigger();
        EXPECT_FALSE(group->isVisible()) << item->text().toStdString();
        for (const auto& [other_item, other] : items) {
            if (other != group) {
                EXPECT_TRUE(other->isVisible()) << other_item->text().toStdString();
            }
        }
        item->trigger();
        EXPECT_TRUE(group->isVisible());
    }
}

TEST_F(ShellTest, HelpOpensInItsOwnWindow) {
    open_form();
    menu().help->trigger();  // no page beside the program: said, nothing shown
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_FALSE(form->help_window()->isVisible());
    { std::ofstream(path("velarium_help.html")) << "<html><head><title>Velarium help</title></head><body>"
                                                   "<a href=\"https://velarium.example.org/\">site</a></body></html>"; }
    menu().help->trigger();
    EXPECT_TRUE(form->help_window()->isVisible());
    // The page is shown in the help window's own browser, and no URL went to the desktop.
    EXPECT_TRUE(form->help_window()->browser()->toPlainText().contains("site"));
    EXPECT_TRUE(answers.urls.empty());  // no browser needed
    // Web links still go to the desktop.
    form->help_window()->follow_link(QUrl("https://velarium.example.org/"));
    ASSERT_EQ(answers.urls.size(), 1u);
    EXPECT_EQ(answers.urls[0], "https://velarium.example.org/");
    // Following the web link adds no error; the count is still the one from the first trigger.
    EXPECT_EQ(answers.errors.size(), 1u);
}

} // namespace
