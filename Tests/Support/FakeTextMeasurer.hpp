#pragma once
// A measurer with fixed advances, so label tests can be worked out by hand: half an em for
// an ASCII character, a whole em for anything else (Hangul, kana, "…").
#include "KestCore/MenuKit/Geometry/MenuTextMeasuring.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cmath>

namespace KestTest {

class FakeTextMeasurer final : public KestCore::MenuKit::MenuTextMeasuring {
public:
    double width(std::string_view text, double size) const override {
        double ems = 0;
        for (std::size_t pos = 0; pos < text.size();) {
            const auto [scalar, length] = KestCore::Unicode::scalarAt(text, pos);
            pos += length;
            ems += scalar < 0x80 ? 0.5 : 1.0;
        }
        return ems * size;
    }
    double lineHeight(double size) const override { return std::ceil(1.22 * size); }
};

} // namespace KestTest
