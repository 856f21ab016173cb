#include "velarium/ui/main_form.h"

#include <QApplication>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

TEST(MainForm, OpensWithItsCaptionAndExitCloses) {
    int argc = 1;
    char name[] = "test_ui";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    vlr::TMainForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Velarium V2 by Quorvin");
    QAction* exit = nullptr;
    for (QAction* menu : form.menuBar()->actions())
        if (menu->text() == "&File")
            for (QAction* item : menu->menu()->actions())
                if (item->text() == "Exit") exit = item;
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    EXPECT_FALSE(form.isVisible());
}

} // namespace
