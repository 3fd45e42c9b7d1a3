// test-label: shell
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Kernel/Library/MenuProfile.hpp"
#include "Kestrand/Kernel/KernelCLIBackend.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace KestCore;
namespace IconTable = Kestrand::IconTable;

namespace {

TEST(IconTableTests, EveryIconTheProgramShipsResolves) {
    EngineCatalog::standard(); // brings the recipe presets in
    std::set<std::string> symbols;
    for (const auto& preset : BuiltInPresets::all()) symbols.insert(preset.icon);
    for (const auto& profile : BuiltInProfiles::all()) symbols.insert(profile.icon);
    // A preset or profile made with no icon of its own shows the default one, which neither
    // built-in list has to contain.
    symbols.insert(Preset{}.icon);
    symbols.insert(MenuProfile{}.icon);
    symbols.insert(Kestrand::KernelCLIBackend::formatPreset(FormatID("png")).icon);
    // Guards the loop below, which would pass without checking much if the lists came back empty.
    ASSERT_GT(symbols.size(), 20u);
    for (const auto& symbol : symbols) EXPECT_TRUE(IconTable::codepoint(symbol)) << "no icon for \"" << symbol << '"';
}

TEST(IconTableTests, LookUpFindsEveryEntryAndNothingElse) {
    std::set<char32_t> inPrivateUseArea;
    for (const auto& icon : IconTable::all()) {
        // Compares addresses, not contents: the search must land on this very entry. If a symbol
        // stood in the table twice, find() could return only one of the two, and the turn of the
        // other would fail here.
        ASSERT_EQ(IconTable::find(icon.symbol), &icon) << icon.symbol << ": the table is out of order or repeats it";
        // The font's glyphs live in the private use area and its supplement.
        EXPECT_TRUE((icon.codepoint >= 0xE000 && icon.codepoint <= 0xF8FF) || icon.codepoint >= 0xF0000) << icon.symbol;
    }
    // Near misses: no text at all, a name broken off at its dot, one that is not there, a real
    // name with more added, and a capital where the case counts.
    for (const char* unknown : {"", "doc.", "zzz", "circle.circle.circle", "Doc"})
        EXPECT_FALSE(IconTable::codepoint(unknown)) << unknown;
}

// Names written in the code are checked by the compiler.
static_assert(IconTable::glyph("circle.circle") == *IconTable::codepoint("circle.circle"));

} // namespace
