// test-label: recipes
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// The photos-pdf recipe is run on real pictures, and the resulting PDF is examined from outside.
// Command-line programs make the pictures in a temporary folder, the recipe runs through the
// catalogue as it would for a user, and pdfinfo reports the page sizes. The comma expression
// installs the recipes while the globals are set up, before a test looks one up. Refusals are
// compared by the message of their WorkError, and the folder is listed afterwards to show that
// nothing was left behind.
const bool installed = (RecipeSetup::install(), true);

const Recipe& photos() { return *Recipe::find("photos-pdf"); }

// ASSERT_EQ needs a void function and leaves only this one: after a failed command the calling
// test still goes on.
void shell(const std::string& command) {
    const auto result = KestTest::runShell(command);
    ASSERT_EQ(result.status, 0) << command;
}

using KestTest::quoted;

// "W×H" of each page, as the PDF's own reader sees it.
std::vector<std::string> pageSizes(const fs::path& pdf, int pages) {
    // With a page range pdfinfo prints one numbered size line for each page, which is what the
    // pattern below expects.
    const auto info = KestTest::runShell("pdfinfo -f 1 -l " + std::to_string(pages) + " " + quoted(pdf));
    std::vector<std::string> out;
    // "Page    1 size: 30 x 40 pts" gives "30x40". If no line matches, the list is empty and the
    // comparison fails.
    const std::regex size(R"(Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
    for (std::sregex_iterator it(info.out.begin(), info.out.end(), size), end; it != end; ++it)
        out.push_back((*it)[1].str() + "x" + (*it)[2].str());
    return out;
}

// A run that succeeds gives "(none)", so a missing refusal shows up as a wrong message. Exceptions
// other than WorkError pass through.
std::string failure(const std::vector<fs::path>& inputs) {
    try {
        photos().run(inputs, {});
    } catch (const WorkError& error) {
        return error.message();
    }
    return "(none)";
}

} // namespace

TEST(PhotosPDF, OnePagePerPictureAPointAPixelUpright) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder t;
    // Stored 40×30, shown turned a quarter: the page is 30×40.
    shell("convert -size 40x30 gradient:red-blue " + quoted(t / "a.jpg") +
          " && exiftool -q -Orientation=6 -n "
          "-overwrite_original " +
          quoted(t / "a.jpg"));
    shell("convert -size 10x10 xc:'rgba(0,128,0,0.5)' " + quoted(t / "b b.png"));
    shell("vips black " + quoted(t / "c.heic") + " 30 40 --bands 3");
    std::vector<double> seen;
    const fs::path placed =
        photos().run({t / "a.jpg", t / "b b.png", t / "c.heic"}, {}, {}, [&](double x) { seen.push_back(x); });
    // The PDF takes its name from the first picture.
    EXPECT_EQ(placed, t / "a.pdf");
    EXPECT_EQ(pageSizes(placed, 3), (std::vector<std::string>{"30x40", "10x10", "30x40"}));
    // The first 0.05 comes from the run itself, then one value follows each of the three pictures,
    // and the run closes with its own 1.0.
    EXPECT_EQ(seen, (std::vector<double>{0.05, 1.0 / 3, 2.0 / 3, 1.0, 1.0}));
    struct stat info {};
    ::stat(placed.c_str(), &info);
    // Only the owner may read or write the placed file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The name a.pdf is taken by the first run, so the second must step aside instead of replacing
    // it.
    EXPECT_EQ(photos().run({t / "a.jpg"}, {}), t / "a (2).pdf");
    for (const std::string& name : KestTest::fileNames(t.path())) EXPECT_NE(name.rfind(".kestrand-", 0), 0u) << name;
}

