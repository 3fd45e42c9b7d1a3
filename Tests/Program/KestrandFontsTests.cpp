// test-label: fonts
// Fonts and signed files through the built program.
#include "KestCore/Engines/Docs/Fonts/DocSFNT.hpp"
#include "KestCore/Engines/Docs/Fonts/FontFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace sfnt = KestCore::DocSFNT;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;

// The three fonts stand for the kinds told apart below: TrueType outlines, CFF outlines and a
// collection. They come from system folders, so a test checks that those it needs exist and skips
// otherwise.
const fs::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const fs::path c059 = "/usr/share/fonts/opentype/urw-base35/C059-Bold.otf";
const fs::path noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string
// rather than an error, so a missing file shows up only in the comparison or search that follows.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// Each row is one run of the program in the same folder, and later rows take the files of earlier
// ones as input. Brand.ttf, for example, becomes a/Brand.woff, which becomes c/Brand.ttf, and only
// that last file is compared byte for byte.
TEST(KestrandFonts, ConvertsBetweenTheFontFormats) {
    for (const fs::path& font : {dejaVu, c059, noto})
        if (!fs::exists(font)) GTEST_SKIP() << "needs " << font;
    KEST_REQUIRE_FONTTOOLS();
    KestTest::TempFolder folder;
    fs::copy_file(dejaVu, folder / "Brand.ttf");
    fs::copy_file(c059, folder / "Serif.otf");
    // A collection under a single font's name.
    fs::copy_file(noto, folder / "Collection.ttf");
    struct Case {
        const char* input;
        const char* to;
        const char* output;   // empty: refused
        std::string expected; // the SFNT it holds, or the message
        bool byContent = false; // glyf passed through the WOFF2 transform: the same outlines, not bytes
    };
    // The expected bytes are the source font parsed and built again, not the installed file
    // itself, because the table layout that build() writes may differ from the one on disk.
    const std::string brand = sfnt::build(sfnt::parse(bytesOf(dejaVu)));
    const std::string serif = sfnt::build(sfnt::parse(bytesOf(c059)));
    // The order matters: a row that reads from a/ must stand after the row that writes that file.
    // The results that are read back go to b/ and c/, apart from the wrapped files they came from.
    const Case cases[] = {
        {"Brand.ttf", "woff2", "a/Brand.woff2", brand},
        {"a/Brand.woff2", "otf", "b/Brand.otf", brand, true},
        {"Brand.ttf", "woff", "a/Brand.woff", brand},
        {"a/Brand.woff", "ttf", "c/Brand.ttf", brand},
        {"Brand.ttf", "eot", "a/Brand.eot", brand},
        {"Serif.otf", "woff", "a/Serif.woff", serif},
        {"a/Serif.woff", "otf", "b/Serif.otf", serif},
        {"a/Serif.woff", "ttf", "", "이 글꼴은 CFF 윤곽선이라 OTF로만 저장할 수 있어요."},
        {"Collection.ttf", "woff", "", "글꼴 모음(TTC)은 지원하지 않아요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + c.to);
        // The folder comes from the expected path, so "a/Brand.woff2" gives "a". The refused rows
        // share one folder, where a file left by either of them would be seen.
        const std::string outFolder =
            std::string(c.output).empty() ? "refused" : fs::path(c.output).parent_path().string();
        const auto run = runProgram({"convert", c.input, "--to", c.to, "-o", outFolder}, folder.path());
        // A refusal must give exit 1, its own message on either stream and no file. The row ends
        // here because there is no output to compare.
        if (std::string(c.output).empty()) {
            EXPECT_EQ(run.exit, 1);
            EXPECT_NE((run.out + run.err).find(c.expected), std::string::npos) << run.out << run.err;
            EXPECT_TRUE(KestTest::fileNames(folder / "refused").empty());
            continue;
        }
        // This stops the whole test and not just the row, since later rows may need the file this
        // one should have made.
        ASSERT_EQ(run.exit, 0) << run.out << run.err;
        const fs::path produced = folder / c.output;
        ASSERT_TRUE(fs::exists(produced));
        // The wrapped formats are checked by the step that reads them back.
        if (c.byContent) {
            // Both files are reduced to what fontTools reads from them and then compared, so a
            // different encoding of the same outlines passes. The row's expected bytes are not
            // used here.
            EXPECT_EQ(FontFixtures::fontToolsContent(produced), FontFixtures::fontToolsContent(folder / "Brand.ttf"));
        } else if (std::string(c.to) == "ttf" || std::string(c.to) == "otf") {
            EXPECT_EQ(bytesOf(produced), c.expected);
        }
    }
    // The EOT's font data is the built font, byte for byte.
    EXPECT_TRUE(bytesOf(folder / "a" / "Brand.eot").ends_with(brand));
}

// One signed file is made with openssl and unwrapped, then three inputs are refused for different
// reasons: a changed body, no signature structure, and a target that is not the type of the
// document inside.
TEST(KestrandFonts, UnwrapsASignedDocumentAndRefusesAChangedOne) {
    KEST_REQUIRE_PROGRAM("openssl");
    KestTest::TempFolder folder;
    // The -nodetach option puts the document inside the signature file, and -binary keeps openssl
    // from translating line endings, so the unwrapped bytes can equal the original. The document
    // is 50,000 random bytes without a PDF structure, so its type has to come from the name.
    const std::string setup = "cd " + quoted(folder.path()) +
                              " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=t "
                              "-days 2 2>/dev/null && head -c 50000 /dev/urandom > Contract.pdf && openssl cms -sign "
                              "-binary -nodetach -outform DER -in Contract.pdf -signer c.pem -inkey k.pem -out "
                              "Contract.pdf.p7m";
    ASSERT_EQ(runShell(setup).status, 0);
    std::string changed = bytesOf(folder / "Contract.pdf.p7m");
    // The first 32 bytes of the document mark where it starts inside the signed file. Random data
    // makes a chance match elsewhere practically impossible.
    const std::size_t at = changed.find(bytesOf(folder / "Contract.pdf").substr(0, 32));
    ASSERT_NE(at, std::string::npos);
    // The changed byte lies 100 bytes into the document, clear of the structure around it, so the
    // file still parses and only the check against the signature can fail. XOR with 0x20 flips one
    // bit, so the byte is sure to differ.
    changed[at + 100] = static_cast<char>(changed[at + 100] ^ 0x20);
    folder.write("Changed.pdf.p7m", changed);
    folder.write("notes.p7m", "plain words, no signature\n");

    const auto good = runProgram({"convert", "Contract.pdf.p7m", "--to", "pdf", "-o", "out"}, folder.path());
    ASSERT_EQ(good.exit, 0) << good.out << good.err;
    // The folder must hold exactly one file, whose name is taken from the listing, so this test
    // does not fix how the output is named.
    const auto names = KestTest::fileNames(folder / "out");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(bytesOf(folder / "out" / names[0]), bytesOf(folder / "Contract.pdf"));

    struct Case {
        const char* input;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"Changed.pdf.p7m", "pdf", "서명과 본문이 맞지 않아요. 파일이 바뀌었을 수 있어요."},
        {"notes.p7m", "pdf", "p7m 서명 구조를 읽지 못했어요."},
        {"Contract.pdf.p7m", "docx", "서명 파일 안의 문서는 PDF 형식이에요."},
    };
    // These checks do not stop the loop, so each refusal is reported even when an earlier one
    // fails. The folder is shared, and a file left by one row also fails the rows after it.
    for (const Case& c : cases) {
        const auto run = runProgram({"convert", c.input, "--to", c.to, "-o", "refused"}, folder.path());
        EXPECT_EQ(run.exit, 1) << c.input;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.input << ": " << run.out << run.err;
        EXPECT_TRUE(KestTest::fileNames(folder / "refused").empty()) << c.input;
    }
}

