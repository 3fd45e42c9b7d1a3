// test-label: doc-tools
// Office files through the built program: a good one and broken ones.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// Converts office files and a web page with the built program and inspects what comes out, using
// pdfinfo and pdftotext for the PDF. The document test first has LibreOffice itself make a docx
// from a fixture, then uses that file twice: whole, as the good input, and cut short, as a broken
// one. The shell helper returns only standard output and drops the exit status, so its callers
// judge a command by its text or by the files it leaves.
std::string shell(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }

} // namespace

TEST(KestrandOffice, ConvertsADocumentAndRefusesBrokenOnes) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("pdftotext");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path fixture = fs::path(KEST_FIXTURES) / "Docs" / "Office" / "memo.fodt";
    // The profile folder lies inside the temporary folder, which keeps this run apart from the
    // user's own LibreOffice profile. A failure shows up only as a missing memo.docx, checked
    // next.
    shell("HOME=" + quoted(temp.path()) + " soffice -env:UserInstallation=file://" + temp.path().string() +
          "/maker --headless --norestore --convert-to docx --outdir " + quoted(temp.path()) + " " + quoted(fixture) +
          " >/dev/null");
    ASSERT_TRUE(fs::exists(temp / "memo.docx"));
    fs::rename(temp / "memo.docx", temp / "report.docx");

    auto good = KestTest::runProgram(
        {"convert", (temp / "report.docx").string(), "--to", "pdf", "-o", (temp / "out").string()});
    ASSERT_EQ(good.exit, 0) << good.err;
    const fs::path pdf = temp / "out" / "report.pdf";
    EXPECT_NE(shell("pdfinfo " + quoted(pdf)).find("Pages:           1\n"), std::string::npos);
    EXPECT_NE(shell("pdftotext " + quoted(pdf) + " -").find("Kestrand memo about lighthouses"), std::string::npos);

    // A docx is a zip archive with its directory at the end, so the first third still begins like
    // a docx but can't be opened.
    const std::string bytes = KestTest::readText(temp / "report.docx");
    struct Case {
        const char* what;
        std::string name;
        std::string content;
        std::string message;
    };
    // The two inputs fail at different points: the cut file gets as far as LibreOffice, which
    // makes nothing of it, while the plain text is refused for its content.
    const Case cases[] = {
        {"a cut docx", "cut.docx", bytes.substr(0, bytes.size() / 3), "LibreOffice가 결과 파일을 만들지 못했어요."},
        {"text named xlsx", "sums.xlsx", "just some words\n", "파일 내용이 이 형식과 맞지 않아요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = temp.write("bad/" + c.name, c.content);
        // A folder for each case, so that files left by one can't affect the check on another.
        const fs::path out = temp / ("out-" + c.name);
        auto result = KestTest::runProgram({"convert", input.string(), "--to", "pdf", "-o", out.string()});
        EXPECT_EQ(result.exit, 1);
        EXPECT_NE(result.err.find(c.name), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(KestTest::fileNames(out), std::vector<std::string>{});
    }
}

// A web page goes to the office suite's word processor, not its web editor,
// which writes no word-processing format.
TEST(KestrandOffice, WebPageBecomesRichText) {
    KEST_REQUIRE_PROGRAM("soffice");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path page = temp.write("page.html", "<!DOCTYPE html><html><head><title>t</title></head><body>"
                                                  "<h1>Lighthouse log</h1><p>Kestrand keeps the lamp.</p></body></html>");
    auto result = KestTest::runProgram({"convert", page.string(), "--to", "rtf", "-o", (temp / "out").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    const std::string rtf = KestTest::readText(temp / "out" / "page.rtf");
    // rfind with position 0 looks only at the start, so this means "begins with".
    EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u);
    EXPECT_NE(rtf.find("Kestrand keeps the lamp."), std::string::npos);
}
