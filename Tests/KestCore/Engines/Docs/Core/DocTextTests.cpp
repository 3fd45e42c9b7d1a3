// test-label: docs
#include "KestCore/Engines/Docs/Core/DocText.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

using Size = std::optional<std::pair<std::int64_t, std::int64_t>>;

// Builds binary data from numbers, so zero bytes and values above 0x7F need no escapes. Each value
// has to fit one byte, since the cast keeps the low eight bits.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (unsigned v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A JPEG segment: marker, big-endian length (which counts itself), payload.
std::string segment(unsigned marker, const std::string& payload) {
    // The length counts its own two bytes but not the marker: a payload of 20 bytes gives 22,
    // written as 00 16. The largest payload that fits is therefore 65,533 bytes.
    const std::size_t length = payload.size() + 2;
    return bytes({0xFF, marker, unsigned(length >> 8), unsigned(length & 0xFF)}) + payload;
}
// A frame header payload: precision, height, width, one component.
std::string frame(unsigned height, unsigned width) {
    // Height comes before width, the reverse of the order in which pixelSize reports them. A
    // height of 480 becomes 01 E0. The payload is 9 bytes, so the whole segment takes 13.
    return bytes({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0});
}
// The start-of-image marker has no length field, so it is not built with segment.
const std::string soi = bytes({0xFF, 0xD8});

} // namespace

TEST(DocTextImageExt, SniffsTheFirstBytes) {
    struct Case {
        const char* name;
        std::string data;
        std::string ext;
    };
    // The explicit length guards the 12-byte shape: four bytes of tag, four of size, four of kind.
    // The kind has to be read too, since other formats share the RIFF tag.
    const std::string riff = std::string("RIFF\1\2\3\4WEBP", 12);
    const std::string prolog = "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n";
    // The svg cases probe a window of 256 bytes. Five bytes of tag and 250 spaces make 255, so the
    // three-byte character is cut after its first byte and the text is refused although the tag is
    // well inside. With 248 spaces the character ends exactly at 256 and the text is accepted.
    const std::vector<Case> cases = {
        {"png", bytes({0x89, 'P', 'N', 'G'}), "png"},
        {"jpg", bytes({0xFF, 0xD8}), "jpg"},
        {"gif", "GIF89a", "gif"},
        {"bmp", "BM", "bmp"},
        {"webp", riff, "webp"},
        {"webp cut to 11 bytes", riff.substr(0, 11), "?"},
        {"riff of another kind", std::string("RIFF\1\2\3\4WAVE", 12), "?"},
        {"tiff little-endian", std::string("II\x2A\0", 4), "tiff"},
        {"tiff big-endian", std::string("MM\0\x2A", 4), "tiff"},
        {"tiff magic cut", std::string("II\x2A", 3), "?"},
        {"svg after a prolog", prolog + "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg"},
        {"svg past byte 256", prolog + std::string(256, ' ') + "<svg/>", "?"},
        {"svg with a character cut at byte 256", "<svg>" + std::string(250, ' ') + "\xED\x95\x9C", "?"},
        {"svg with a character ending at byte 256", "<svg>" + std::string(248, ' ') + "\xED\x95\x9C", "svg"},
        {"upper-case tag", "<SVG/>", "?"},
        {"png wins over a later svg", bytes({0x89, 'P', 'N', 'G'}) + "<svg", "png"},
        {"empty", "", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocText::imageExt(c.data, "?"), c.ext) << c.name;
    // The fallback comes back unchanged, with neither its case nor its dot touched.
    EXPECT_EQ(DocText::imageExt("plain", "Keep.ME"), "Keep.ME");
}

TEST(DocTextPixelSize, ReadsHeaders) {
    struct Case {
        const char* name;
        std::string data;
        Size size;
    };
    // Signature, chunk length and chunk name take 16 bytes, width and height 8, and one more byte
    // follows. 01 2C is 300. The height starts with 0x80, so reading it as a signed 32-bit number
    // would make it negative.
    std::string png = bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}) +
                      bytes({0, 0, 0x01, 0x2C, 0x80, 0, 0, 1, 8});
    // The marker C4 lies among the frame markers C0 to CF but carries Huffman tables, so its
    // payload must not be read as a size.
    const std::string dht = segment(0xC4, std::string(20, '\x10'));
    const std::string app = segment(0xE0, "JFIF" + std::string(10, '\0'));
    // PNG, GIF and JPEG alike need one byte beyond the size fields: 24, 10 and 9 bytes of header
    // are refused. GIF stores little-endian numbers, so 40 01 is 320. The C8 and CC payloads are
    // long enough to pass for frames and would give 49,344 by 49,344 if they were not skipped. A
    // frame segment may be shorter than its stated length, as long as the width and one more byte
    // are there.
    const std::vector<Case> cases = {
        {"png of 25 bytes, width 300, height 2^31 + 1", png, Size{{300, 2147483649}}},
        {"png of 24 bytes", png.substr(0, 24), std::nullopt},
        {"gif", "GIF89a" + bytes({0x40, 0x01, 0xF0, 0x00, 0}), Size{{320, 240}}},
        {"gif of 10 bytes", "GIF89a" + bytes({0x40, 0x01, 0xF0, 0x00}), std::nullopt},
        {"baseline jpeg", soi + app + segment(0xC0, frame(480, 640)), Size{{640, 480}}},
        {"progressive jpeg", soi + segment(0xC2, frame(3, 4)), Size{{4, 3}}},
        {"huffman, arithmetic and reserved segments skipped",
         soi + dht + segment(0xC8, std::string(9, '\xC0')) + segment(0xCC, std::string(9, '\xC0')) +
             segment(0xC1, frame(7, 9)),
         Size{{9, 7}}},
        {"stray bytes between segments", soi + "\0\0\0" + segment(0xC0, frame(5, 6)), Size{{6, 5}}},
        {"frame header with one byte after its width", soi + bytes({0xFF, 0xC0, 0, 11, 8, 0, 3, 0, 4, 1}),
         Size{{4, 3}}},
        {"frame header ending the bytes", soi + bytes({0xFF, 0xC0, 0, 11, 8, 0, 3, 0, 4}), std::nullopt},
        {"jpeg without frame", soi + app + app, std::nullopt},
        {"text", "hello, world, not an image", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DocText::pixelSize(c.data), c.size) << c.name;
}

