#pragma once
// The label measurers the menu benches compare: the application's font measurer and the
// tests' fixed-width one.
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include "../Tests/Support/FakeTextMeasurer.hpp"
#include "OffscreenApplication.hpp"

#include <memory>

namespace KestBench {

inline std::shared_ptr<const KestCore::MenuKit::MenuTextMeasuring> menuMeasurer(bool qt) {
    if (!qt) return std::make_shared<KestTest::FakeTextMeasurer>();
    ensureGuiApplication();
    return std::make_shared<Kestrand::MenuFontMeasurer>();
}

} // namespace KestBench
