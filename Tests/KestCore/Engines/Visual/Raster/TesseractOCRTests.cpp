// test-label: ocr
#include "KestCore/Engines/Visual/Raster/TesseractOCREngine.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Tests text recognition from the language list to the finished file. Small shell scripts written
// by script act as the tesseract program, so its arguments, its output and its failures can be set
// exactly, while other tests use the real program and are skipped without it. Conversions start
// from a job built by request, which turns pages into images in the work folder, hands them over
// in a list file and puts the result in place of the output. Results from the real program are
// compared through words, which ignores layout.
fs::path script(const TempFolder& folder, const std::string& name, const std::string& body) {
    const fs::path file = folder.write(name, "#!/bin/sh\n" + body);
    ::chmod(file.c_str(), 0755);
    return file;
}

// The source format comes from the input's extension, but the target is passed separately, because
// one PDF can become either text or another PDF.
ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& to, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(input.extension().string());
    r.edge.to = FormatID(to);
    r.edge.mode = EdgeMode::ocr;
    r.original = r.edge.from;
    r.work = work;
    return r;
}

// Runs of spaces, punctuation and line breaks become one space, with none at either end:
// "Quarterly report.\n\n" gives "Quarterly report". Bytes from 0x80 up are kept, so UTF-8 letters
// outside ASCII survive.
std::string words(const std::string& text) {
    std::string out;
    // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
    // 0x7F would be as a signed char.
    for (unsigned char c : text)
        if (std::isalnum(c) || c >= 0x80) out += static_cast<char>(c);
        else if (!out.empty() && out.back() != ' ') out += ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

} // namespace

TEST(TesseractOCR, AsksForEveryKnownLanguageItLists) {
    TempFolder t;
    const struct {
        const char* listing;
        const char* languages;
    } cases[] = {
        {"List of available languages in \"/x/\" (3):\neng\nkor\nosd\n", "kor+eng"},
        {"chi_tra\r\nchi_sim\r\njpn\vkor\feng\n", "kor+eng+jpn+chi_sim+chi_tra"},
        {"deu\nfra\n", "eng"},
        {" eng\nkor \n", "eng"}, // lines are compared as they stand
        {"", "eng"},
    };
    CancelToken cancel;
    int n = 0;
    for (const auto& c : cases) {
        const fs::path listing = t.write("listing" + std::to_string(n), c.listing);
        const fs::path program =
            script(t, "list" + std::to_string(n++), "cat " + quoted(listing) + "\n");
        // The result follows a fixed order and not the listing's: chi_tra comes first in the
        // second case and last in its answer. osd is passed over, and eng is the answer when no
        // known language is left.
        EXPECT_EQ(TesseractOCREngine::languages(program, cancel), c.languages) << c.listing;
    }
    // A listing that fails or never ends counts as none.
    EXPECT_EQ(TesseractOCREngine::languages(script(t, "fails", "echo kor; exit 3\n"), cancel), "eng");
    // exec puts sleep in the shell's place, so stopping the program also ends the sleep. The limit
    // of one second keeps the test short.
    EXPECT_EQ(TesseractOCREngine::languages(script(t, "hangs", "echo kor\nexec sleep 30\n"), cancel, Seconds(1)),
              "eng");
}

