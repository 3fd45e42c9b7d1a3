#include "KestCore/MenuKit/Model/MenuTheme.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <mutex>
#include <unordered_map>

namespace KestCore::MenuKit {

namespace {

// Emptied, not trimmed, when it grows past this: a handful of accents is the normal case.
constexpr std::size_t cacheLimit = 32;

struct AccentCache {
    std::mutex lock;
    std::unordered_map<std::string, MenuTheme::Accent> paints;
};

AccentCache& accentCache() {
    static AccentCache cache;
    return cache;
}

MenuTheme::Accent computePaint(const MenuColor& s) {
    MenuColor body = s;
    double lighten = 0.12;
    MenuColor ink = MenuColor::bytes(20, 22, 28);
    if (s.luminance() <= 0.27) {
        // A dark accent is pressed darker still, so white ink stays readable on it.
        for (int step = 0; step < 14 && body.luminance() > 0.135; ++step) body = body.blended(0.05, menuBlack);
        lighten = 0.15;
        ink = menuWhite;
    }
    return {body.blended(lighten, menuWhite), body, ink, s};
}

} // namespace

std::string MenuTheme::accentKey(const MenuColor& accent) {
    // Written through to_chars, which knows no locale, so a decimal comma never gets in.
    return Numbers::fixedDigits(accent.r, 3) + "|" + Numbers::fixedDigits(accent.g, 3) + "|" +
           Numbers::fixedDigits(accent.b, 3);
}

MenuTheme::Accent MenuTheme::accentPaint(const MenuColor& accent) {
    const std::string key = accentKey(accent);
    AccentCache& cache = accentCache();
    // Held across the computation too: two threads asking for one new accent compute it once.
    std::lock_guard hold(cache.lock);
    if (auto found = cache.paints.find(key); found != cache.paints.end()) return found->second;
    Accent paint = computePaint(accent);
    if (cache.paints.size() > cacheLimit) cache.paints.clear();
    cache.paints.emplace(key, paint);
    return paint;
}

std::size_t MenuTheme::cachedAccents() {
    AccentCache& cache = accentCache();
    std::lock_guard hold(cache.lock);
    return cache.paints.size();
}

} // namespace KestCore::MenuKit
