// test-label: doccore
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::errorMessage;

namespace {

// Checks the compression calls of DocDeflate from both sides. First python3 and brotli decode what
// our calls produce, then our readers decode what pigz, python3 and brotli produce, so a mistake
// shared by our writer and reader can't hide. The later tests stay within DocDeflate: they fix the
// exact output limit, the two error texts below, the treatment of cut or surplus bytes, and the
// layout of the zlib frame. Most tests are tables whose rows hold a stream and the call or shell
// command that reads it. The larger inputs are sized to need more than one output step.
const std::string damaged = "압축 데이터가 손상됐어요.";
const std::string overLimit = "압축 해제 크기가 한도를 넘었어요.";

// Single quotes keep spaces and shell signs in the path literal; the path itself must not hold a
// single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Text of several 64 KiB output steps, made by seq.
std::string sample(const KestTest::TempFolder& folder) {
    // The file stays in the folder, and ReadsStreamsOfOtherPrograms hands this same sample.txt to
    // the other programs. The numbers 1 to 60000, one a line, make 348,894 bytes, so decoding
    // needs six steps of 65,536 bytes.
    const auto path = folder / "sample.txt";
    EXPECT_EQ(KestTest::runShell("seq 1 60000 > " + quoted(path)).status, 0);
    return KestTest::readText(path);
}

} // namespace

