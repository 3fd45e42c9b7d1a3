// test-label: one-look
// Symbols come from the application's icon font: an emoji draws as a box on a desktop without
// an emoji font, which Debian does not install by default.
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Pictographs and emoji: the Miscellaneous Symbols and Pictographs block up to the Symbols and
// Pictographs Extended-A block, and the variation selector that asks for emoji presentation.
bool emoji(char32_t scalar) { return (scalar >= 0x1F300 && scalar <= 0x1FAFF) || scalar == 0xFE0F; }

} // namespace

TEST(NoEmojiSymbols, NoInterfaceTextOrSourceDrawsAnEmoji) {
    std::vector<std::string> found;
    for (const char* folder : {"Sources/Kestrand", "Resources/Texts"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KEST_SOURCE_DIR) / folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream whole;
            whole << in.rdbuf();
            const std::string text = whole.str();
            for (std::size_t at = 0; at < text.size();) {
                const auto scalar = KestCore::Unicode::scalarAt(text, at);
                if (emoji(scalar.scalar)) {
                    found.push_back(fs::relative(entry.path(), KEST_SOURCE_DIR).string());
                    break;
                }
                at += std::max<std::size_t>(scalar.length, 1);
            }
        }
    }
    EXPECT_TRUE(found.empty()) << found.front();
}