TEST(DocTextPixelSize, LooksOnlyAtTheFirstMebibyte) {
    const std::string filler = segment(0xE1, std::string(65533, 'x')); // 65,537 bytes
    // Fifteen fillers fit, which brings the head to 983,057 bytes; a sixteenth would overshoot the
    // target.
    std::string head = soi;
    while (head.size() + filler.size() < (1u << 20) - 40) head += filler;
    // The 4 taken off is the marker and length of this segment itself. The remaining payload is
    // 65,475 bytes, which still fits the two-byte length, so the head ends at exactly 1,048,536
    // bytes.
    const std::string pad = segment(0xFE, std::string((1u << 20) - 40 - head.size() - 4, ' '));
    head += pad; // 40 bytes short of one MiB
    // At 13 bytes, this segment fits whole into the 40 bytes left before the mark.
    const std::string sof = segment(0xC0, frame(10, 20));
    EXPECT_EQ(DocText::pixelSize(head + sof), (Size{{20, 10}}));
    // The same frame header pushed just past the mark is not looked for.
    EXPECT_EQ(DocText::pixelSize(head + std::string(31, '\0') + sof), std::nullopt);
}

TEST(DocTextPixelSize, AgreesWithImageMagick) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder folder;
    struct Case {
        const char* file;
        const char* options;
    };
    // The interlace option makes a progressive JPEG, whose frame uses another marker than a
    // baseline one. cut.png is written as a normal PNG first and shortened after reading.
    const std::vector<Case> cases = {
        {"a.png", ""}, {"a.gif", ""}, {"a.jpg", ""}, {"p.jpg", "-interlace JPEG"}, {"cut.png", ""},
    };
    for (const auto& c : cases) {
        const auto path = folder / c.file;
        ASSERT_EQ(KestTest::runShell(std::string("convert -size 37x21 plasma:fractal ") + c.options + " '" +
                                     path.string() + "'")
                      .status,
                  0);
        std::string data = KestTest::readText(path);
        // 40 bytes are more than the 25 that the PNG header needs, so size and type must still be
        // found without the image data.
        if (std::string(c.file) == "cut.png") data.resize(40); // truncated after the header
        EXPECT_EQ(DocText::pixelSize(data), (Size{{37, 21}})) << c.file;
        // Takes the text after the first dot as the expected type, so cut.png has to be recognised
        // as png like the whole file.
        const std::string ext = std::string(c.file).substr(std::string(c.file).find('.') + 1);
        EXPECT_EQ(DocText::imageExt(data, "?"), ext) << c.file;
    }
}

