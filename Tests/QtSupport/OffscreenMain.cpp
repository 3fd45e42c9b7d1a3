// The main of the widget test programs: one QApplication on the offscreen
// platform, so that windows are made, sized and painted without a display,
// in a home of its own (KestTest::ProgramHome): the windows' frames and every
// store stay out of the running user's files.
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    // The window tests' wrapper names a real display's platform; the rest never touch one.
    const char* platform = std::getenv("KEST_QPA_PLATFORM");
    ::setenv("QT_QPA_PLATFORM", platform ? platform : "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    KestTest::ProgramHome home;
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
