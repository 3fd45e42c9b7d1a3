// test-label: vector
#include "KestCore/Engines/Visual/Vector/DXFWriter.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/VisualGzip.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <zlib.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// Runs the unpacker for its refusal alone: the unpacked text is dropped, a VisualError gives its
// message, and "(none)" means nothing was thrown. An exception of another type passes through and
// fails the calling test.
std::string failure(const std::string& bytes) {
    try {
        VisualGzip::decompress(bytes);
    } catch (const VisualError& error) {
        return error.message();
    }
    return "(none)";
}

std::string hex(std::string_view bytes) {
    std::string out;
    // The bytes are read as unsigned char, since a signed 0x8B would be negative and `c >> 4`
    // would index before `digits`. As it is, 0x8B gives digits[8] and digits[11], "8B".
    for (unsigned char c : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A raw deflate stream of `bytes`, packed as tightly as zlib can.
std::string deflated(const std::string& bytes, std::size_t repeat = 1) {
    z_stream z{};
    // Negative window bits ask zlib for a bare stream with a 32 KB window and no zlib or gzip
    // wrapper, so the tests can put their own header and trailer around it.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    char buffer[65536];
    for (std::size_t i = 0; i < repeat; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        // Only the last round may finish the stream; Z_FINISH any earlier would end it before the
        // remaining repeats were fed. With `repeat` 1 the first round is also the last.
        const int flush = i + 1 == repeat ? Z_FINISH : Z_NO_FLUSH;
        int status;
        // A full buffer means zlib may hold more output for this input, so the loop drains it
        // before the next round replaces next_in. The last round also goes on until Z_STREAM_END,
        // without which the final block would be incomplete.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            status = deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

// Takes its string by value, so the caller's sample stays whole for the other cases. `at` must lie
// inside the string.
std::string withByte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// The length is given because the literal holds NUL bytes that would otherwise end it after three
// characters. Byte 2 is the method (8, deflate), byte 3 the flags, then come four bytes of time,
// one of extra flags and the system, 3 for Unix.
const std::string plainHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
// Fills the place of the CRC and length. Read as a length it says 1431655765, which fits none of
// the short streams it is put behind.
const std::string anyTrailer(8, '\x55');

} // namespace

TEST(VisualGzip, PacksOneMemberWithTheFixedHeaderAndTrailer) {
    const std::string abc = VisualGzip::compress("abc");
    // The four time bytes are zero, so the same input packs to the same header whenever it is run.
    EXPECT_EQ(hex(abc.substr(0, 10)), "1F 8B 08 00 00 00 00 00 00 03");
    // Both trailer numbers are little-endian: CRC-32 0x352441C2 of "abc", then the unpacked length
    // 3.
    EXPECT_EQ(hex(abc.substr(abc.size() - 8)), "C2 41 24 35 03 00 00 00");
    EXPECT_EQ(VisualGzip::decompress(abc), "abc");

    const std::string empty = VisualGzip::compress("");
    EXPECT_EQ(hex(empty.substr(empty.size() - 8)), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(VisualGzip::decompress(empty), "");

    // The common tool reads what we write, byte for byte.
    KEST_REQUIRE_PROGRAM("gzip");
    TempFolder t;
    std::string text;
    // Comes to 348,890 bytes, well past deflate's 32 KB window, so the round trip covers more than
    // a single short block.
    for (int i = 0; i < 20000; ++i) text += "<rect x='" + std::to_string(i) + "'/>\n";
    t.write("a.svgz", VisualGzip::compress(text));
    t.write("a.svg", text);
    // `gzip -t` checks the CRC and length in the trailer, which our own decompress does not, as
    // the next test shows.
    EXPECT_EQ(runShell("gzip -t " + quoted(t / "a.svgz")).status, 0);
    // The status of a pipeline is that of its last command, so this is cmp's verdict on the bytes.
    EXPECT_EQ(runShell("gzip -dc " + quoted(t / "a.svgz") + " | cmp - " + quoted(t / "a.svg")).status, 0);
}

TEST(VisualGzip, UnpacksMembersWithOptionalFieldsAndIgnoresTheTrailer) {
    const std::string stream = deflated("<svg/>");
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The flag byte says what stands between the ten fixed bytes and the stream: 8 a name ended by
    // NUL, 4 an extra field with a two-byte length (04 00 is four bytes, "abcd"), 0x12 a comment
    // (0x10) with a two-byte header CRC (0x02). Skipping one byte too few or too many would start
    // inflating in the wrong place. In the last case only the first member's text comes back.
    const std::vector<Case> cases{
        {"name", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10) + "logo.svg" + '\0' + stream + anyTrailer},
        {"extra field", std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\x04\x00", 12) + "abcd" + stream + anyTrailer},
        {"comment and header CRC",
         std::string("\x1F\x8B\x08\x12\0\0\0\0\0\x03", 10) + "a note" + '\0' + "\x12\x34" + stream + anyTrailer},
        {"wrong CRC and length", plainHeader + stream + anyTrailer},
        {"a second member after the first", plainHeader + stream + anyTrailer + VisualGzip::compress("<other/>")},
    };
    for (const Case& c : cases) EXPECT_EQ(VisualGzip::decompress(c.bytes), "<svg/>") << c.name;

    KEST_REQUIRE_PROGRAM("gzip");
    TempFolder t;
    t.write("logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    // -k keeps logo.svg and puts logo.svg.gz beside it.
    ASSERT_EQ(runShell("gzip -k " + quoted(t / "logo.svg")).status, 0); // writes the name (flag 8)
    EXPECT_EQ(VisualGzip::decompress(KestTest::readText(t / "logo.svg.gz")),
              "<svg xmlns='http://www.w3.org/2000/svg'/>");
}

TEST(VisualGzip, RefusesWhatIsNoGzipMember) {
    const std::string good = VisualGzip::compress(std::string(5000, 'x'));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The cases follow the checks inward. A member needs 10 header and 8 trailer bytes, so 17 are
    // refused as no gzip, while 18 pass that check and leave nothing to inflate. The unended name
    // has flag 8 and fifteen dots without a NUL, so the search for its end runs out. 0xFF opens a
    // block with type bits 11, which deflate reserves, so inflating fails at once.
    const std::vector<Case> cases{
        {"17 bytes", good.substr(0, 17), VisualGzip::notGzipText},
        {"plain text", std::string(40, '<'), VisualGzip::notGzipText},
        {"another method", withByte(good, 2, 7), VisualGzip::notGzipText},
        {"18 bytes, nothing packed", plainHeader + anyTrailer, VisualGzip::emptyText},
        {"a name without its end", withByte(plainHeader + std::string(15, '.'), 3, 8), VisualGzip::emptyText},
        {"cut short", good.substr(0, good.size() / 2) + anyTrailer, VisualGzip::inflateText},
        {"not deflate", plainHeader + std::string(30, '\xFF') + anyTrailer, VisualGzip::inflateText},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.bytes), c.message) << c.name;
}

// A few hundred kilobytes that would unpack to 600 MB stop at the limit,
// without taking that memory first.
TEST(VisualGzip, ABombStopsAtTheLimit) {
    // One MiB of zeros, fed 600 times, stands for 629,145,600 bytes. Deflate shrinks at most about
    // 1032 to 1, which leaves roughly 610 KB and keeps the bound below within reach.
    const std::string zeros(1 << 20, '\0');
    const std::string bomb = plainHeader + deflated(zeros, 600) + anyTrailer;
    ASSERT_LT(bomb.size(), 1'000'000u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(bomb), VisualGzip::tooLargeText);
    // A generous bound that still catches an unpacker working on long after the limit; the steady
    // clock is not moved by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(DXFWriter, WritesReleaseTwelveFromItsFixedPieces) {
    const std::string head = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    const std::string tail = "0\nENDSEC\n0\nEOF\n";
    // DXF is pairs of lines, a group code and then its value: 8 is the layer, 10, 20 and 30 are x,
    // y and z. The numbers are passed as text so that their exact spelling is compared.
    const auto vertex = [](const char* x, const char* y) {
        return std::string("0\nVERTEX\n8\n0\n10\n") + x + "\n20\n" + y + "\n30\n0\n";
    };
    // Code 66 with 1 announces that vertices follow, and code 70 holds the flag, 1 for closed and
    // 0 for open. SEQEND ends the vertex list.
    const auto polyline = [](const char* flag, const std::string& vertices) {
        return std::string("0\nPOLYLINE\n8\n0\n66\n1\n70\n") + flag + "\n10\n0\n20\n0\n30\n0\n" + vertices +
               "0\nSEQEND\n8\n0\n";
    };
    struct Case {
        const char* name;
        std::vector<DXFWriter::Polyline> lines;
        // With a value, y is written as flip minus y: for 100, the point (10, 10) becomes 10, 90.
        // Without one, y is kept.
        std::optional<double> flip;
        std::string expected;
    };
    // Rounding to four decimals drops trailing zeros and the sign of a zero: 7.0 gives "7" and
    // -0.00001 gives "0", not "-0". A line needs two points to be written, so the lone point and
    // the empty closed line leave no trace, not even an empty POLYLINE.
    const std::vector<Case> cases{
        {"nothing", {}, 100, head + tail},
        {"a closed square, flipped",
         {{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true}},
         100,
         head + polyline("1", vertex("0", "100") + vertex("10", "100") + vertex("10", "90") + vertex("0", "90")) +
             tail},
        {"numbers at four decimals, y as it is",
         {{{{12.5, 3.14159}, {7.0, -0.00001}}, false}},
         std::nullopt,
         head + polyline("0", vertex("12.5", "3.1416") + vertex("7", "0")) + tail},
        {"single points left out",
         {{{{1, 1}}, false}, {{}, true}, {{{1, 2}, {3, 4}}, false}},
         std::nullopt,
         head + polyline("0", vertex("1", "2") + vertex("3", "4")) + tail},
    };
    for (const Case& c : cases) EXPECT_EQ(DXFWriter::r12(c.lines, c.flip), c.expected) << c.name;
}

TEST(DXFWriter, ADrawingThatCADLibrariesRead) {
    // Tries the import with the same interpreter that reads the drawing below, so a Python
    // elsewhere on the path cannot make the two disagree.
    if (runShell("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null").status != 0) GTEST_SKIP() << "needs python3-ezdxf";
    TempFolder t;
    const std::vector<DXFWriter::Polyline> lines{{{{0, 0}, {40, 0}, {40, 30}}, true}, {{{5, 5}, {6.25, 7.5}}, false}};
    t.write("a.dxf", DXFWriter::r12(lines, 30));
    // `[:2]` drops z from each location. Standard error is joined to the output so that a Python
    // traceback shows up in the failed comparison.
    const auto read = runShell("/usr/bin/python3 -c \"import ezdxf; d = ezdxf.readfile('" + (t / "a.dxf").string() +
                               "'); print(d.dxfversion, [(e.dxftype(), e.is_closed, [tuple(v.dxf.location)[:2] "
                               "for v in e.vertices]) for e in d.modelspace()])\" 2>&1");
    // Flipped at 30: y 0 becomes 30, 30 becomes 0, 5 becomes 25 and 7.5 becomes 22.5.
    EXPECT_EQ(read.out, "AC1009 [('POLYLINE', True, [(0.0, 30.0), (40.0, 30.0), (40.0, 0.0)]), "
                        "('POLYLINE', False, [(5.0, 25.0), (6.25, 22.5)])]\n");
}
