/*
 * Picks the unit by size first, then rounds, and moves up when the rounded number no longer fits
 * the unit.
 */
#include "KestCore/Platform/Text/ByteCount.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <array>

namespace KestCore::ByteCount {

Parts parts(std::int64_t bytes) {
    if (bytes < 1000) {
        const std::int64_t count = bytes < 0 ? 0 : bytes;
        return {Numbers::decimal(count), count == 1 ? Unit::byte : Unit::bytes};
    }
    struct Step {
        Unit unit;
        double size;
        int decimals;
    };
    static constexpr std::array<Step, 4> steps{
        {{Unit::kilo, 1e3, 0}, {Unit::mega, 1e6, 1}, {Unit::giga, 1e9, 2}, {Unit::tera, 1e12, 2}}};
    std::size_t at = 0;
    while (at + 1 < steps.size() && double(bytes) >= steps[at + 1].size) ++at;
    for (;; ++at) {
        const Step& step = steps[at];
        // Rounding can carry, so the rounded text is read back and tested: 999,600 gives 1000 in
        // kilo, then 0.9996 rounds to 1 in mega. The last unit takes whatever is left, however
        // large.
        const double rounded = *Numbers::parseDouble(Numbers::fixed(double(bytes) / step.size, step.decimals));
        if (rounded < 1000 || at + 1 == steps.size()) return {Numbers::fixed(rounded, step.decimals), step.unit};
    }
}

} // namespace KestCore::ByteCount
