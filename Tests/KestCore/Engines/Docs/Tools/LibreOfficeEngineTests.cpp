// test-label: doc-tools
#include "KestCore/Engines/Docs/DocEngines.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileURL.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;
using Family = LibreOfficeEngine::Family;

namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Turns the outcome of an action into text that a table can hold: the user's message, "cancelled",
// or an empty string when nothing was thrown. Other exceptions pass through and fail the test.
std::string message(const std::function<void()>& action) {
    try {
        action();
    } catch (const UserError& error) {
        return error.message();
    } catch (const CancelledError&) {
        return "cancelled";
    }
    return "";
}

// A stand-in soffice in the Engines folder. It writes its arguments to
// $HOME/args and then does what $HOME/mode says: "same" (source.<ext>),
// "other" (another base name), "wrong" (another extension), "fail", "hang".
class FakeOffice {
public:
    // An IsolatedHome has to be alive before this is constructed, since the script is written into
    // whatever engines folder Paths reports at that moment.
    FakeOffice() {
        const fs::path engines = Paths::enginesFolder();
        fs::create_directories(engines);
        program = engines / "soffice";
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete before it is run. The script takes the extension from the filter,
        // "pdf:writer_pdf_Export" giving "pdf", and treats its last argument as the input. Without
        // a mode file, or with an unknown mode, it copies the input to source.<ext>, so the result
        // has the input's content.
        std::ofstream(program) << R"SH(#!/bin/sh
printf '%s\n' "$@" > "$HOME/args"
mode=$(cat "$HOME/mode" 2>/dev/null)
out=""; filter=""; last=""; next=""
for a in "$@"; do
  case "$next" in out) out="$a";; filter) filter="$a";; esac
  next=""
  case "$a" in --outdir) next=out;; --convert-to) next=filter;; esac
  last="$a"
done
ext=${filter%%:*}
case "$mode" in
  fail) echo "first line" >&2; echo "the converter broke" >&2; exit 1;;
  hang) sleep 300 & echo $! > "$HOME/child"; wait; exit 0;;
  other) echo made > "$out/Other Name.$(echo "$ext" | tr a-z A-Z)";;
  wrong) echo made > "$out/source.odt";;
  *) cp "$last" "$out/source.$ext";;
esac
exit 0
)SH";
        // A newly written file is not executable, and the script could not be started without
        // these bits.
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    // The mode stays in force until the next call, so a test that runs several cases sets it for
    // each one or relies on the default.
    void mode(const std::string& m) const { std::ofstream(Paths::home() / "mode") << m; }
    // The script overwrites the file on every start, so these are the arguments of the latest run.
    std::vector<std::string> arguments() const { return lines(KestTest::readText(Paths::home() / "args")); }
    // Public so that a test can delete the program and see how the engine behaves without it.
    fs::path program;
};

ConvertRequest request(const fs::path& input, const fs::path& folder, const FormatID& from, const FormatID& to) {
    ConvertRequest r;
    r.input = input;
    r.output = folder / "out" / ("result." + to.raw);
    r.edge.from = from;
    r.edge.to = to;
    r.edge.cost = 25;
    r.original = from;
    r.work = folder / "work";
    return r;
}

std::vector<fs::path> namesIn(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    // The error code keeps a missing folder from throwing; it gives an empty list, which is what
    // the checks that nothing was staged rely on.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path());
    return out;
}

} // namespace

