#pragma once
#include <QGuiApplication>

namespace KestBench {

// Fonts and painting need a GUI application: one for the whole run, on the offscreen
// platform unless the caller chose one. Widgets need a QApplication as the kind.
template <class Application> void ensureApplication() {
    static Application* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        return new Application(argc, argv);
    }();
    (void)application;
}

inline void ensureGuiApplication() { ensureApplication<QGuiApplication>(); }

} // namespace KestBench
