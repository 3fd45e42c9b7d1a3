/*
 * Words a byte count by letting ByteCount pick the number and unit, then formatting that unit's
 * entry in the current language with the number as its argument.
 */
#include "KestCore/Texts/ByteCountText.hpp"

#include "KestCore/Platform/Text/ByteCount.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

std::string byteCountText(std::int64_t bytes) {
    using ByteCount::Unit;
    const ByteCount::Parts parts = ByteCount::parts(bytes);
    const char* key = "bytes.other";
    switch (parts.unit) {
    // A single byte has its own entry, so languages can word the singular differently.
    case Unit::byte: key = "bytes.one"; break;
    case Unit::bytes: key = "bytes.other"; break;
    case Unit::kilo: key = "bytes.kilo"; break;
    case Unit::mega: key = "bytes.mega"; break;
    case Unit::giga: key = "bytes.giga"; break;
    case Unit::tera: key = "bytes.tera"; break;
    }
    return L10n::t(key, parts.number);
}

} // namespace KestCore
