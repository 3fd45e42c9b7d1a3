#pragma once
// The label measurers the menu benches compare: the application's font measurer and the
// tests' fixed-width one.
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include "../Tests/Support/FakeTextMeasurer.hpp"

#include <QGuiApplication>

#include <memory>

namespace KestBench {

inline std::shared_ptr<const KestCore::MenuKit::MenuTextMeasuring> menuMeasurer(bool qt) {
    if (!qt) return std::make_shared<KestTest::FakeTextMeasurer>();
    // Fonts need a GUI application; one for the whole run, on the offscreen platform.
    static QGuiApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)application;
    return std::make_shared<Kestrand::MenuFontMeasurer>();
}

} // namespace KestBench
