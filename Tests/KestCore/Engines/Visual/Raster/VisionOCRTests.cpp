// test-label: ocr
#include "KestCore/Engines/Visual/Raster/OCRKit.hpp"
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Takes the vertical centre and stores the edge half a height below it, so centre 0.805 with
// height 0.03 gives y 0.79. Larger y means higher on the page, and the width is fixed at 0.2.
OCRKit::Line line(const std::string& text, double x, double midY, double height) {
    return {text, x, midY - height / 2, 0.2, height};
}

std::vector<std::string> texts(const std::vector<OCRKit::Line>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

// The source format comes from the input's extension, with the leading dot std::filesystem keeps,
// and the work folder sits beside the output. An engine run therefore stays inside the folder the
// test gave it.
ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& to) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(input.extension().string());
    r.edge.to = FormatID(to);
    r.edge.mode = EdgeMode::ocr;
    r.original = r.edge.from;
    r.work = output.parent_path() / "work";
    return r;
}

// Reduces text to words with single spaces between them, so two OCR results can be compared
// without their line breaks and punctuation: "Invoice, total\n" becomes "Invoice total".
std::string words(const std::string& text) {
    std::string out;
    // The unsigned type matters twice: std::isalnum is undefined for negative values, and the
    // bytes of UTF-8 Hangul must compare as 0x80 or more to be kept.
    for (unsigned char c : text)
        if (std::isalnum(c) || c >= 0x80) out += static_cast<char>(c);
        else if (!out.empty() && out.back() != ' ') out += ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Drops the error output and the exit status, so a failed command shows up through the text a
// caller then fails to find.
std::string run(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }

} // namespace

TEST(OCRReadingOrder, RowsFromTheTopThenLeftToRight) {
    // Centres 0.005 apart with heights 0.02 and 0.03 share a row; 0.02 apart they do not.
    std::vector<OCRKit::Line> row{line("right", 0.6, 0.8, 0.02), line("left", 0.1, 0.805, 0.03)};
    OCRKit::readingOrder(row);
    EXPECT_EQ(texts(row), (std::vector<std::string>{"left", "right"}));
    // The lower line stands further left, so judging the two as one row would put it first and
    // fail the check.
    std::vector<OCRKit::Line> rows{line("lower", 0.1, 0.8, 0.02), line("upper", 0.6, 0.82, 0.02)};
    OCRKit::readingOrder(rows);
    EXPECT_EQ(texts(rows), (std::vector<std::string>{"upper", "lower"}));
    // Equal lines keep the order they came in; a long mixed list stays whole.
    std::vector<OCRKit::Line> many;
    // Rows of three lie 0.05 apart with heights of 0.02, and x jumps about within a row: 0, 0.2,
    // 0.4, then 0.1, 0.3, 0. The last row holds one line.
    for (int i = 0; i < 37; ++i) many.push_back(line("l" + std::to_string(i), (i * 7 % 5) / 10.0, 0.9 - (i / 3) * 0.05, 0.02));
    OCRKit::readingOrder(many);
    ASSERT_EQ(many.size(), 37u);
    for (std::size_t i = 1; i < many.size(); ++i) {
        const double a = many[i - 1].y, b = many[i].y;
        EXPECT_GE(a + 1e-9, b) << i;
        // Lines of one row were built with the same y, so there x must not decrease.
        if (std::abs(a - b) < 1e-9) EXPECT_LE(many[i - 1].x, many[i].x) << i;
    }
    // Pages joined by a blank line, a final line feed.
    EXPECT_EQ(OCRKit::text({{line("B", 0.1, 0.5, 0.02), line("A", 0.1, 0.7, 0.02)}, {}}), "A\nB\n\n\n");
}

