#pragma once
// A main window whose dialogs answer from a script, for the widget tests: the application object, a
// temporary folder for instance markers and the program folder, and what the dialogs were asked.
#include "tests/ui/fake_prompts.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vlr::test {

inline int g_argc = 1;
inline char g_app_name[] = "test_ui";
inline char* g_argv[] = {g_app_name, nullptr};

class FormTest : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    Answers answers;
    std::unique_ptr<TMainForm> form;

    void SetUp() override {
        if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        form.reset();
        app.reset();
    }

    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }

    // A main window with the given command line, answering from `a` (the fixture's answers by default).
    std::unique_ptr<TMainForm> make_form(std::vector<std::string> arguments = {}, Answers* a = nullptr) {
        MainFormSetup setup;
        setup.arguments = std::move(arguments);
        setup.prompts = std::make_unique<FakePrompts>(a ? a : &answers);
        setup.instance_folder = dir.filePath("instances");
        setup.program_folder = dir.path().toStdString();
        setup.settings_file = dir.filePath("settings.ini");  // never the user's own settings
        setup.data_folder = dir.filePath("data").toStdString();  // nor the user's plug-ins and library
        return std::make_unique<TMainForm>(std::move(setup));
    }
    // Builds the fixture's main window and shows it.
    void open_form(std::vector<std::string> arguments = {}) {
        form = make_form(std::move(arguments));
        form->show();
        QCoreApplication::processEvents();
    }
    // The document of the active window.
    Document& doc() { return form->active_child()->document(); }
};

} // namespace vlr::test
