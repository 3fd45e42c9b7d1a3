// test-label: doc-tools
// The office engine with the real soffice, on inputs soffice makes from the
// small flat files under Fixtures/Docs/Office.
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(KEST_FIXTURES) / "Docs" / "Office";

using KestTest::quoted;

// soffice in a profile of the test's own, as a user would run it.
fs::path officeMade(const fs::path& source, const std::string& to, const fs::path& folder) {
    const fs::path profile = folder / "maker-profile";
    // HOME is redirected along with the profile, so the maker run stays out of the user's own
    // settings. The profile path goes into the URL unencoded and unquoted, so `folder` must not
    // contain spaces or other characters that need encoding.
    const std::string command = "HOME=" + quoted(folder) + " soffice -env:UserInstallation=file://" + profile.string() +
                                " --headless --norestore --convert-to " + to + " --outdir " + quoted(folder) + " " +
                                quoted(source) + " >/dev/null 2>&1";
    // The exit status is not looked at. A caller that depends on the file has to check that it
    // exists, as the tests do for their docx, xlsx and pptx inputs.
    KestTest::runShell(command);
    // soffice names its result after the source's base name, so `to` must be a bare extension such
    // as "docx", without a filter name behind it.
    return folder / (source.stem().string() + "." + to);
}

ConvertRequest request(const fs::path& input, const fs::path& folder, const FormatID& from, const FormatID& to) {
    ConvertRequest r;
    r.input = input;
    // The output keeps the input's base name: memo.docx to pdf under folder X gives
    // X/out/memo.pdf.
    r.output = folder / "out" / (input.stem().string() + "." + to.raw);
    r.edge.from = from;
    r.edge.to = to;
    r.edge.cost = 25;
    r.original = from;
    r.work = folder / ("work-" + from.raw + "-" + to.raw);
    return r;
}

// The redirection is appended to the text, so in a compound command it covers the last part alone.
// A background command has to redirect its own error output.
std::string shell(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }

} // namespace

TEST(LibreOfficeConversion, OfficeFilesIntoTheirTargets) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdftotext");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path docx = officeMade(fixtures / "memo.fodt", "docx", temp.path());
    const fs::path xlsx = officeMade(fixtures / "book.fods", "xlsx", temp.path());
    const fs::path pptx = officeMade(fixtures / "slides.fodp", "pptx", temp.path());
    // All cases below build on these three files, so the test stops here if soffice could not make
    // one of them.
    ASSERT_TRUE(fs::exists(docx) && fs::exists(xlsx) && fs::exists(pptx));
    const fs::path tsv = temp.write("table.tsv", "name\tcount\nfig\t12\n");

    // The sheet number is given as text, as it arrives in the document options.
    PresetOptions second;
    second.document = DocumentOptions{};
    second.document->sheet = "2";
    PresetOptions pdfA;
    pdfA.document = DocumentOptions{};
    pdfA.document->pdfA = true;
    struct Case {
        const char* what;
        fs::path input;
        FormatID from, to;
        PresetOptions options;
        std::string check;    // a shell command on OUT
        std::string contains; // in its output
        std::string lacks;    // not in its output (empty: no check)
    };
    // The two csv cases work as a pair: each looks for a cell of its own sheet and for the absence
    // of the other sheet's name, so an export of both sheets, or of the wrong one, fails. An xlsx
    // file is a ZIP package that keeps cell texts in xl/sharedStrings.xml, hence the unzip checks.
    const Case cases[] = {
        {"docx to pdf", docx, "docx", "pdf", {}, "pdftotext OUT -", "lighthouses", ""},
        {"the second sheet to csv", xlsx, "xlsx", "csv", second, "cat OUT", "BetaA1,BetaB1", "Alpha"},
        {"the first sheet without a number", xlsx, "xlsx", "csv", {}, "cat OUT", "AlphaA1", "Beta"},
        {"tab-separated to xlsx", tsv, "tsv", "xlsx", {}, "unzip -p OUT xl/sharedStrings.xml", "fig", ""},
        {"pptx to pdf", pptx, "pptx", "pdf", {}, "pdftotext OUT -", "harbours", ""},
        {"PDF/A", docx, "docx", "pdf", pdfA, "pdfinfo -meta OUT", "pdfaid:part", ""},
        {"fods to xlsx", fixtures / "book.fods", "fods", "xlsx", {}, "unzip -l OUT", "xl/workbook.xml", ""},
    };
    CancelToken cancel;
    std::optional<fs::path> madePDF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case works in a folder named after it, so the results do not overwrite each other
        // although several are called memo.pdf. "PDF/A" contains a slash and simply becomes two
        // nested folders.
        ConvertRequest r = request(c.input, temp / c.what, c.from, c.to);
        r.options = c.options;
        ASSERT_NO_THROW(LibreOfficeEngine().convert(r, {}, cancel));
        std::string command = c.check;
        // Replaces the first OUT with the quoted path, so "pdftotext OUT -" runs on this case's
        // result. Each check must contain OUT, since replacing at "not found" would throw.
        command.replace(command.find("OUT"), 3, quoted(r.output));
        const std::string seen = shell(command);
        EXPECT_NE(seen.find(c.contains), std::string::npos) << seen;
        if (!c.lacks.empty()) {
            EXPECT_EQ(seen.find(c.lacks), std::string::npos) << seen;
        }
        // The table's check accepts any part number; this one pins the engine's choice to PDF/A
        // part 2.
        if (std::string(c.what) == "PDF/A") {
            EXPECT_NE(seen.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos) << seen;
        }
        // The finished PDF is kept as the input for the PDF to SVG conversion after the loop.
        if (std::string(c.what) == "docx to pdf") madePDF = r.output;
    }
    ASSERT_TRUE(madePDF);
    ConvertRequest svg = request(*madePDF, temp / "pdf to svg", "pdf", "svg");
    ASSERT_NO_THROW(LibreOfficeEngine().convert(svg, {}, cancel));
    EXPECT_NE(KestTest::readText(svg.output).find("<svg"), std::string::npos);
}