TEST(OCRLanguages, AHintGoesFirstAndOnlyInstalledDataStays) {
    // Plays the lookup of installed data: it gets three-letter codes and returns the ones it knows
    // in the order given. The results below are language tags, so languages() has to map between
    // the two.
    const auto all = [](const std::vector<std::string>& codes) {
        std::vector<std::string> out;
        for (const std::string& c : codes)
            if (c == "kor" || c == "eng" || c == "jpn" || c == "chi_sim" || c == "chi_tra" || c == "fra") out.push_back(c);
        return out;
    };
    const auto koreanOnly = [](const std::vector<std::string>& codes) {
        std::vector<std::string> out;
        for (const std::string& c : codes)
            if (c == "kor") out.push_back(c);
        return out;
    };
    const auto none = [](const std::vector<std::string>&) { return std::vector<std::string>{}; };
    using L = std::vector<std::string>;
    // The default order, expected whenever the hint is absent, unknown, or already names the first
    // entry.
    const L five{"ko-KR", "en-US", "ja-JP", "zh-Hans", "zh-Hant"};
    EXPECT_EQ(VisionOCREngine::languages(std::nullopt, all), five);
    EXPECT_EQ(VisionOCREngine::languages("KO", all), five);
    // A hint from the default list moves to the front and is not repeated further down.
    EXPECT_EQ(VisionOCREngine::languages("en-US", all), (L{"en-US", "ko-KR", "ja-JP", "zh-Hans", "zh-Hant"}));
    // A region can select the script: zh-tw, in lower case, must reach zh-Hant and not zh-Hans.
    EXPECT_EQ(VisionOCREngine::languages("zh-tw", all), (L{"zh-Hant", "ko-KR", "en-US", "ja-JP", "zh-Hans"}));
    // French is outside the default list, so it is added and the result grows to six.
    EXPECT_EQ(VisionOCREngine::languages("fr-FR", all), (L{"fr-FR", "ko-KR", "en-US", "ja-JP", "zh-Hans", "zh-Hant"}));
    EXPECT_EQ(VisionOCREngine::languages("qq", all), five);
    EXPECT_EQ(VisionOCREngine::languages("ko-kr", all), five);
    // A hint whose data is not installed is dropped like the others, which leaves Korean alone.
    EXPECT_EQ(VisionOCREngine::languages("ja", koreanOnly), (L{"ko-KR"}));
    // With no data at all the list still holds English and is not empty.
    EXPECT_EQ(VisionOCREngine::languages(std::nullopt, none), (L{"en-US"}));
}

class VisionOCR : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the tests below can rely on
    // both tools.
    void SetUp() override {
        if (!VisionOCREngine::engineStatus().available) GTEST_SKIP() << "needs the recognition library and its data";
        if (!KestTest::findProgram("convert")) GTEST_SKIP() << "needs the program convert";
    }
    TempFolder t;
    CancelToken cancel;

    fs::path scan() {
        const fs::path file = t / "scan.png";
        // EXPECT is needed here because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(KestTest::runShell("convert -size 1500x500 xc:white -fill black -font 'Noto-Serif-CJK-KR' "
                                     "-pointsize 56 -annotate +60+160 '안녕하세요 여러분' -font DejaVu-Sans "
                                     "-annotate +60+340 'Invoice total paid' -units PixelsPerInch -density 150 " +
                                     quoted(file))
                      .status,
                  0);
        return file;
    }
    // Names the output after the input's stem, so blank.png to txt becomes o/blank.txt. Errors
    // from the engine pass through, which the tests of bad input depend on.
    fs::path convert(const fs::path& input, const std::string& to) {
        const fs::path out = t / "o" / (input.stem().string() + "." + to);
        fs::create_directories(out.parent_path());
        VisionOCREngine::shared()->convert(request(input, out, to), {}, cancel);
        return out;
    }
};