TEST(DocTextMime, MapsExtensionsInAnyCase) {
    struct Case {
        const char* ext;
        const char* type;
    };
    // Unknown and empty extensions fall back to the general binary type. The extension has to come
    // without its dot: ".png" is not trimmed and so counts as unknown.
    const std::vector<Case> cases = {
        {"png", "image/png"},
        {"JPEG", "image/jpeg"},
        {"Jpg", "image/jpeg"},
        {"svg", "image/svg+xml"},
        {"TIF", "image/tiff"},
        {"xhtml", "application/xhtml+xml"},
        {"htm", "text/html"},
        {"woff2", "font/woff2"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"css", "text/css"},
        {"", "application/octet-stream"},
        {"heic", "application/octet-stream"},
        {".png", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(DocText::mime(c.ext), c.type) << c.ext;
}

TEST(DocTextNormalize, MergesNeighboursWithEqualFormatting) {
    struct Case {
        const char* name;
        std::vector<DocInline> runs, expected;
    };
    // Empty runs are dropped whatever their formatting and do not separate their neighbours: "a",
    // an empty italic run and "b" become "ab". Otherwise two runs join just when their flags and
    // link are equal. Input made of empty runs gives an empty list, not one empty run.
    const std::vector<Case> cases = {
        {"bold runs join across an empty run",
         {{.text = "a", .bold = true}, {.text = "b", .bold = true}, {.text = ""}, {.text = "c"}},
         {{.text = "ab", .bold = true}, {.text = "c"}}},
        {"empty run between equals", {{.text = "a"}, {.text = "", .italic = true}, {.text = "b"}}, {{.text = "ab"}}},
        {"different links stay apart",
         {{.text = "a", .link = "x"}, {.text = "b", .link = "y"}},
         {{.text = "a", .link = "x"}, {.text = "b", .link = "y"}}},
        {"equal links join", {{.text = "a", .link = "x"}, {.text = "b", .link = "x"}}, {{.text = "ab", .link = "x"}}},
        {"linked and unlinked stay apart",
         {{.text = "a", .link = "x"}, {.text = "b"}},
         {{.text = "a", .link = "x"}, {.text = "b"}}},
        {"each flag counts",
         {{.text = "a"}, {.text = "b", .italic = true}, {.text = "c", .code = true}},
         {{.text = "a"}, {.text = "b", .italic = true}, {.text = "c", .code = true}}},
        {"only empty runs", {{.text = ""}, {.text = "", .bold = true}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DocText::normalize(c.runs), c.expected) << c.name;
    // Plain text is the bare concatenation: the leading space and the final newline stay, so no
    // white space is folded here.
    EXPECT_EQ(DocText::plain({{.text = " a"}, {.text = ""}, {.text = "b\n", .bold = true}}), " ab\n");
}

TEST(DocTextCollapse, FoldsWhiteSpace) {
    struct Case {
        std::string text, expected;
    };
    // A run of white space at the start disappears, while one inside or at the end becomes a
    // single space, so "a b  " keeps one trailing space. U+0085 is white space when encoded as C2
    // 85, but a lone byte 85 is not valid UTF-8 and stays. The literals with the zero-width space
    // are split because the following "b" would be read as part of the hex escape.
    const std::vector<Case> cases = {
        {"  a \n\t b  ", "a b "},
        {"    ", ""},
        {"", ""},
        {"a", "a"},
        {"\xC2\xA0x\xE3\x80\x80y\xE2\x80\xA8", "x y "}, // no-break, ideographic space, line separator
        {"a\xE2\x80\x8B"
         "b",
         "a\xE2\x80\x8B"
         "b"}, // zero-width space has no White_Space
        {"\r\n한\f글\xC2\x85", "한 글 "},
        {"a \x85", "a \x85"}, // a lone byte is no character, so no white space
    };
    for (const auto& c : cases) EXPECT_EQ(DocText::collapse(c.text), c.expected) << c.text;
}