TEST(DocDeflate, OtherProgramsReadOurStreams) {
    for (const char* program : {"python3", "brotli"}) KEST_REQUIRE_PROGRAM(program);
    KestTest::TempFolder folder;
    const std::string text = sample(folder);
    // Guards against a sample cut short: above 300,000 bytes at least five output steps are
    // certain.
    ASSERT_GT(text.size(), 300000u);
    const std::string read = "import sys, zlib; d = open(sys.argv[1], \"rb\").read(); ";
    struct Case {
        const char* what;
        std::string stream;
        std::string reader; // a shell command reading the file named last
    };
    // The -15 tells Python to expect bare deflate data with a 32 KiB window. Without it
    // zlib.decompress demands the header and verifies the Adler-32, so the second row also proves
    // our check value.
    const std::vector<Case> cases = {
        {"raw deflate", DocDeflate::deflate(text),
         "python3 -c '" + read + "sys.stdout.write(zlib.decompress(d, -15).decode())'"},
        {"zlib with its check value", DocDeflate::zlibCompress(text),
         "python3 -c '" + read + "sys.stdout.write(zlib.decompress(d).decode())'"},
        {"brotli", DocDeflate::brotliCompress(text), "brotli -d -c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stored, uncompressed blocks would decode correctly too; the size bound of 174,447 bytes
        // is what shows that the data really shrank.
        EXPECT_LT(c.stream.size(), text.size() / 2);
        const auto file = folder.write("stream", c.stream);
        const auto result = KestTest::runShell(c.reader + " " + quoted(file));
        EXPECT_EQ(result.status, 0);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print some 349 KB of text twice.
        EXPECT_TRUE(result.out == text);
    }
}

TEST(DocDeflate, ReadsStreamsOfOtherPrograms) {
    for (const char* program : {"pigz", "brotli", "python3"}) KEST_REQUIRE_PROGRAM(program);
    KestTest::TempFolder folder;
    const std::string text = sample(folder);
    const auto in = quoted(folder / "sample.txt");
    // Each call overwrites the same file "made". That works because the bytes are read back before
    // the next command runs.
    auto made = [&](const std::string& command) {
        const auto out = folder / "made";
        EXPECT_EQ(KestTest::runShell(command + " " + in + " > " + quoted(out)).status, 0) << command;
        return KestTest::readText(out);
    };
    auto zlibLevel = [&](int level) {
        return made(
            "python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], \"rb\").read(), " +
            std::to_string(level) + "))'");
    };
    const std::string viaPython = zlibLevel(6);
    std::string wrongCheck = viaPython;
    // A zlib stream ends with its Adler-32, so this changes only the check value and leaves the
    // compressed data whole. XOR with 0xFF flips all eight bits, so the byte is sure to differ.
    wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 0xFF);
    struct Case {
        const char* what;
        std::string stream;
        std::function<std::string(const std::string&, std::size_t)> decode;
        std::string header; // the first two bytes, when the case is about them
    };
    // The four headers cover the four values of the level bits, the top two of the second byte:
    // 0x01 gives 0, 0x5E gives 1, 0x9C gives 2 and 0xDA gives 3. The two rows after them fix the
    // reader's leniency: a wrong check value and a missing zlib frame must both still yield the
    // whole text.
    const std::vector<Case> cases = {
        {"pigz -z", made("pigz -z -c"), DocDeflate::zlibDecompress, "\x78\x5E"},
        {"python level 1", zlibLevel(1), DocDeflate::zlibDecompress, "\x78\x01"},
        {"python level 6", viaPython, DocDeflate::zlibDecompress, "\x78\x9C"},
        {"python level 9", zlibLevel(9), DocDeflate::zlibDecompress, "\x78\xDA"},
        {"wrong check value", wrongCheck, DocDeflate::zlibDecompress, ""},
        {"raw deflate through the zlib reader",
         made("python3 -c 'import sys, zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); "
              "sys.stdout.buffer.write(c.compress(open(sys.argv[1], \"rb\").read()) + c.flush())'"),
         DocDeflate::zlibDecompress, ""},
        {"brotli -q 11", made("brotli -q 11 -c"), DocDeflate::brotliDecompress, ""},
        {"brotli -q 1", made("brotli -q 1 -c"), DocDeflate::brotliDecompress, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Shows that the program really wrote the header the row is about; otherwise two rows
        // could test the same bytes unnoticed.
        if (!c.header.empty()) {
            EXPECT_EQ(c.stream.substr(0, 2), c.header);
        }
        EXPECT_TRUE(c.decode(c.stream, text.size()) == text);
    }
}

TEST(DocDeflate, KeepsToTheLimit) {
    // 200,000 bytes exceed three steps of 65,536 (196,608), so the limit is met in a fourth step,
    // while "abc" meets it in the first.
    const std::string big(200000, 'k'), small = "abc";
    struct Case {
        const char* what;
        std::string data, stream;
        std::function<std::string(const std::string&, std::size_t)> decode;
    };
    const std::vector<Case> cases = {
        {"inflate", big, DocDeflate::deflate(big), DocDeflate::inflate},
        {"inflate, one step", small, DocDeflate::deflate(small), DocDeflate::inflate},
        {"zlib", big, DocDeflate::zlibCompress(big), DocDeflate::zlibDecompress},
        {"brotli", big, DocDeflate::brotliCompress(big), DocDeflate::brotliDecompress},
        {"brotli, one step", small, DocDeflate::brotliCompress(small), DocDeflate::brotliDecompress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is inclusive: 200,000 bytes pass with a limit of 200,000 and fail with
        // 199,999, and "abc" passes with 3 and fails with 2.
        EXPECT_EQ(c.decode(c.stream, c.data.size()), c.data);
        EXPECT_EQ(errorMessage([&] { c.decode(c.stream, c.data.size() - 1); }), overLimit);
    }
}

TEST(DocDeflate, RefusesDamagedAndCutStreams) {
    const std::string text(100000, 'z');
    // The cut cases below get a limit of 1 << 20, or 1,048,576 bytes, far above the 100,003 that
    // the longest stream holds, so the limit can't be what refuses them.
    const std::string raw = DocDeflate::deflate("abc" + text), zlib = DocDeflate::zlibCompress(text),
                      brotli = DocDeflate::brotliCompress(text);
    struct Case {
        const char* what;
        // The lambdas hold references to the local streams and must run within this test.
        std::function<std::string()> run;
        std::string error, result{};
    };
    // Empty input differs by reader: zlibDecompress calls it damaged, while inflate and
    // brotliDecompress return an empty text. Bytes after a complete stream are ignored, and the
    // limit of 3 counts only the decoded "abc", not the four bytes of "junk".
    const std::vector<Case> cases = {
        {"raw cut in half", [&] { return DocDeflate::inflate(raw.substr(0, raw.size() / 2), 1 << 20); }, damaged},
        {"raw without its last byte", [&] { return DocDeflate::inflate(raw.substr(0, raw.size() - 1), 1 << 20); },
         damaged},
        {"zlib cut in half", [&] { return DocDeflate::zlibDecompress(zlib.substr(0, zlib.size() / 2), 1 << 20); },
         damaged},
        {"zlib header alone", [&] { return DocDeflate::zlibDecompress("\x78\x9C", 10); }, damaged},
        {"zlib of nothing", [&] { return DocDeflate::zlibDecompress("", 10); }, damaged},
        {"zlib of one byte", [&] { return DocDeflate::zlibDecompress("x", 10); }, damaged},
        {"brotli cut in half",
         [&] { return DocDeflate::brotliDecompress(brotli.substr(0, brotli.size() / 2), 1 << 20); }, damaged},
        {"brotli without its last byte",
         [&] { return DocDeflate::brotliDecompress(brotli.substr(0, brotli.size() - 1), 1 << 20); }, damaged},
        {"not deflate", [&] { return DocDeflate::inflate("\xFF\xFF\xFF\xFF", 10); }, damaged},
        {"not brotli", [&] { return DocDeflate::brotliDecompress("\xFF\xFF\xFF\xFF", 10); }, damaged},
        {"inflate of nothing", [&] { return DocDeflate::inflate("", 0); }, "", ""},
        {"brotli of nothing", [&] { return DocDeflate::brotliDecompress("", 0); }, "", ""},
        {"bytes after the stream", [&] { return DocDeflate::inflate(DocDeflate::deflate("abc") + "junk", 3); }, "",
         "abc"},
        {"bytes after a brotli stream",
         [&] { return DocDeflate::brotliDecompress(DocDeflate::brotliCompress("abc") + "junk", 3); }, "", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set only when the call returns, so it stays empty for refused streams, as their rows
        // expect.
        std::string result;
        EXPECT_EQ(errorMessage([&] { result = c.run(); }), c.error);
        EXPECT_EQ(result, c.result);
    }
}

TEST(DocDeflate, RoundTripsAndTheZlibFrame) {
    // The zero bytes show that no step stops at a NUL, and the two Hangul characters bring the
    // last text to 70,006 bytes, beyond one output step. For the empty text the limit passed is 0.
    for (const std::string& data : {std::string(), std::string("abc"), std::string(70000, '\0') + "한글"}) {
        SCOPED_TRACE(data.size());
        const std::string raw = DocDeflate::deflate(data);
        EXPECT_FALSE(raw.empty()); // even nothing has a stream
        EXPECT_EQ(DocDeflate::inflate(raw, data.size()), data);
        EXPECT_EQ(DocDeflate::zlibDecompress(DocDeflate::zlibCompress(data), data.size()), data);
        EXPECT_EQ(DocDeflate::brotliDecompress(DocDeflate::brotliCompress(data), data.size()), data);
    }
    // A zlib header (its level bits are the compressor's), the raw stream, the Adler-32 of "abc".
    const std::string framed = DocDeflate::zlibCompress("abc");
    // Two header bytes and four check bytes are the least a frame can have; the indexing below
    // relies on it.
    ASSERT_GE(framed.size(), 6u);
    const auto cmf = static_cast<unsigned char>(framed[0]), flg = static_cast<unsigned char>(framed[1]);
    // The low half, 8, means deflate; the high half, 7, means a window of 2^(7+8) = 32,768 bytes.
    EXPECT_EQ(cmf, 0x78);
    // The header read as one number must divide by 31, for example 0x789C = 30876 = 31 * 996.
    EXPECT_EQ((cmf * 256 + flg) % 31, 0);
    // This bit would announce a preset dictionary, whose four-byte id would then stand before the
    // raw stream.
    EXPECT_EQ(flg & 0x20, 0);
    // Adler-32 of "abc": the first sum is 1 + 97 + 98 + 99 = 295 = 0x0127, the second 98 + 196 +
    // 295 = 589 = 0x024D. The second sum goes first, high byte leading.
    EXPECT_EQ(framed.substr(2), DocDeflate::deflate("abc") + "\x02\x4D\x01\x27");
    EXPECT_TRUE(DocDeflate::brotliEncodeAvailable());
}