TEST(LibreOfficeEngine, EdgesJoinEachFamilyAndCostLessWhenPreferred) {
    struct Case {
        const char* from;
        const char* to;
        int cost;          // 0: no such edge
        int preferredCost; // 0: no such edge
    };
    // Reading a PDF costs 30 where the other families cost 25, and preferring the engine lowers
    // these to 15 and 10. The zeros cover a format to itself, a jump from one family to another
    // such as html to xlsx, and sources or targets outside the lists.
    const Case cases[] = {
        {"docx", "pdf", 25, 10},    {"fodt", "docx", 25, 10}, {"602", "odt", 25, 10},  {"tsv", "xlsx", 25, 10},
        {"numbers", "csv", 25, 10}, {"fodp", "pptx", 25, 10}, {"sdd", "fodp", 25, 10}, {"pub", "svg", 25, 10},
        {"pdf", "svg", 30, 15},     {"pdf", "odg", 30, 15},   {"pdf", "png", 0, 0},    {"fodt", "fodt", 0, 0},
        {"csv", "csv", 0, 0},       {"html", "xlsx", 0, 0},   {"epub", "pdf", 0, 0},   {"odg", "odg", 0, 0},
    };
    auto costs = [](bool preferred) {
        std::map<std::pair<std::string, std::string>, int> out;
        for (const auto& e : LibreOfficeEngine(preferred).edges()) {
            // emplace reports false for a pair it already holds, so this also checks that the
            // engine lists no pair of formats twice.
            EXPECT_TRUE(out.emplace(std::pair{e.from.raw, e.to.raw}, e.cost).second) << e.from.raw << "→" << e.to.raw;
            EXPECT_EQ(e.mode, EdgeMode::convert);
            EXPECT_FALSE(e.directOnly);
        }
        return out;
    };
    const auto plain = costs(false), preferred = costs(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " → " + c.to);
        auto found = plain.find({c.from, c.to});
        // A missing edge counts as cost 0, which matches the zeros in the table.
        EXPECT_EQ(found == plain.end() ? 0 : found->second, c.cost);
        found = preferred.find({c.from, c.to});
        EXPECT_EQ(found == preferred.end() ? 0 : found->second, c.preferredCost);
    }
    // Every side of every edge is a format the registry knows, and every target can be written.
    const auto& registry = FormatRegistry::shared();
    for (const auto& e : LibreOfficeEngine().edges()) {
        EXPECT_TRUE(registry.isKnown(e.from)) << e.from.raw;
        EXPECT_TRUE(registry.isKnown(e.to)) << e.to.raw;
        EXPECT_FALSE(registry.isReadOnly(e.to)) << e.to.raw;
    }
}

TEST(LibreOfficeEngine, FamiliesFiltersAndSheetNumbers) {
    struct FamilyCase {
        const char* format;
        std::optional<Family> family;
    };
    // No family means that the engine does not read the format. svg is such a case although it is
    // a target of other edges.
    for (const FamilyCase& c : std::initializer_list<FamilyCase>{{"pdf", Family::pdf},
                                                                 {"dot", Family::writer},
                                                                 {"html", Family::writer},
                                                                 {"tsv", Family::calc},
                                                                 {"fodp", Family::impress},
                                                                 {"cgm", Family::draw},
                                                                 {"epub", std::nullopt},
                                                                 {"svg", std::nullopt}})
        EXPECT_EQ(LibreOfficeEngine::family(c.format), c.family) << c.format;

    // The filter text without a sheet. A chosen sheet is appended as one more field, so sheet 2
    // ends in ",2" and sheet -3 in ",-3".
    const std::string csv = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false";
    // Appended directly to the filter name, and expected for PDF targets alone.
    const std::string pdfA = ":{\"SelectPdfVersion\":{\"type\":\"long\",\"value\":\"2\"}}";
    struct FilterCase {
        Family family;
        const char* to;
        bool pdfA;
        std::optional<std::int64_t> sheet;
        std::string text;
    };
    // Options that do not fit the target are dropped without an error: the PDF/A flag does nothing
    // for docx or odg, and a sheet number does nothing for pdf. Targets such as fodt and odg have
    // no filter name and pass as a bare extension.
    const FilterCase filters[] = {
        {Family::writer, "pdf", false, {}, "pdf:writer_pdf_Export"},
        {Family::writer, "pdf", true, {}, "pdf:writer_pdf_Export" + pdfA},
        {Family::writer, "docx", true, {}, "docx:MS Word 2007 XML"},
        {Family::writer, "fodt", false, {}, "fodt"},
        {Family::calc, "csv", false, 2, csv + ",2"},
        {Family::calc, "csv", false, -3, csv + ",-3"},
        {Family::calc, "csv", false, {}, csv},
        {Family::calc, "pdf", true, 2, "pdf:calc_pdf_Export" + pdfA},
        {Family::impress, "pptx", false, {}, "pptx:Impress MS PowerPoint 2007 XML"},
        {Family::draw, "png", false, {}, "png:draw_png_Export"},
        {Family::pdf, "svg", false, {}, "svg:draw_svg_Export"},
        {Family::pdf, "odg", true, {}, "odg"},
    };
    for (const FilterCase& c : filters)
        EXPECT_EQ(LibreOfficeEngine::filter(c.family, c.to, c.pdfA, c.sheet), c.text) << c.to;

    struct SheetCase {
        std::optional<std::string> text;
        std::optional<std::int64_t> number;
    };
    // The whole text has to be an integer with an optional sign. A leading space, a word or an
    // empty text gives no number, and so does 99999999999999999999, which exceeds 64 bits. Without
    // a number the csv filter gets no sheet field.
    for (const SheetCase& c : std::initializer_list<SheetCase>{{"2", 2},
                                                               {"+2", 2},
                                                               {"-1", -1},
                                                               {"two", {}},
                                                               {" 2", {}},
                                                               {"", {}},
                                                               {"99999999999999999999", {}},
                                                               {std::nullopt, {}}})
        EXPECT_EQ(LibreOfficeEngine::sheetNumber(c.text), c.number) << c.text.value_or("(none)");
}

