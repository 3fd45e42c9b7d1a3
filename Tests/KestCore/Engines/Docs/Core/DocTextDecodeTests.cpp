// test-label: doccore
#include "KestCore/Engines/Docs/Books/DocMIME.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

TEST(DocFilesDecode, FallsThroughInOrder) {
    struct Case {
        std::string bytes, text;
    };
    // The order is a byte order mark, then UTF-8, then Korean, then Latin-1. The second case needs
    // an explicit length because its UTF-16 text holds a zero byte. The bytes 8C 63 lie outside
    // plain EUC-KR, so reading them needs the wider Korean code page.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBFhi\xFF", "hi\xEF\xBF\xBD"}, // after a mark, never Korean
        {std::string("\xFE\xFF\0A", 4), "A"},
        {"한글", "한글"},
        {"\xC7\xD1\xB1\xDB \x8C\x63", "한글 똠"},
        {"caf\xE9 \x80", "caf\xC3\xA9 \xC2\x80"}, // neither UTF-8 nor Korean: Latin-1
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DocFiles::decode(c.bytes), c.text) << c.text;
}

TEST(DocMIMEEncoding, NamesCharsets) {
    EXPECT_EQ(DocMIME::encoding("KS_C_5601-1987"), std::string(DocFiles::koreanCharset));
    EXPECT_EQ(DocMIME::encoding(" \"korean\" "), std::string(DocFiles::koreanCharset));
    // These two check just that a charset was recognised, whichever value stands for it.
    EXPECT_TRUE(DocMIME::encoding("\"UTF-8\""));
    EXPECT_TRUE(DocMIME::encoding("iso-2022-jp"));
    EXPECT_FALSE(DocMIME::encoding(std::nullopt));
    EXPECT_FALSE(DocMIME::encoding("  "));
    EXPECT_FALSE(DocMIME::encoding("x-unknown-set"));
    EXPECT_EQ(DocMIME::decodeText("\xC7\xD1", "ks_c_5601-1987"), "한");
    EXPECT_EQ(DocMIME::decodeText("\xC7\xD1", "utf-8"), "한"); // rejected by UTF-8, fallback reads Korean
    // An unknown charset name is no error: the bytes go through the general decoding instead.
    EXPECT_EQ(DocMIME::decodeText("abc", "x-unknown-set"), "abc");
}
