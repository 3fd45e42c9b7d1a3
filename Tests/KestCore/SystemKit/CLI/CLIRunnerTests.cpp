// test-label: cli
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/CLI/CLIParser.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/CLI/FakeCLIBackend.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <cmath>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::FakeBackend;
using KestTest::MemoryOutput;

namespace {

// Covers CLIRunner from the JSON text of single events up to whole command lines, then the records
// it lists and the real line output. Most tests send words through the run() helper, which hands
// them to CLIRunner::run with a FakeBackend and returns the exit status and both streams in this
// struct. The fake is steered through its fields: events are reported during a conversion, answer
// decides the returned results, and the lists feed the listing commands. It is often shared by
// several runs in one test, so changed fields and recorded calls carry over.
struct RunResult {
    int status;
    std::vector<std::string> out, err;
};

// Uses a fresh MemoryOutput for each call, so lines of successive runs don't mix even when the
// backend is shared.
RunResult run(const std::vector<std::string>& arguments, const std::shared_ptr<const CLIBackend>& backend) {
    MemoryOutput output;
    int status = CLIRunner::run(arguments, backend, output);
    return {status, output.outLines, output.errLines};
}

using Lines = std::vector<std::string>;

} // namespace

TEST(CLIRunner, WritesEventLines) {
    const fs::path file = "/tmp/a \"b\"\\c/사진 写真.png";
    struct Case {
        CLIProgressEvent event;
        std::string line;
    };
    // Quotes, backslashes and newlines are escaped, while Korean and Japanese text stays as plain
    // UTF-8. The last row has the byte ff, which is not valid UTF-8 and is written as the
    // replacement character U+FFFD (ef bf bd) instead of making the line fail. An empty output
    // list is still written, as [].
    const std::vector<Case> cases = {
        {{CLIProgressEvent::Started{file}}, R"({"event":"start","file":"/tmp/a \"b\"\\c/사진 写真.png"})"},
        {{CLIProgressEvent::Finished{"/x", {}}}, R"({"event":"done","file":"/x","outputs":[]})"},
        {{CLIProgressEvent::Finished{"/x", {"/y/1", "/y/2"}}},
         R"({"event":"done","file":"/x","outputs":["/y/1","/y/2"]})"},
        {{CLIProgressEvent::Failed{"/x", "bad\nthing"}}, R"({"event":"error","file":"/x","message":"bad\nthing"})"},
        {{CLIProgressEvent::Skipped{"/x", "건너뜀"}}, R"({"event":"skip","file":"/x","reason":"건너뜀"})"},
        {{CLIProgressEvent::Failed{"/\xff", "m"}},
         "{\"event\":\"error\",\"file\":\"/\xef\xbf\xbd\",\"message\":\"m\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(CLIRunner::jsonLine(c.event), c.line);
    // The arguments are total then failed, the reverse of their order in the line.
    EXPECT_EQ(CLIRunner::summaryLine(2, 1), R"({"event":"summary","failed":1,"total":2})");

    // Conversion progress is held between 0 and 1 and rounded to three decimals: 0.00049 drops to
    // 0, 0.0005 rises to 0.001, 1.7 is cut to 1, and a NaN becomes 0.
    const std::vector<std::pair<double, double>> fractions = {{-0.2, 0},       {0, 0}, {0.00049, 0}, {0.0005, 0.001},
                                                              {0.3333, 0.333}, {1, 1}, {1.7, 1},     {std::nan(""), 0}};
    for (auto [fraction, written] : fractions) {
        auto parsed = Json::parse(CLIRunner::jsonLine({CLIProgressEvent::Progress{"/x", fraction}}));
        EXPECT_EQ(parsed["progress"].get<double>(), written) << fraction;
        EXPECT_EQ(parsed.begin().key(), "event");
    }
    // Install progress, unlike conversion progress, is passed on without a limit, so 1.7 stays
    // 1.7.
    EXPECT_EQ(Json::parse(CLIRunner::installLine("p", 1.7))["progress"].get<double>(), 1.7);

    // Whole fractions carry no ".0".
    const std::vector<std::pair<double, std::string>> texts = {
        {0, "0"}, {-0.0, "0"}, {1, "1"}, {0.25, "0.25"}, {0.9996, "1"}};
    // Minus zero loses its sign, and 0.9996 counts as whole because it is rounded to 1 before it
    // is written.
    for (const auto& [fraction, text] : texts)
        EXPECT_EQ(CLIRunner::jsonLine({CLIProgressEvent::Progress{"/x", fraction}}),
                  R"({"event":"progress","file":"/x","progress":)" + text + "}")
            << fraction;
    EXPECT_EQ(CLIRunner::installLine("p", 3), R"({"event":"install","package":"p","progress":3})");
    EXPECT_EQ(CLIRunner::installLine("p", -1e300), R"({"event":"install","package":"p","progress":-1e+300})");
    // JSON has no form for infinity, so null is written and the line still parses.
    EXPECT_TRUE(Json::parse(CLIRunner::installLine("p", INFINITY))["progress"].is_null());
}

TEST(CLIRunner, ReportsConversions) {
    L10n::setLanguage("en");
    KestTest::TempFolder folder;
    const fs::path a = folder.write("a.png", "x");
    fs::create_directories(folder / "sub");
    const std::string missing = (folder / "missing.png").string();
    const std::string sub = (folder / "sub").string();

    auto backend = std::make_shared<FakeBackend>();
    // Reported along with the fake's normal answer, which names an output for the same file. The
    // runs below therefore show "broken" on the error stream and a.png.out on standard output.
    backend->events = {{CLIProgressEvent::Started{a}}, {CLIProgressEvent::Failed{a, "broken"}}};

    RunResult text = run({"convert", a.string(), missing, sub, "--to", "jpg"}, backend);
    // The missing file and the folder given without --recursive are enough for status 1.
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, Lines{a.string() + ".out"});
    EXPECT_EQ(text.err,
              (Lines{"File not found: " + missing, "Use --recursive to convert a folder: " + sub, "a.png: broken"}));
    // Only the usable file is handed to the backend; the missing one and the folder are dropped
    // before.
    ASSERT_EQ(backend->calls.size(), 1u);
    EXPECT_EQ(backend->calls[0], std::vector<fs::path>{a});

    RunResult json = run({"convert", a.string(), missing, "--to", "jpg", "--json"}, backend);
    EXPECT_EQ(json.status, 1);
    // The summary counts returned results, not events: a.png has a Failed event but also a result,
    // so the one failure of two is the missing file.
    EXPECT_EQ(json.err,
              (Lines{R"({"event":"error","file":")" + missing + R"(","message":"File not found: )" + missing + R"("})",
                     R"({"event":"start","file":")" + a.string() + R"("})",
                     R"({"event":"error","file":")" + a.string() + R"(","message":"broken"})",
                     R"({"event":"summary","failed":1,"total":2})"}));

    // The same missing path given twice is counted twice.
    RunResult allMissing = run({"convert", missing, missing, "--to", "jpg", "--json"}, backend);
    EXPECT_EQ(allMissing.status, 1);
    EXPECT_TRUE(allMissing.out.empty());
    EXPECT_EQ(allMissing.err.back(), R"({"event":"summary","failed":2,"total":2})");
    // Still the two calls from the runs above, so the backend isn't called when no usable file is
    // left.
    EXPECT_EQ(backend->calls.size(), 2u);

    backend->events.clear();
    EXPECT_EQ(run({"convert", a.string(), "--to", "jpg"}, backend).status, 0);
    backend->answer = [](const std::vector<fs::path>& files) { return std::vector<CLIFileResult>{{files[0], {}, {}}}; };
    EXPECT_EQ(run({"convert", a.string(), "--to", "jpg"}, backend).status, 0); // skipped counts as done
    // An answer that leaves out the requested file is not a success, unlike an empty result for
    // it.
    backend->answer = [](const std::vector<fs::path>&) { return std::vector<CLIFileResult>{}; };
    EXPECT_EQ(run({"convert", a.string(), "--to", "jpg"}, backend).status, 1);

    struct Failure {
        std::function<std::vector<CLIFileResult>(const std::vector<fs::path>&)> answer;
        int status;
        std::string message;
    };
    // The kind of error picks the status: 3 for a missing engine, 2 for an unknown target, 1 for
    // anything else here, including cancellation.
    const std::vector<Failure> failures = {
        {[](auto&) -> std::vector<CLIFileResult> { throw CLIBackendError::engineMissing("ffmpeg"); }, 3,
         "A required engine isn't installed: ffmpeg (Kestrand engines --install ffmpeg)"},
        {[](auto&) -> std::vector<CLIFileResult> { throw CLIBackendError::unknownTarget("web-jpg"); }, 2,
         "Unsupported format or preset: web-jpg"},
        {[](auto&) -> std::vector<CLIFileResult> { throw CLIBackendError::other("변환할 파일이 없어요."); }, 1,
         "변환할 파일이 없어요."},
        {[](auto&) -> std::vector<CLIFileResult> { throw CancelledError(); }, 1, "취소됨"},
    };
    for (const auto& f : failures) {
        backend->answer = f.answer;
        RunResult r = run({"convert", a.string(), "--to", "jpg", "--json"}, backend);
        EXPECT_EQ(r.status, f.status);
        // One JSON line, no summary after a thrown error.
        EXPECT_EQ(r.err, Lines{R"({"event":"error","message":")" + f.message + R"("})"});
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(CLIRunner, ListsAndInstalls) {
    L10n::setLanguage("en");
    auto backend = std::make_shared<FakeBackend>();
    // The families "image" and "Image" differ in case on purpose: the filter IMAGE must find both,
    // and each is printed as stored.
    backend->formatList = {{"png", "image", true, true},
                           {"heic", "Image", true, false},
                           {"x", "data", false, true},
                           {"folder", "folder", false, false}};
    // One engine for each state of the text list. An installed engine shows its version, or
    // "ready" without one; an absent engine shows "installable" or "missing".
    backend->engineList = {{"a", "A", true, "1.2", false},
                           {"b", "B", true, std::nullopt, false},
                           {"c", "C", false, std::nullopt, true},
                           {"d", "D", false, std::nullopt, false},
                           {"e", "E", false, std::nullopt, false, "설치 필요: E. 설치 방법: 넣으세요."},
                           {"f", "F", true, std::nullopt, false, "stale"}}; // a hint shows only while missing
    struct Case {
        std::vector<std::string> words;
        int status;
        Lines out, err;
    };
    // A family without formats is no error: text mode prints nothing and JSON prints []. Hints go
    // to the error stream in text mode, which keeps the table on standard output regular, but into
    // the record under JSON. Install progress is written only with --json, also to the error
    // stream. A usage error prints its message and then the help for its topic, both as errors.
    const std::vector<Case> cases = {
        {{"formats"}, 0, {"png\timage\trw", "heic\tImage\tr-", "x\tdata\t-w", "folder\tfolder\t--"}, {}},
        {{"formats", "--family", "IMAGE", "--json"},
         0,
         {R"([{"family":"image","id":"png","read":true,"write":true},{"family":"Image","id":"heic","read":true,"write":false}])"},
         {}},
        {{"formats", "--family", "font"}, 0, {}, {}},
        {{"formats", "--family", "font", "--json"}, 0, {"[]"}, {}},
        {{"presets"}, 0, {"to-png\tPNG로\tpng"}, {}},
        {{"presets", "--json"}, 0, {R"([{"id":"to-png","name":"PNG로","target":"png"}])"}, {}},
        {{"engines"}, 0, {"a\t1.2\tA", "b\tready\tB", "c\tinstallable\tC", "d\tmissing\tD", "e\tmissing\tE", "f\tready\tF"},
         {"e: 설치 필요: E. 설치 방법: 넣으세요."}},
        {{"engines", "--json"},
         0,
         {R"([{"id":"a","installable":false,"installed":true,"name":"A","version":"1.2"},)"
          R"({"id":"b","installable":false,"installed":true,"name":"B","version":null},)"
          R"({"id":"c","installable":true,"installed":false,"name":"C","version":null},)"
          R"({"id":"d","installable":false,"installed":false,"name":"D","version":null},)"
          R"({"hint":"설치 필요: E. 설치 방법: 넣으세요.","id":"e","installable":false,"installed":false,"name":"E",)"
          R"("version":null},)"
          R"({"id":"f","installable":false,"installed":true,"name":"F","version":null}])"},
         {}},
        {{"engines", "install", "pandoc"}, 0, {"Installed: pandoc"}, {}},
        {{"engines", "--install", "pandoc", "--json"},
         0,
         {"Installed: pandoc"},
         {R"({"event":"install","package":"pandoc","progress":0.5})",
          R"({"event":"install","package":"pandoc","progress":1})"}},
        {{"engines", "--install", "none"},
         3,
         {},
         {"A required engine isn't installed: none (Kestrand engines --install none)"}},
        {{"engines", "--install", "bad"}, 1, {}, {"Unsupported format or preset: bad"}},
        {{"--version"}, 0, {"Kestrand " + CLIRunner::version()}, {}},
        {{}, 0, {CLIParser::help(std::nullopt)}, {}},
        {{"help", "formats"}, 0, {CLIParser::help(std::string("formats"))}, {}},
        {{"Convert", "x"}, 2, {}, {"Kestrand: Unknown command: Convert", CLIParser::help(std::nullopt)}},
        {{"formats", "x"}, 2, {}, {"Kestrand: Unexpected argument: x", CLIParser::help(std::string("formats"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        RunResult r = run(c.words, backend);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Plain help gives status 0 through run() above, so it is answered there; handed straight to
    // execute() it is refused with 2. The temporary output lives until the end of this statement.
    EXPECT_EQ(CLIRunner::execute({CLICommand::Help{}}, *backend, *std::make_unique<MemoryOutput>()), 2);
}

TEST(CLIRunner, NeedsABackend) {
    L10n::setLanguage("en");
    // The backend is checked before the input files, so /x brings no "File not found" line.
    for (std::vector<std::string> words :
         {std::vector<std::string>{"formats"}, {"presets"}, {"engines"}, {"convert", "/x", "-t", "png"}}) {
        RunResult r = run(words, nullptr);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, Lines{"Couldn't load the conversion engines."});
    }
    // Help needs no engines and works without a backend.
    EXPECT_EQ(run({"-h"}, nullptr).status, 0);
}

TEST(CLIModel, EncodesRecords) {
    CLIEngineInfo bare{"e", "E", true, std::nullopt, false};
    // The record leaves out an absent version, whereas "engines --json" above prints it as null.
    EXPECT_FALSE(bare.toJson().contains("version"));
    EXPECT_EQ(CLIEngineInfo::fromJson(bare.toJson(), ""), bare);
    CLIEngineInfo versioned{"e", "E", true, "2", true};
    EXPECT_EQ(CLIEngineInfo::fromJson(versioned.toJson(), ""), versioned);
    CLIEngineInfo hinted{"e", "E", false, std::nullopt, false, "설치 방법: …"};
    EXPECT_EQ(CLIEngineInfo::fromJson(hinted.toJson(), ""), hinted);
    // Version and hint may be absent when a record is read, but installable is required.
    Json noInstallable = bare.toJson();
    noInstallable.erase("installable");
    EXPECT_THROW(CLIEngineInfo::fromJson(noInstallable, ""), JsonError);
    CLIFormatInfo format{"png", "image", true, false};
    EXPECT_EQ(CLIFormatInfo::fromJson(format.toJson(), ""), format);
    CLIPresetInfo preset{"to-png", "PNG로", "png"};
    EXPECT_EQ(CLIPresetInfo::fromJson(preset.toJson(), ""), preset);

    EXPECT_EQ(fromRawValue<CLIConflictPolicy>("skip"), CLIConflictPolicy::skip);
    // Policy names match exactly, so a capital letter or an unknown word gives no value.
    EXPECT_EQ(fromRawValue<CLIConflictPolicy>("Rename"), std::nullopt);
    EXPECT_EQ(fromRawValue<CLIConflictPolicy>("replace"), std::nullopt);
}

TEST(StandardCLIOutput, KeepsLinesWholeAcrossThreads) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string collected;
    // Must read while the writers work. They send 200 * 3001 + 200 * 5001 = 1,600,400 bytes, far
    // more than a pipe normally holds, so without a reader they would block and the joins below
    // would hang.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) collected.append(buffer, static_cast<size_t>(n));
    });
    {
        // Both streams share one pipe, so a line of one broken up by the other shows in the
        // collected text.
        StandardCLIOutput output(fds[1], fds[1]);
        // 5000 bytes is more than the 4096 that Linux writes to a pipe in one piece, so whole
        // lines depend on the output object and not on the system.
        const std::string a(3000, 'a'), b(5000, 'b');
        std::thread first([&] {
            for (int i = 0; i < 200; ++i) output.out(a);
        });
        std::thread second([&] {
            for (int i = 0; i < 200; ++i) output.err(b);
        });
        first.join();
        second.join();
        // Even an empty text produces a line end. Written after both joins, it gives the single
        // empty line counted below.
        output.out("");
    }
    // The reader's loop ends only when the last write end is closed, so joining it first would
    // wait forever.
    close(fds[1]);
    // After this join no other thread touches the collected text, so it can be read without a
    // lock.
    reader.join();
    close(fds[0]);
    std::stringstream lines(collected);
    std::string line;
    int as = 0, bs = 0, empty = 0;
    while (std::getline(lines, line)) {
        if (line == std::string(3000, 'a')) ++as;
        else if (line == std::string(5000, 'b')) ++bs;
        else if (line.empty()) ++empty;
        else ADD_FAILURE() << "mixed line of " << line.size() << " bytes";
    }
    EXPECT_EQ(as, 200);
    EXPECT_EQ(bs, 200);
    EXPECT_EQ(empty, 1);
}
