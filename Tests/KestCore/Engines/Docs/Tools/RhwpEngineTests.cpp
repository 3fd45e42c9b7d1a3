// test-label: hwpx
#include "KestCore/Engines/Docs/Tools/RhwpEngine.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include "Support/FakeRhwp.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// The source format is taken from the input's extension, so a test picks the edge by how it names
// the file: report.hwpx with the target hwp asks for hwpx to hwp. The work folder is only passed
// on, not created here.
ConvertRequest request(const fs::path& input, const fs::path& output, const FormatID& to, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(input.extension().string());
    r.edge.to = to;
    r.edge.cost = 10;
    r.original = r.edge.from;
    r.work = work;
    return r;
}

// Turns a DocError into its text so that tests can compare messages. An unrelated exception type
// passes through and fails the test, and a conversion that succeeds gives a text that matches none
// of the expected messages.
std::string failure(const RhwpEngine& engine, const ConvertRequest& r) {
    CancelToken cancel;
    try {
        engine.convert(r, {}, cancel);
    } catch (const DocError& error) {
        return error.message();
    }
    return "(no failure)";
}

// No process of the fake's group is left.
bool groupGone(const KestTest::FakeRhwp& fake) {
    // The fake's pid is also its group's id here. An empty file counts as a failure, since then
    // nothing shows that the program ever ran.
    const std::string text = KestTest::readText(fake.pid);
    if (text.empty()) return false;
    const pid_t pid = std::stoi(text);
    // Signal 0 delivers nothing and only asks whether the target exists; a negative pid addresses
    // the whole group. An ended process still exists until it is reaped, so the check repeats for
    // up to 300 times 10 ms, about three seconds.
    for (int tries = 0; tries < 300; ++tries) {
        if (::kill(-pid, 0) != 0 && ::kill(pid, 0) != 0) return true;
        ::usleep(10'000);
    }
    return false;
}

// The order of the members matters: the fake's initializer needs the home for the engines folder
// and the temporary folder for its own files.
struct Fixture {
    KestTest::IsolatedHome home;
    TempFolder folder;
    KestTest::FakeRhwp fake = KestTest::placeFakeRhwp(Paths::enginesFolder(), folder);
};

} // namespace

TEST(RhwpEngine, EdgesAreKnownAndTwoRunAtOnce) {
    const RhwpEngine engine;
    EXPECT_EQ(engine.maxParallel(), 2);
    const auto edges = engine.edges();
    // The count pins the edge table, so adding or removing an edge has to change this number too.
    EXPECT_EQ(edges.size(), 7u);
    for (const ConversionEdge& edge : edges) {
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.to)) << edge.to.raw;
    }
}

// Covers the state before and after installing. Without the program the status carries the package
// name and a hint, and a conversion fails with its own message; a fake placed in the engines
// folder then turns the status around.
TEST(RhwpEngine, WithoutTheProgramItIsMissingWithTheHint) {
    KestTest::IsolatedHome home;
    TempFolder folder;
    const EngineStatus status = RhwpEngine().status();
    // The lookup can find a program outside the isolated home, and then the missing state cannot
    // be produced.
    if (status.available) GTEST_SKIP() << "an rhwp is installed on this machine";
    EXPECT_EQ(status.package, "rhwp");
    ASSERT_TRUE(status.reason);
    EXPECT_NE(status.reason->find("rhwp(한글)"), std::string::npos) << *status.reason;
    EXPECT_NE(status.reason->find("Engines"), std::string::npos) << *status.reason;
    const fs::path input = folder.write("paper.hwp", "x");
    EXPECT_EQ(failure(RhwpEngine(), request(input, folder / "o" / "paper.pdf", "pdf", folder / "work")),
              "한글 변환에는 rhwp 엔진이 필요해요.");
    // Once placed, it is available.
    KestTest::placeFakeRhwp(Paths::enginesFolder(), folder);
    EXPECT_TRUE(RhwpEngine().status().available);
}

