// test-label: mends
// Plain text from pictures and comic books through the built program: their
// letters are recognised, pages in reading order, and a file with no letters
// fails with its message and leaves nothing behind.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <cctype>

namespace {

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::TempFolder;

const std::string nothing = "인식된 글자가 없어요.";

// Letters only, upper case, one space between words: the recogniser's
// spacing and case of a rendered line are not what is tested.
std::string words(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
        else if (!out.empty() && out.back() != ' ') out += ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

class TextRecognition : public ::testing::Test {
protected:
    void SetUp() override { KEST_REQUIRE_PROGRAM("convert"); }

    // A white page with one line of black letters, or none.
    fs::path page(const std::string& name, const std::string& letters) const {
        const fs::path file = in_ / name;
        fs::create_directories(file.parent_path());
        const std::string draw = letters.empty() ? "xc:white"
                                                 : "-background white -fill black -pointsize 56 label:" +
                                                       KestTest::quoted(fs::path(letters));
        EXPECT_EQ(KestTest::runShell("convert -size 720x140 " + draw + " " + quoted(file)).status, 0) << name;
        return file;
    }

    KestTest::ProgramResult toText(const fs::path& input, const fs::path& out) const {
        fs::create_directories(out);
        return runProgram({"convert", "--to", "txt", "-o", out.string(), "--", input.string()});
    }

    void expectRefused(const fs::path& input) const {
        const fs::path out = out_ / ("refused-" + input.filename().string());
        const auto run = toText(input, out);
        EXPECT_EQ(run.exit, 1) << run.err;
        EXPECT_NE(run.err.find(input.filename().string() + ": " + nothing), std::string::npos) << run.err;
        EXPECT_EQ(KestTest::fileNames(out), std::vector<std::string>{}) << "a result was left";
    }

    KestTest::IsolatedHome home_;
    TempFolder folder_;
    const fs::path in_ = folder_ / "in", out_ = folder_ / "out";
};

} // namespace

TEST_F(TextRecognition, PicturesGiveTheirLetters) {
    // Read by the recogniser directly, and after a conversion to PNG; an odd name.
    const fs::path png = page("-a 'b\" 한글 scan.png", "Kestrand reads letters");
    struct Case {
        std::string ext;
    };
    const std::vector<Case> cases{{"png"}, {"jpg"}, {"gif"}, {"webp"}, {"tga"}, {"pgm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        fs::path input = png;
        if (c.ext != "png") {
            input = in_ / ("scan." + c.ext);
            ASSERT_EQ(KestTest::runShell("convert " + quoted(png) + " " + quoted(input)).status, 0);
        }
        const fs::path out = out_ / c.ext;
        const auto run = toText(input, out);
        ASSERT_EQ(run.exit, 0) << run.err;
        const std::string name = input.stem().string() + ".txt";
        ASSERT_EQ(KestTest::fileNames(out), std::vector<std::string>{name});
        EXPECT_EQ(words(KestTest::readText(out / name)), "KESTRAND READS LETTERS");
    }
}

TEST_F(TextRecognition, APageWithoutLettersFailsAndWritesNothing) { expectRefused(page("blank.png", "")); }

TEST_F(TextRecognition, ComicBooksGiveTheirPagesInReadingOrder) {
    KEST_REQUIRE_PROGRAM("bsdtar");
    // Stored "10" before "9": a reader turns to page 9 first. A page without
    // letters gives none, and a book without any fails.
    page("book/9.png", "Alpha page");
    page("book/10.png", "Bravo page");
    page("book/11.png", "");
    page("blank/1.png", "");
    page("blank/2.png", "");
    struct Case {
        std::string archive, format, folder, members, expected; // expected empty: refused
    };
    const std::vector<Case> cases{
        {"book.cbz", "zip", "book", "10.png 9.png 11.png", "ALPHA PAGE BRAVO PAGE"},
        {"book.cbt", "ustar", "book", "10.png 11.png 9.png", "ALPHA PAGE BRAVO PAGE"},
        {"blank.cbz", "zip", "blank", "1.png 2.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path archive = in_ / c.archive;
        ASSERT_EQ(KestTest::runShell("cd " + quoted(in_ / c.folder) + " && bsdtar --format " + c.format + " -cf " +
                                     quoted(archive) + " " + c.members)
                      .status,
                  0);
        if (c.expected.empty()) {
            expectRefused(archive);
            continue;
        }
        const fs::path out = out_ / c.archive;
        const auto run = toText(archive, out);
        ASSERT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(KestTest::fileNames(out), std::vector<std::string>{"book.txt"});
        const std::string text = KestTest::readText(out / "book.txt");
        EXPECT_EQ(words(text), c.expected) << text;
        // One blank line between the pages' texts.
        EXPECT_NE(text.find("\n\n"), std::string::npos) << text;
    }
}

TEST_F(TextRecognition, TargaPicturesStayUpright) {
    // ImageMagick writes Targa rows bottom-up; read back, the picture is the one written.
    const fs::path png = page("upright.png", "Top");
    const fs::path tga = in_ / "upright.tga";
    ASSERT_EQ(KestTest::runShell("convert " + quoted(png) + " " + quoted(tga)).status, 0);
    const fs::path out = out_ / "upright";
    fs::create_directories(out);
    const auto run = runProgram({"convert", "--to", "png", "-o", out.string(), "--", tga.string()});
    ASSERT_EQ(run.exit, 0) << run.err;
    const auto differing =
        KestTest::runShell("compare -metric AE " + quoted(out / "upright.png") + " " + quoted(png) + " null: 2>&1");
    EXPECT_EQ(differing.out, "0");
}
