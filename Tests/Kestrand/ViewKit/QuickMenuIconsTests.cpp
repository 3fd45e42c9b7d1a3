// test-label: quick-rules
#include "KestCore/Desk/QuickMenu.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace KestCore;

TEST(QuickMenuIcons, EverySymbolAnActionCanShowHasAGlyph) {
    // Symbols are gathered from both values of the flag and from all the rules, and a set folds
    // repeats, so far more inputs than 29 can lead to 29 names. A rule that gives a new name needs
    // an input here that reaches it and a higher count below.
    std::set<std::string> symbols{QuickMenu::symbol(Recipe{}, true), QuickMenu::symbol(Recipe{}, false)};
    for (const auto& recipe : Recipe::catalog()) symbols.insert(QuickMenu::symbol(recipe, false));
    // Rules no recipe of the catalogue reaches today.
    for (const char* id : {"svgz", "woff2", "video-hevc", "video-1080", "rotate-left", "rotate-right", "flip-h",
                           "flip-v", "gray", "square", "cutout", "strip-exif", "print-dpi", "unpack",
                           "archive-list", "video-muted", "pdf-range", "pdf-split", "pdf-text", "ocr"}) {
        // A fresh recipe with nothing but its id set, so that no group or extension can decide the
        // symbol.
        Recipe r;
        r.id = id;
        symbols.insert(QuickMenu::symbol(r, false));
    }
    // With the id left at its default, the rules that go by group come into play; the extensions
    // below work the same way.
    for (const char* group : {"영상", "오디오", "압축"}) {
        Recipe r;
        r.group = group;
        symbols.insert(QuickMenu::symbol(r, false));
    }
    for (const char* ext : {"xlsx", "pptx", "srt"}) {
        Recipe r;
        r.ext = ext;
        symbols.insert(QuickMenu::symbol(r, false));
    }
    // Every name the rules give (29 distinct ones) was reached.
    EXPECT_EQ(symbols.size(), 29u);
    for (const auto& symbol : symbols)
        EXPECT_TRUE(Kestrand::IconTable::codepoint(symbol)) << "no glyph for \"" << symbol << '"';
}
