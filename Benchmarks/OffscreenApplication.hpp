#pragma once
#include <QGuiApplication>

namespace KestBench {

// Fonts and painting need a GUI application: one for the whole run, on the offscreen
// platform unless the caller chose one.
inline void ensureGuiApplication() {
    static QGuiApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
}

} // namespace KestBench