TEST(PhotosPDF, PlainJPEGsKeepTheirBytes) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder t;
    // Names that a command line could misread: a space, a percent sign, and a leading dash that
    // looks like an option.
    const std::vector<std::string> names = {"사진 1.jpg", "50%.jpg", "-o.jpg"};
    std::vector<fs::path> inputs;
    for (const std::string& name : names) {
        shell("convert -size 64x48 plasma:fractal -quality 80 " + quoted(t / name));
        inputs.push_back(t / name);
    }
    const fs::path placed = photos().run(inputs, {});
    EXPECT_EQ(placed, t / "사진 1.pdf");
    EXPECT_EQ(pageSizes(placed, 3), (std::vector<std::string>{"64x48", "64x48", "64x48"}));
    const std::string pdf = KestTest::readText(placed);
    // The whole JPEG file must occur in the PDF as one unbroken stretch of bytes. Encoding it
    // again would be very unlikely to give the same bytes.
    const std::string jpeg = KestTest::readText(inputs[1]);
    EXPECT_NE(pdf.find(jpeg), std::string::npos) << "the JPEG was decoded and encoded again";
}

TEST(PhotosPDF, BadInputsPlaceNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    TempFolder t;
    shell("convert -size 32x32 xc:white " + quoted(t / "good.jpg"));
    // Headers whole, the picture cut short.
    shell("convert -size 256x256 plasma:fractal -quality 90 " + quoted(t / "whole.jpg"));
    const std::string whole = KestTest::readText(t / "whole.jpg");
    t.write("cut.jpg", whole.substr(0, whole.size() * 2 / 3));
    // The same cut in a picture that must be turned, so that it is decoded.
    shell("exiftool -q -Orientation=6 -n -overwrite_original " + quoted(t / "whole.jpg"));
    // Read again because exiftool has rewritten the file with its new orientation.
    const std::string turned = KestTest::readText(t / "whole.jpg");
    t.write("cut turned.jpg", turned.substr(0, turned.size() * 2 / 3));
    // Removed so that the listing at the end holds only the inputs used below.
    fs::remove(t / "whole.jpg");
    // The link points to a good picture, so it can only be refused for being a link.
    fs::create_symlink(t / "good.jpg", t / "link.jpg");
    fs::create_directory(t / "folder.jpg");
    shell("convert -size 4x4 xc:red xc:blue -loop 0 " + quoted(t / "two.gif"));
    t.write("text.png", "not a picture");
    // One pixel over the cap, told from the header.
    shell("convert -size 8001x5000 xc:white -define png:compression-level=9 " + quoted(t / "big.png"));
    // The cap is 40 million pixels. 8000 × 5000 would just fit, while 8001 × 5000 is 40,005,000.
    const std::string still = "4천만 픽셀 이하의 정지 이미지를 선택하세요.";
    struct Case {
        std::vector<fs::path> inputs;
        std::string message;
    };
    // The cut picture is tried in both positions, since one bad input must fail the whole run. The
    // file notes.txt is never created: its message shows that the extension is checked before the
    // file is looked up.
    const Case cases[] = {
        {{t / "good.jpg", t / "cut.jpg"}, "이미지를 읽을 수 없어요."},
        {{t / "cut.jpg", t / "good.jpg"}, "이미지를 읽을 수 없어요."},
        {{t / "cut turned.jpg"}, "이미지를 읽을 수 없어요."},
        {{t / "link.jpg"}, "일반 파일 또는 압축할 폴더를 선택하세요."},
        {{t / "folder.jpg"}, "일반 파일 또는 압축할 폴더를 선택하세요."},
        {{t / "good.jpg", t / "two.gif"}, still},
        {{t / "text.png"}, still},
        {{t / "big.png"}, still},
        {{t / "good.jpg", t / "notes.txt"}, "선택한 작업에 맞는 파일을 넣어 주세요."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.inputs), c.message) << c.inputs.back();
    // The exact list proves that neither a PDF nor a staging folder remains after the refusals.
    std::vector<std::string> left = KestTest::fileNames(t.path());
    EXPECT_EQ(left, (std::vector<std::string>{"big.png", "cut turned.jpg", "cut.jpg", "folder.jpg", "good.jpg",
                                              "link.jpg", "text.png", "two.gif"}));
    EXPECT_THROW(photos().run({t / "good.jpg"}, {}, [] { return true; }), CancelledError);
}