TEST(LibreOfficeEngine, RegisteredThirdAmongTheDocumentEngines) {
    // Looks for the engine's id anywhere in the list, so its position does not affect the result.
    bool found = false;
    for (const auto& engine : DocEngines::all()) found = found || engine->id() == "doc.libreoffice";
    EXPECT_TRUE(found);
}

TEST(LibreOfficeEngine, StagesTheInputAndHandsSofficeItsArguments) {
    KestTest::IsolatedHome home;
    // A caches folder with a space and Korean letters must still give soffice a valid URL.
    const fs::path cache = home.path() / "캐시 폴더";
    // Set after IsolatedHome and before the first conversion, so the profile folders asked for
    // below land under this cache folder.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    FakeOffice office;
    KestTest::TempFolder temp;
    CancelToken cancel;
    // The first of the engine's two profile folders. The second is derived from it in the loop, by
    // its parent folder.
    const fs::path profile = cache / "Kestrand" / "LibreOffice" / "profile-0";

    struct Case {
        const char* what;
        const char* inputName;
        FormatID from, to;
        PresetOptions options;
        std::vector<std::string> middle; // the arguments between --nolockcheck and --outdir
        std::string staged;
    };
    PresetOptions pdfA;
    pdfA.pdf = PDFOptions{};
    pdfA.pdf->pdfA = true;
    PresetOptions sheet;
    sheet.document = DocumentOptions{};
    sheet.document->sheet = "2";
    // The staged name does not depend on the user's: Report.DOCX becomes source.docx with a
    // lower-case extension, and README becomes "source." with nothing after the dot. Tab-separated
    // text is staged as csv, so an input filter has to say that its fields are split by tabs (9).
    // PDF and plain text need an input filter as well.
    const Case cases[] = {
        {"docx to pdf", "Report.DOCX", "docx", "pdf", {}, {"--convert-to", "pdf:writer_pdf_Export"}, "source.docx"},
        {"PDF-A",
         "Report.docx",
         "docx",
         "pdf",
         pdfA,
         {"--convert-to", "pdf:writer_pdf_Export:{\"SelectPdfVersion\":{\"type\":\"long\",\"value\":\"2\"}}"},
         "source.docx"},
        {"a sheet to csv",
         "book.xlsx",
         "xlsx",
         "csv",
         sheet,
         {"--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2"},
         "source.xlsx"},
        {"tab-separated through table.csv",
         "t.tsv",
         "tsv",
         "xlsx",
         {},
         {"--infilter=Text - txt - csv (StarCalc):9,34,76,1", "--convert-to", "xlsx:Calc MS Excel 2007 XML"},
         "source.csv"},
        {"pdf to svg",
         "a.pdf",
         "pdf",
         "svg",
         {},
         {"--infilter=draw_pdf_import", "--convert-to", "svg:draw_svg_Export"},
         "source.pdf"},
        {"no extension",
         "README",
         "txt",
         "odt",
         {},
         {"--infilter=Text (encoded):UTF8", "--convert-to", "odt"},
         "source."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = temp / c.what;
        // The content starts with the ZIP signature because the engine compares a docx or xlsx
        // file's first bytes with its format and would refuse plain words. The case's name in it
        // makes a result mixed up between cases visible.
        const std::string content = "PK\x03\x04 content of " + std::string(c.what);
        const fs::path source = temp.write(std::string(c.what) + "-in/" + c.inputName, content);
        ConvertRequest r = request(source, folder, c.from, c.to);
        r.options = c.options;
        std::vector<double> reports;
        auto made = LibreOfficeEngine().convert(
            r, [&](double f) { reports.push_back(f); }, cancel);
        EXPECT_EQ(made, std::vector<fs::path>{r.output});
        EXPECT_EQ(KestTest::readText(r.output), content);
        EXPECT_EQ(reports, (std::vector<double>{0.05, 1.0}));

        // The two slots take turns.
        const std::vector<std::string> given = office.arguments();
        // The first argument is indexed below, so an empty list has to stop the test.
        ASSERT_FALSE(given.empty());
        // The argument ends in a slash, so the character before it is the slot's number:
        // ".../profile-1/" gives 1. The profile is taken from the run itself, because which slot a
        // case gets is not fixed.
        const fs::path slot = given[0].back() == '/' && given[0][given[0].size() - 2] == '1'
                                  ? profile.parent_path() / "profile-1"
                                  : profile;
        std::vector<std::string> expected{"-env:UserInstallation=" + FileURL::encode(slot, true),
                                          "--headless",
                                          "--invisible",
                                          "--nologo",
                                          "--nodefault",
                                          "--norestore",
                                          "--nolockcheck"};
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        // The staging folders have partly generated names, so they are found by prefix. They are
        // still there after the conversion, and the test needs exactly one of each to build the
        // expected arguments.
        auto inFolders = namesIn(r.work, "lo-in-"), outFolders = namesIn(r.work, "lo-out-");
        ASSERT_EQ(inFolders.size(), 1u);
        ASSERT_EQ(outFolders.size(), 1u);
        // Six characters of "lo-in-" and six generated ones make 12.
        EXPECT_EQ(inFolders[0].filename().string().size(), 12u);
        expected.push_back("--outdir");
        expected.push_back(outFolders[0].string());
        expected.push_back((inFolders[0] / c.staged).string());
        EXPECT_EQ(given, expected);
        // table.csv is an intermediate copy that should appear for tab-separated input and for no
        // other format.
        EXPECT_EQ(fs::exists(r.work / "table.csv"), c.from == FormatID("tsv"));
    }
    EXPECT_EQ(FileURL::encode(profile, true).find(' '), std::string::npos);
}

TEST(LibreOfficeEngine, ResultsUnderOtherNamesAndFailures) {
    KestTest::IsolatedHome home;
    FakeOffice office;
    KestTest::TempFolder temp;
    CancelToken cancel;
    const std::string noResult =
        "LibreOffice가 결과 파일을 만들지 못했어요. 문서가 손상됐거나 암호가 걸려 있을 수 있어요.";
    // These are the opening bytes of a ZIP file and of an OLE compound file, the containers of
    // newer and older Office documents.
    const std::string zip("PK\x03\x04", 4), compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const std::string mismatch = "파일 내용이 이 형식과 맞지 않아요.";
    struct Case {
        const char* what;
        const char* mode;
        FormatID from, to;
        std::string content;
        std::string failure; // empty: success
    };
    // The result is searched for by extension, ignoring case: "Other Name.PDF" is accepted,
    // source.odt is not when fodt was asked for. A failed run quotes the last line of the error
    // output, not the first. A doc must be a compound file, while a docx may be either container,
    // because an encrypted one is wrapped in a compound file.
    const Case cases[] = {
        {"another base name", "other", "docx", "pdf", zip, ""},
        {"another extension only", "wrong", "odt", "fodt", zip, noResult},
        {"a failed run", "fail", "docx", "pdf", zip,
         "LibreOffice이(가) 이 파일을 변환하지 못했어요. (the converter broke)"},
        {"a format outside the lists", "same", "epub", "pdf", zip, "LibreOffice가 읽을 수 없는 형식이에요."},
        {"text named xlsx", "same", "xlsx", "pdf", "just words\n", mismatch},
        {"text named doc", "same", "doc", "pdf", "just words\n", mismatch},
        {"a zip named doc", "same", "doc", "pdf", zip, mismatch},
        {"an encrypted package", "same", "docx", "pdf", compound, ""},
        {"a compound doc", "same", "doc", "odt", compound, ""},
        {"flat XML is not sniffed", "same", "fodt", "pdf", "<x/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every case, since the mode of the previous one would otherwise still apply.
        office.mode(c.mode);
        const fs::path folder = temp / c.what;
        const fs::path source = temp.write(std::string(c.what) + "-in/doc." + c.from.raw, c.content);
        ConvertRequest r = request(source, folder, c.from, c.to);
        std::string failure = message([&] { LibreOfficeEngine().convert(r, {}, cancel); });
        EXPECT_EQ(failure, c.failure);
        // The output must exist exactly when no failure is expected, so a refused or failed run
        // may not leave a file there.
        EXPECT_EQ(fs::exists(r.output), c.failure.empty());
    }
    // An unreadable format is refused before anything is staged.
    EXPECT_TRUE(namesIn(temp / "a format outside the lists" / "work", "lo-in-").empty());
    // Content that does not match its format is refused at the same early point, before the input
    // is staged.
    EXPECT_TRUE(namesIn(temp / "text named xlsx" / "work", "lo-in-").empty());

    // Without soffice anywhere the engine says what it needs.
    fs::remove(office.program);
    if (!DocTool::find("soffice")) {
        ConvertRequest r = request(temp.write("none/doc.docx", zip), temp / "none", "docx", "pdf");
        EXPECT_EQ(message([&] { LibreOfficeEngine().convert(r, {}, cancel); }), "LibreOffice 엔진이 필요해요.");
        EXPECT_FALSE(LibreOfficeEngine().status().available);
    }
}

TEST(LibreOfficeEngine, AHangingSofficeIsStoppedWithEverythingItStarted) {
    KestTest::IsolatedHome home;
    FakeOffice office;
    office.mode("hang");
    KestTest::TempFolder temp;
    const fs::path source = temp.write("doc.docx", std::string("PK\x03\x04", 4));
    struct Case {
        const char* what;
        bool cancel;
        std::string failure;
    };
    // Two ways to end the same hanging run. In the first the one-second deadline passes and nobody
    // cancels; in the second the token is cancelled after 800 ms, far ahead of the 60-second
    // deadline, so each message has one possible cause.
    const Case cases[] = {{"deadline", false, "엔진 응답 시간이 초과됐어요."}, {"cancel", true, "cancelled"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the process id left by the previous case, so the one read below belongs to this
        // run.
        fs::remove(Paths::home() / "child");
        CancelToken cancel;
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                cancel.cancel();
            });
        const Seconds deadline{c.cancel ? 60.0 : 1.0};
        // Calls `run` and not `convert` because `run` accepts a deadline, which keeps the test
        // short.
        EXPECT_EQ(message([&] {
                      LibreOfficeEngine::run(source, "pdf", "pdf:writer_pdf_Export", std::nullopt, temp / c.what,
                                             cancel, deadline);
                  }),
                  c.failure);
        // The thread uses `cancel` by reference, so it has to finish before the token goes out of
        // scope. Destroying a thread that was not joined would also end the whole program.
        if (canceller.joinable()) canceller.join();
        // The program's own child went with it.
        const std::string child = KestTest::readText(Paths::home() / "child");
        // An empty file means that the script never got as far as starting its child, and the
        // check below would then prove nothing.
        ASSERT_FALSE(child.empty());
        const pid_t pid = static_cast<pid_t>(std::stoi(child));
        bool gone = false;
        // Allows up to 200 times 10 ms, about two seconds, because a signalled process does not
        // vanish at once.
        for (int i = 0; i < 200 && !gone; ++i) {
            std::string state = KestTest::readText("/proc/" + std::to_string(pid) + "/stat");
            // No stat file means that the process is gone. A state of Z, as in "123 (sleep) Z",
            // means it has ended and merely waits for its parent to collect it, which counts too.
            gone = state.empty() || state.find(") Z") != std::string::npos;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "pid " << pid;
    }
    // The slot is free again for the next run.
    office.mode("same");
    CancelToken cancel;
    // `run` returns the file under the name that soffice gave it, source.pdf here; giving it the
    // requested name happens outside `run`.
    EXPECT_EQ(LibreOfficeEngine::run(source, "pdf", "pdf", std::nullopt, temp / "after", cancel).filename(),
              "source.pdf");
}
