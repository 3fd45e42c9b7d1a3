// test-label: renders
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include "Support/StderrCapture.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// The comma expression runs the install while the program's globals are set up, before any test
// body, so Recipe::find can be dereferenced below. The value itself is just true.
const bool installed = (RecipeSetup::install(), true);

// Has to be a macro: GTEST_SKIP returns from the function it stands in, and that must be the test.
#define KEST_REQUIRE_OCR()                                                                                             \
    do {                                                                                                               \
        if (!TextRecognition::ready()) GTEST_SKIP() << "needs libtesseract with Korean and English data";              \
    } while (0)

// A failed ASSERT returns from this helper only; the test is marked as failed but goes on.
void shell(const std::string& command) {
    const auto result = KestTest::runShell(command);
    ASSERT_EQ(result.status, 0) << command;
}

} // namespace

TEST(TextRecognition, KoreanAndEnglishLinesInReadingOrder) {
    KEST_REQUIRE_OCR();
    KEST_REQUIRE_PROGRAM("pango-view");
    TempFolder t;
    t.write("text.txt", "안녕하세요 여러분\nThe lighthouse keeper\n");
    shell("pango-view -q --font='Noto Sans CJK KR 28' --dpi=150 --margin=40 --background=white "
          "--output=" +
          quoted(t / "scan.png") + " " + quoted(t / "text.txt"));
    const Recipe& ocr = *Recipe::find("ocr");
    ASSERT_TRUE(ocr.available());
    // Starts before the run and lives past it, so whatever the engine writes to standard error is
    // caught.
    KestTest::StderrCapture stderrText;
    const fs::path placed = ocr.run({t / "scan.png"}, {});
    EXPECT_EQ(stderrText.text(), "") << "the engine printed its own messages";
    // The text lands beside the image under its base name.
    EXPECT_EQ(placed, t / "scan.txt");
    // The last line has no newline after it, unlike the text that was drawn.
    EXPECT_EQ(KestTest::readText(placed), "안녕하세요 여러분\nThe lighthouse keeper");
}

TEST(TextRecognition, ABlankPageHasNoText) {
    KEST_REQUIRE_OCR();
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    shell("convert -size 300x200 xc:white " + quoted(t / "blank.png"));
    try {
        Recipe::find("ocr")->run({t / "blank.png"}, {});
        // Reached only if run() returned; a blank page must end in an error, not in an empty text
        // file.
        ADD_FAILURE() << "no error";
    } catch (const WorkError& error) {
        EXPECT_EQ(error.message(), "인식된 글자가 없어요.");
    }
    // The image is still the folder's sole file, so the failed run left no output.
    EXPECT_EQ(KestTest::fileNames(t.path()), std::vector<std::string>{"blank.png"});
    std::vector<unsigned char> white(10 * 10, 255);
    // One level lower an empty page is no error: 100 white bytes simply give an empty list, and
    // the message above comes from the recipe's side.
    EXPECT_TRUE(TextRecognition::lines({white.data(), 10, 10, 1, 10, 300}).empty());
}