// The fake logs one argument per line, so every row checks the exact command line, the result and
// the copied source. The txt and md rows also show pages being joined: page two comes before page
// ten, with a form feed between text pages and a blank line between Markdown pages.
TEST(RhwpEngine, EachEdgeRunsItsCommandOnACopyWithAbsolutePaths) {
    Fixture f;
    struct Case {
        const char* input;
        const char* to;
        std::string arguments; // with W for the work folder
        std::string result;
    };
    const std::vector<Case> cases{
        {"paper.hwp", "pdf", "export-pdf W/source.hwp -o W/result.pdf", "%PDF-1.4 fake"},
        {"report.hwpx", "pdf", "export-pdf W/source.hwpx -o W/result.pdf", "%PDF-1.4 fake"},
        {"paper.hwp", "hwpx", "export-hwpx W/source.hwp W/result.hwpx", "made by export-hwpx"},
        {"report.hwpx", "hwp", "convert W/source.hwpx W/result.hwp", "made by convert"},
        {"scan.pdf", "hwpx", "import-pdf W/source.pdf W/result.hwpx", "made by import-pdf"},
        {"paper.hwp", "txt", "export-text W/source.hwp -o W/pages", "page two\n\f\npage ten\n"},
        {"paper.hwp", "md", "export-markdown W/source.hwp -o W/pages", "# one\n\ntwo\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path work = fs::absolute(f.folder / ("work" + std::to_string(++n)));
        const fs::path input = f.folder.write(c.input, std::string("input of ") + c.input);
        const fs::path output = f.folder / "out" / (fs::path(c.input).stem().string() + "." + c.to);
        // Clears the previous row's arguments, so the comparison below sees this call alone.
        fs::remove(f.fake.log);
        CancelToken cancel;
        EXPECT_EQ(RhwpEngine().convert(request(input, output, c.to, work), {}, cancel), std::vector<fs::path>{output});
        std::string expected;
        // Builds the expected log from the row by splitting at spaces. "export-text W/source.hwp
        // -o W/pages" becomes four lines, with both W/ words turned into paths in the work folder.
        // substr(2) must drop the slash as well, because joining a path with an absolute one would
        // discard the work folder.
        for (std::size_t at = 0; at < c.arguments.size();) {
            const std::size_t space = c.arguments.find(' ', at);
            std::string word = c.arguments.substr(at, space == std::string::npos ? space : space - at);
            if (word.starts_with("W/")) word = (work / word.substr(2)).string();
            expected += word + "\n";
            at = space == std::string::npos ? c.arguments.size() : space + 1;
        }
        EXPECT_EQ(KestTest::readText(f.fake.log), expected) << c.input << " to " << c.to;
        EXPECT_EQ(KestTest::readText(output), c.result) << c.input << " to " << c.to;
        // The copy has to be intact after the run and carry the input's bytes under the fixed name
        // source, with the original extension.
        EXPECT_EQ(KestTest::readText(work / ("source" + fs::path(c.input).extension().string())),
                  std::string("input of ") + c.input);
    }
}

// The output file exists beforehand with the text "old". After all failures it must still hold
// that text, so a failed conversion neither empties nor replaces an earlier result.
TEST(RhwpEngine, FailuresOfTheProgramGiveTheirMessagesAndLeaveNoProcess) {
    Fixture f;
    const fs::path input = f.folder.write("paper.hwp", "x");
    const fs::path output = f.folder.write("out/paper.pdf", "old");
    struct Case {
        const char* mode;
        const char* to;
        std::string message;
    };
    const std::vector<Case> cases{
        {"nothing", "pdf", "rhwp가 결과 파일을 만들지 못했어요."},
        {"nothing", "txt", "rhwp가 본문을 추출하지 못했어요."},
        {"fail", "pdf", "rhwp이(가) 이 파일을 변환하지 못했어요. (bad page 3)"},
        {"slow", "pdf", "엔진 응답 시간이 초과됐어요."},
    };
    int n = 0;
    for (const Case& c : cases) {
        f.fake.setMode(c.mode);
        // Removes the last case's pid, so groupGone() cannot pass by finding that older process
        // gone.
        fs::remove(f.fake.pid);
        // The one-second limit lets the slow case run into the timeout quickly.
        const RhwpEngine engine(Seconds{1});
        // Wrapping one side in std::string compares the characters; two plain char pointers would
        // compare addresses.
        const fs::path out = c.to == std::string("pdf") ? output : f.folder / "out" / "paper.txt";
        EXPECT_EQ(failure(engine, request(input, out, c.to, f.folder / ("work" + std::to_string(++n)))), c.message)
            << c.mode;
        EXPECT_TRUE(groupGone(f.fake)) << c.mode;
    }
    EXPECT_EQ(KestTest::readText(output), "old");
    EXPECT_FALSE(fs::exists(f.folder / "out" / "paper.txt"));
}

TEST(RhwpEngine, ACancelEndsTheProgram) {
    Fixture f;
    f.fake.setMode("slow");
    const fs::path input = f.folder.write("paper.hwp", "x");
    CancelToken cancel;
    // Waits for the pid file, at most 500 times 10 ms or about five seconds, so the cancel meets a
    // running program and not one that has yet to start. It has to come from a second thread
    // because convert() blocks this one.
    std::thread stopper([&] {
        for (int tries = 0; tries < 500 && !fs::exists(f.fake.pid); ++tries) ::usleep(10'000);
        cancel.cancel();
    });
    EXPECT_THROW(
        RhwpEngine().convert(request(input, f.folder / "o" / "paper.pdf", "pdf", f.folder / "work"), {}, cancel),
        CancelledError);
    // EXPECT_THROW catches whatever convert() throws, so this join is reached; destroying a thread
    // that was not joined would end the whole test program.
    stopper.join();
    EXPECT_TRUE(groupGone(f.fake));
    EXPECT_FALSE(fs::exists(f.folder / "o" / "paper.pdf"));
}

// The expected list shows the rules for page files: numbers compare by value (2, 3, 10), upper and
// lower case are equal in name and extension, subfolders are searched, and other extensions are
// left out.
TEST(RhwpEngine, PagesJoinInNaturalOrderWithoutLinksOrOtherFiles) {
    TempFolder folder;
    const fs::path pages = folder / "pages";
    folder.write("pages/page-10.txt", "ten");
    folder.write("pages/page-2.txt", "two");
    folder.write("pages/deeper/Page-3.TXT", "three");
    folder.write("pages/notes.log", "log");
    folder.write("outside.txt", "outside");
    fs::create_symlink(folder / "outside.txt", pages / "x.txt");
    // This link points back to the folder that contains pages, so following it would go round in
    // circles and also pick up outside.txt.
    fs::create_directory_symlink(folder.path(), pages / "loop.md");
    std::vector<std::string> names;
    for (const fs::path& file : RhwpEngine::pageFiles(pages)) names.push_back(file.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"page-2.txt", "Page-3.TXT", "page-10.txt"}));

    struct Case {
        std::vector<std::string> pages;
        bool markdown;
        std::string joined;
    };
    // Line breaks at both ends of a page go, carriage returns included, but trailing spaces stay:
    // "\n\none\r\n\n" becomes "one" and "\ntwo  \n" becomes "two  ". Text pages are joined by a
    // form feed on its own line, Markdown pages by an empty line, and the result ends with one
    // line break even when the only page is blank.
    for (const Case& c : {Case{{"\n\none\r\n\n", "\ntwo  \n"}, false, "one\n\f\ntwo  \n"},
                          Case{{"# a\n", "b"}, true, "# a\n\nb\n"}, Case{{"\n\n"}, true, "\n"}})
        EXPECT_EQ(RhwpEngine::joinPages(c.pages, c.markdown), c.joined);
}
