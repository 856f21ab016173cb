// The main of the widget test programs. They run on the offscreen platform unless the caller chose
// another, so a program started by hand behaves as it does under ctest. The variable must be set
// before the first QApplication exists; the tests make theirs later, in their fixtures.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);  // 0: a value already set is kept
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