// libcrypto is opened by the first signed file, not by starting the program.
TEST(KestrandFonts, OnlyASignedFileOpensTheCryptoLibrary) {
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PROGRAM("openssl");
    if (!fs::exists(dejaVu)) GTEST_SKIP() << "needs " << dejaVu;
    KestTest::TempFolder folder;
    fs::copy_file(dejaVu, folder / "Brand.ttf");
    ASSERT_EQ(runShell("cd " + quoted(folder.path()) +
                       " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=t -days 2 "
                       "2>/dev/null && echo text > a.txt && openssl cms -sign -binary -nodetach -outform DER -in "
                       "a.txt -signer c.pem -inkey k.pem -out a.txt.p7m")
                  .status,
              0);
    // Opened by Kestrand itself: the programs it starts (ffmpeg, when it
    // looks at the encoders) may link libcrypto themselves.
    auto opensCrypto = [&](const std::string& arguments) {
        // strace writes a fresh log on each call, so a result depends on that run alone. With -f
        // and -o each line starts with the process id, which is what the parsing below relies on.
        const auto log = folder / "opens.log";
        // The exit status and output of the traced program are dropped here, so a failed run looks
        // the same as one that opened nothing.
        runShell("cd " + quoted(folder.path()) + " && strace -f -qq -e trace=openat,open,execve -o " + quoted(log) +
                 " " + quoted(KEST_PROGRAM) + " " + arguments + " >/dev/null 2>&1");
        // Ids of processes that started some other program. Threads and children of Kestrand that
        // start nothing stay out of this set, and their opens count as its own.
        std::set<std::string> others;
        std::vector<std::pair<std::string, std::string>> lines;
        std::istringstream in(KestTest::readText(log));
        // The log is read to its end before anything is judged, because a child can open files
        // before the execve line that marks it as another program. Once marked, all its lines are
        // left out, the earlier ones too.
        for (std::string line; std::getline(in, line);) {
            const std::string pid = line.substr(0, line.find(' '));
            // The first execve in the log is strace starting Kestrand. It names KEST_PROGRAM, so
            // that process is not marked.
            if (line.find("execve(") != std::string::npos && line.find(KEST_PROGRAM) == std::string::npos)
                others.insert(pid);
            lines.emplace_back(pid, line);
        }
        for (const auto& [pid, line] : lines)
            if (!others.count(pid) && line.find("libcrypto") != std::string::npos) return true;
        return false;
    };
    // The first two runs have no signed input and must not open the library. The third shows that
    // the search does find it when it is opened, without which the two negatives would prove
    // little.
    EXPECT_FALSE(opensCrypto("--version"));
    EXPECT_FALSE(opensCrypto("convert Brand.ttf --to woff -o out"));
    EXPECT_TRUE(opensCrypto("convert a.txt.p7m --to txt -o out"));
    // Proves that the font run really converted; had it failed early, it would have opened no
    // libcrypto either.
    EXPECT_TRUE(fs::exists(folder / "out" / "Brand.woff"));
}
