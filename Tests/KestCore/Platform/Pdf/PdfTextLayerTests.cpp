// test-label: pdf
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

// Draws known text as SVG, turns it into a PDF with rsvg-convert and reads it back through
// PdfDocument, so positions, sizes and offsets can be worked out by hand. One test compares
// character boxes across page turns, one checks that font runs follow each other without gaps, and
// one opens an encrypted page with different passwords. The unturned page serves as the measure
// for the turned ones.
TEST(PdfTextLayer, CharacterBoxesStayInThePagesOwnSpaceHoweverItIsTurned) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    // "H" and "i" at 36 pt, the baseline 100 pt from the top of a 400 × 300 pt page.
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='400pt' height='300pt' viewBox='0 0 400 "
                            "300'><text x='50' y='100' font-size='36' font-family='DejaVu Sans'>Hi</text></svg>";
    Pdf::run("rsvg-convert -f pdf -o " + quoted(t / "hi.pdf") + " " + quoted(t.write("hi.svg", svg)));
    const PdfDocument plain = PdfDocument::open(t / "hi.pdf");
    ASSERT_EQ(plain.rotation(0), 0);
    const std::vector<PdfBox> expected = plain.characterBoxes(0);
    ASSERT_GE(expected.size(), 2u);
    EXPECT_NEAR(expected[0].x, 50, 3);
    // SVG counts y downwards and PDF upwards, so a baseline 100 pt from the top of a 300 pt page
    // lies at y = 200. The box of the H must reach above and below that line.
    EXPECT_GT(expected[0].y + expected[0].height, 200); // the top of the H, y up
    EXPECT_LT(expected[0].y, 200);

    struct Case {
        const char* turn;
        int rotation;
    } cases[] = {{"--rotate=+90", 90}, {"--rotate=+180", 180}, {"--rotate=+270", 270}};
    for (const Case& c : cases) {
        // The file is named after its angle, so the three turned copies do not overwrite each
        // other.
        const fs::path file = Pdf::changed(t, std::to_string(c.rotation) + ".pdf", t / "hi.pdf", c.turn);
        const PdfDocument turned = PdfDocument::open(file);
        EXPECT_EQ(turned.rotation(0), c.rotation);
        const std::vector<PdfBox> boxes = turned.characterBoxes(0);
        // The loop below indexes both lists by the same i, so a differing count has to stop the
        // test here.
        ASSERT_EQ(boxes.size(), expected.size()) << c.turn;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // The expected values come from the unturned page. Had the turn been applied to the
            // boxes, 90 degrees would swap width and height and move the origin.
            EXPECT_NEAR(boxes[i].x, expected[i].x, 0.01) << c.turn << " character " << i;
            EXPECT_NEAR(boxes[i].y, expected[i].y, 0.01) << c.turn << " character " << i;
            EXPECT_NEAR(boxes[i].width, expected[i].width, 0.01) << c.turn;
            EXPECT_NEAR(boxes[i].height, expected[i].height, 0.01) << c.turn;
        }
    }
}

TEST(PdfTextLayer, FontRunsCoverTheTextWithTheirSizes) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='400pt' height='300pt' viewBox='0 0 400 300'>"
        "<text x='20' y='60' font-size='30' font-family='DejaVu Sans'>Big</text>"
        "<text x='20' y='120' font-size='10' font-family='DejaVu Sans'>small 한</text></svg>";
    Pdf::run("rsvg-convert -f pdf -o " + quoted(t / "runs.pdf") + " " + quoted(t.write("runs.svg", svg)));
    const PdfDocument doc = PdfDocument::open(t / "runs.pdf");
    const std::vector<PdfFontRun> runs = doc.fontRuns(0);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().start, 0);
    EXPECT_NEAR(runs.front().size, 30, 0.5);
    EXPECT_NEAR(runs.back().size, 10, 0.5);
    // Runs count code points: "Big\nsmall 한" is 11 of them.
    EXPECT_EQ(runs.back().end, 11);
    // Together with the start at 0 and the end at 11, this leaves no gap and no overlap between
    // runs.
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].start, runs[i - 1].end);
}

TEST(PdfTextLayer, APasswordOpensALockedFileAndAWrongOneDoesNot) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path locked = Pdf::locked(t, "locked.pdf", Pdf::page(t, "page.pdf", "inside"));
    struct Case {
        const char* password;
        PdfDocument::State state;
    } cases[] = {{"u", PdfDocument::State::open}, {"o", PdfDocument::State::open}, {"x", PdfDocument::State::locked}};
    // Either the user password "u" or the owner password "o" opens the file. A wrong one gives a
    // document in the locked state instead of an exception.
    for (const Case& c : cases) {
        const PdfDocument doc = PdfDocument::open(locked, c.password);
        EXPECT_EQ(doc.state(), c.state) << c.password;
        // Text and rotation are read from an opened document, so the case with the wrong password
        // ends at the state.
        if (doc.state() == PdfDocument::State::open) {
            EXPECT_NE(doc.text(0).find("inside"), std::string::npos);
            EXPECT_EQ(doc.rotation(0), 0); // read through the same password
        }
    }
}