TEST(LibreOfficeConversion, DocumentsRunNoMacrosAndFetchNoLinks) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("python3");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    CancelToken cancel;

    // An on-load macro would leave $HOME/macro-ran behind.
    ConvertRequest macro = request(fixtures / "macro.fods", temp / "macro", "fods", "csv");
    ASSERT_NO_THROW(LibreOfficeEngine().convert(macro, {}, cancel));
    // The sheet's text in the result proves that the document was really opened. Without that, a
    // missing macro-ran file would say nothing about macros.
    EXPECT_NE(KestTest::readText(macro.output).find("macro sheet"), std::string::npos);
    EXPECT_FALSE(fs::exists(Paths::home() / "macro-ran"));

    // A picture linked to a local web server: the server hears nothing.
    const fs::path stub = temp.write("stub.py", R"PY(import http.server, sys
class Count(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1] + "/requests", "a") as f: f.write(self.path + "\n")
        self.send_response(404); self.end_headers()
    do_HEAD = do_GET
    def log_message(self, *a): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Count)
with open(sys.argv[1] + "/port.tmp", "w") as f: f.write(str(server.server_address[1]))
import os; os.rename(sys.argv[1] + "/port.tmp", sys.argv[1] + "/port")
server.serve_forever()
)PY");
    // The server asks the system for a free port and publishes it by renaming port.tmp to port, so
    // a file called port is complete as soon as it exists. Its own output is discarded so that
    // `started` holds nothing but the process id that echo prints.
    const std::string started =
        shell("python3 " + quoted(stub) + " " + quoted(temp.path()) + " >/dev/null 2>&1 & echo $!");
    // Ended however the test ends.
    struct Server {
        pid_t pid;
        // The object is declared after `temp` and so is destroyed before it: the server stops
        // before its folder goes away, also when an ASSERT leaves the test early.
        ~Server() { ::kill(pid, SIGTERM); }
    } server{static_cast<pid_t>(std::stoi(started))};
    // Waits at most 500 times 10 ms, about five seconds, for the server to publish its port. If it
    // never does, the ASSERT below ends the test.
    for (int i = 0; i < 500 && !fs::exists(temp / "port"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string port = KestTest::readText(temp / "port");
    ASSERT_FALSE(port.empty());
    const fs::path linked = temp.write(
        "linked.fodt",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text><text:p>Picture "
        "below<draw:frame draw:name=\"p\" text:anchor-type=\"as-char\" svg:width=\"2cm\" "
        "svg:height=\"2cm\"><draw:image "
        "xlink:href=\"http://127.0.0.1:" +
            port +
            "/picture.png\" xlink:type=\"simple\" xlink:show=\"embed\" "
            "xlink:actuate=\"onLoad\"/></draw:frame></text:p></office:text></office:body></office:document>\n");
    // The same file in a plain profile does reach the server, so silence means something.
    officeMade(linked, "pdf", temp / "plain");
    // Must be read before the log is removed on the next line. The removal leaves the log for the
    // engine's run alone, so one request from the plain run cannot be blamed on the engine.
    const bool plainAsks = !KestTest::readText(temp / "requests").empty();
    fs::remove(temp / "requests");
    ConvertRequest picture = request(linked, temp / "picture", "fodt", "pdf");
    ASSERT_NO_THROW(LibreOfficeEngine().convert(picture, {}, cancel));
    // The document must still convert without its picture; an engine that merely failed would also
    // leave the log empty.
    EXPECT_TRUE(fs::exists(picture.output));
    EXPECT_EQ(KestTest::readText(temp / "requests"), "");
    // A plain soffice that does not fetch the picture is no failure of the engine, but the silence
    // then proves less, so the run says so.
    if (!plainAsks) std::cout << "note: a plain profile did not fetch the picture either\n";
}

TEST(LibreOfficeConversion, AtMostTwoOfficeProcessesAcrossTwoKestrandProcesses) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pgrep");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path docx = officeMade(fixtures / "memo.fodt", "docx", temp.path());
    ASSERT_TRUE(fs::exists(docx));
    // The engine's profiles lie under this folder, so its path in a command line marks the
    // processes to count. The soffice run that made the docx used a profile under `temp` and does
    // not match.
    const fs::path cache = Paths::cacheFolder() / "LibreOffice";

    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    auto watcher = std::async(std::launch::async, [&] {
        while (!done) {
            // The brackets keep the search from counting the shell that runs it: the pattern
            // matches "soffice.bin", but the shell's command line holds the text
            // "[s]office[.]bin", which the pattern does not match.
            const std::string count = shell("pgrep -c -f " + quoted(fs::path("[s]office[.]bin.*" + cache.string())));
            // The watcher is the sole writer of `most`, so reading and then storing it loses no
            // update. Empty output counts as zero.
            most = std::max(most.load(), count.empty() ? 0 : std::stoi(count));
            // The peak is sampled about every 20 ms, so an overlap shorter than that can go
            // unseen.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::future<bool>> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            CancelToken cancel;
            ConvertRequest r = request(docx, temp / ("hop-" + std::to_string(i)), "docx", "pdf");
            LibreOfficeEngine().convert(r, {}, cancel);
            return fs::exists(r.output);
        }));
    // The fourth conversion goes through the command-line program in a process of its own, so a
    // limit held in one process's memory would not be enough to pass.
    auto other = std::async(std::launch::async, [&] {
        return KestTest::runProgram({"convert", docx.string(), "--to", "pdf", "-o", (temp / "cli").string()});
    });
    for (auto& run : runs) EXPECT_TRUE(run.get());
    const auto cli = other.get();
    // Set after all four conversions have ended, since the watcher loops until it sees this flag.
    // Waiting for the watcher next makes `most` final before it is compared.
    done = true;
    watcher.get();
    EXPECT_EQ(cli.exit, 0) << cli.err;
    EXPECT_TRUE(fs::exists(temp / "cli" / "memo.pdf"));
    EXPECT_LE(most, 2);
    // The lower bound shows that the pattern matched real processes; a search that found nothing
    // would satisfy the upper limit too.
    EXPECT_GE(most, 1);
}