// Holds the engine's text against the tesseract program on the same picture, then checks the PDF
// three ways: its text can be extracted, its structure is valid, and it renders like the scan.
TEST_F(VisionOCR, AScanBecomesTextAndASearchablePDFThatLooksTheSame) {
    const fs::path png = scan();
    const std::string ours = words(KestTest::readText(convert(png, "txt")));
    const std::string theirs = words(run("tesseract " + quoted(png) + " - -l kor+eng"));
    EXPECT_EQ(ours, theirs);
    EXPECT_NE(ours.find("안녕하세요"), std::string::npos) << ours;
    EXPECT_NE(ours.find("Invoice total paid"), std::string::npos) << ours;

    if (!KestTest::findProgram("pdftotext") || !KestTest::findProgram("pdffonts")) GTEST_SKIP() << "needs poppler-utils";
    const fs::path pdf = convert(png, "pdf");
    const std::string found = words(run("pdftotext " + quoted(pdf) + " -"));
    EXPECT_NE(found.find("안녕하세요"), std::string::npos) << found;
    EXPECT_NE(found.find("Invoice total paid"), std::string::npos) << found;
    // The scan itself carries no fonts, so a font listed here comes from the added text layer.
    EXPECT_NE(run("pdffonts " + quoted(pdf)).find("Identity-H"), std::string::npos);
    EXPECT_EQ(KestTest::runShell("qpdf --check " + quoted(pdf) + " >/dev/null 2>&1").status, 0);
    EXPECT_NE(run("pdfinfo " + quoted(pdf)).find("Kestrand OCR"), std::string::npos);
    // 1500 px at 150 dpi (as the PNG stores it, per centimetre) is 720 pt; the text layer shows nothing.
    EXPECT_NE(run("pdfinfo " + quoted(pdf)).find("Page size:       720.0"), std::string::npos);
    // Renders at the scan's own 1500x500 so the two pictures can be compared pixel by pixel;
    // -singlefile keeps a page number out of the name back.png.
    run("pdftoppm -scale-to-x 1500 -scale-to-y 500 -png -singlefile " + quoted(pdf) + " " + quoted(t / "back"));
    // The metric arrives on the error stream, so this calls runShell with 2>&1; run() would throw
    // the number away.
    const std::string diff = KestTest::runShell("compare -metric AE -fuzz 10% " + quoted(png) + " " +
                                                quoted(t / "back.png") + " null: 2>&1")
                                 .out;
    // The limit is 1% of the pixels, 7500 of 750000.
    EXPECT_LT(std::atof(diff.c_str()), 1500 * 500 * 0.01) << diff; // resampled edges only
}

// Three pages show that a PDF keeps its page count, and the two font checks show that the layer is
// added to the page content and does not replace it.
TEST_F(VisionOCR, ABornDigitalPDFKeepsItsFontsAndGainsTheLayer) {
    KEST_REQUIRE_PDF_TOOLS();
    const fs::path page = KestTest::Pdf::page(t, "p.pdf", "Contract number seven");
    const fs::path three = KestTest::Pdf::repeated(t, "three.pdf", page, 3);
    const fs::path out = convert(three, "pdf");
    EXPECT_EQ(KestTest::Pdf::pageCount(out), 3);
    const std::string fonts = run("pdffonts " + quoted(out));
    EXPECT_NE(fonts.find("DejaVu"), std::string::npos) << fonts; // the page's own font, kept
    EXPECT_NE(fonts.find("Identity-H"), std::string::npos) << fonts;
}

TEST_F(VisionOCR, NothingToReadAndBadInputs) {
    ASSERT_EQ(KestTest::runShell("convert -size 400x300 xc:white " + quoted(t / "blank.png")).status, 0);
    try {
        convert(t / "blank.png", "txt");
        ADD_FAILURE() << "converted a blank page to text";
    } catch (const VisualError& error) {
        EXPECT_EQ(error.message(), "인식된 글자가 없어요.");
    }
    EXPECT_FALSE(fs::exists(t / "o" / "blank.txt"));
    // The same blank page is an error as text but a valid one-page PDF, since the picture is still
    // worth keeping.
    const fs::path pdf = convert(t / "blank.png", "pdf");
    if (KestTest::findProgram("qpdf")) EXPECT_EQ(KestTest::Pdf::pageCount(pdf), 1);

    // The extension claims a PDF, so the failure has to come from the content.
    const fs::path text = t.write("fake.pdf", "not a pdf\n");
    try {
        convert(text, "pdf");
        ADD_FAILURE() << "converted text";
    } catch (const VisualError& error) {
        EXPECT_EQ(error.message(), "PDF를 열 수 없어요.");
    }
    EXPECT_FALSE(fs::exists(t / "o" / "fake.pdf"));
    // A cancel before the first page leaves nothing.
    CancelToken stop;
    stop.cancel();
    // Earlier conversions created the folder o, so the absent file below is due to the cancel and
    // not to a missing folder.
    EXPECT_THROW(VisionOCREngine::shared()->convert(request(t / "blank.png", t / "o" / "c.pdf", "pdf"), {}, stop),
                 CancelledError);
    EXPECT_FALSE(fs::exists(t / "o" / "c.pdf"));
}