TEST(TesseractOCR, PagesGoToOneRunThroughTheirListAndTheResultReplacesTheOutput) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("vipsheader");
    KestTest::IsolatedHome home;
    TempFolder t;
    // A stand-in that logs its arguments and writes the result it is asked for.
    const fs::path log = t / "args.log";
    fs::create_directories(Paths::enginesFolder());
    // For a conversion, $2 is the output name without its ending and $5 the format, so the stub
    // writes for example tess-out.txt with the line "result txt". The language query is answered
    // first and leaves no log.
    const std::string body = "if [ \"$1\" = --list-langs ]; then printf 'eng\\nkor\\n'; exit 0; fi\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                             quoted(log) + "\necho \"result $5\" > \"$2.$5\"\n";
    const fs::path fake = Paths::enginesFolder() / "tesseract";
    std::ofstream(fake) << "#!/bin/sh\n" << body;
    ::chmod(fake.c_str(), 0755);
    // Makes sure the stub is in place and found before anything is converted with it.
    ASSERT_TRUE(TesseractOCREngine::engineStatus().available);

    const fs::path page = KestTest::Pdf::page(t, "p.pdf", "page");
    const fs::path pdf = KestTest::Pdf::repeated(t, "three.pdf", page, 3);
    CancelToken cancel;
    for (const char* to : {"txt", "pdf"}) {
        // Each format gets its own work folder, so the page list and images checked below come
        // from this run.
        const fs::path work = t / (std::string("work-") + to);
        const fs::path out = t / "o" / (std::string("three.") + to);
        fs::create_directories(out.parent_path());
        t.write(std::string("o/three.") + to, "an older result");
        std::vector<double> progress;
        TesseractOCREngine::shared()->convert(request(pdf, out, to, work), [&](double f) { progress.push_back(f); },
                                              cancel);
        EXPECT_EQ(KestTest::readText(out), std::string("result ") + to + "\n");
        const std::string list = KestTest::readText(work / "pages.txt");
        // The names are padded with zeros, and the pages must be listed in their order in the PDF.
        EXPECT_EQ(list, (work / "ocr-0001.png").string() + "\n" + (work / "ocr-0002.png").string() + "\n" +
                            (work / "ocr-0003.png").string() + "\n");
        // The log has one argument to a line: the list file, the output name, -l, the languages
        // and the format. One set of arguments for three pages shows that they went in together.
        EXPECT_EQ(KestTest::readText(log), (work / "pages.txt").string() + "\n" + (work / "tess-out").string() +
                                               "\n-l\nkor+eng\n" + to + "\n");
        // 300 dpi by default: a letter page is 2550 pixels wide, and says so.
        EXPECT_EQ(KestTest::runShell("vipsheader -f width " + quoted(work / "ocr-0002.png")).out, "2550\n");
        // vips gives the resolution in pixels per millimetre, and 300 / 25.4 is 11.811.
        EXPECT_EQ(KestTest::runShell("vipsheader -f xres " + quoted(work / "ocr-0002.png")).out.substr(0, 6), "11.811");
        EXPECT_EQ(progress, (std::vector<double>{0.2, 1.0}));
    }
    // Nothing written: the message, and the output left alone.
    std::ofstream(fake) << "#!/bin/sh\nexit 0\n";
    // The loop above left "result txt" in this file, and the failing run must not disturb it.
    const fs::path out = t / "o" / "three.txt";
    try {
        TesseractOCREngine::shared()->convert(request(pdf, out, "txt", t / "work-none"), {}, cancel);
        ADD_FAILURE() << "converted";
    } catch (const VisualError& error) {
        EXPECT_EQ(error.message(), "Tesseract가 결과를 만들지 못했어요.");
    }
    EXPECT_EQ(KestTest::readText(out), "result txt\n");
}

TEST(TesseractOCR, RecognisesAScanLikeTheProgramItself) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    if (!TesseractOCREngine::engineStatus().available) GTEST_SKIP() << "needs the program tesseract";
    TempFolder t;
    ASSERT_EQ(KestTest::runShell("convert -size 1400x300 xc:white -font DejaVu-Sans -pointsize 44 -fill black "
                                 "-annotate +40+110 'Quarterly report' -annotate +40+220 'Revenue grew nicely' "
                                 "-units PixelsPerInch -density 150 " +
                                 quoted(t / "scan.png"))
                  .status,
              0);
    CancelToken cancel;
    const fs::path out = t / "o" / "scan.txt";
    fs::create_directories(out.parent_path());
    TesseractOCREngine::shared()->convert(request(t / "scan.png", out, "txt", t / "work"), {}, cancel);
    const std::string theirs =
        KestTest::runShell("tesseract " + quoted(t / "scan.png") + " - -l " +
                           TesseractOCREngine::languages("/usr/bin/tesseract", cancel) + " 2>/dev/null")
            .out;
    // Only the words are compared, so differences in spacing and line breaks do not matter.
    EXPECT_EQ(words(KestTest::readText(out)), words(theirs));
    // Without this check two empty results would count as a match.
    EXPECT_NE(words(theirs).find("Quarterly report"), std::string::npos) << theirs;
}

TEST(TesseractOCR, RefusesLockedAndUnreadablePDFs) {
    KEST_REQUIRE_PDF_TOOLS();
    KestTest::IsolatedHome home;
    if (!TesseractOCREngine::engineStatus().available) GTEST_SKIP() << "needs the program tesseract";
    TempFolder t;
    const fs::path locked = KestTest::Pdf::locked(t, "locked.pdf", KestTest::Pdf::page(t, "p.pdf"));
    const fs::path text = t.write("text.pdf", "not a pdf\n");
    CancelToken cancel;
    // Both files end in .pdf and fail for different reasons, so each needs its own message.
    for (const auto& [input, message] :
         {std::pair{locked, "암호가 걸린 PDF예요."}, std::pair{text, "PDF를 열 수 없어요."}}) {
        const fs::path out = t / "o" / "x.txt";
        fs::create_directories(out.parent_path());
        try {
            TesseractOCREngine::shared()->convert(request(input, out, "txt", t / "work"), {}, cancel);
            // Reached only when convert does not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << input;
        } catch (const VisualError& error) {
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST(TesseractOCR, EdgesCoverPDFAndTheReadableImages) {
    const auto& edges = TesseractOCREngine::edgeList();
    // An ASSERT, because the first two entries are read by index right after it.
    ASSERT_GE(edges.size(), 4u);
    EXPECT_EQ(edges[0].from, FormatID("pdf"));
    EXPECT_EQ(edges[0].to, FormatID("pdf"));
    EXPECT_EQ(edges[1].to, FormatID("txt"));
    // The cost and mode are the same for all edges, and each source format has to be in the
    // registry.
    for (const ConversionEdge& edge : edges) {
        EXPECT_EQ(edge.mode, EdgeMode::ocr);
        EXPECT_EQ(edge.cost, 36);
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
    }
}
