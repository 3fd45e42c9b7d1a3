// test-label: road
// Refusals of a whole call and the per-file lines around them, in text and JSON mode.
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "KestCore/SystemKit/CLI/CLIRunner.hpp"
#include "KestCore/SystemKit/CLI/FakeCLIBackend.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <unistd.h>

using namespace KestCore;
using KestTest::FakeBackend;
using KestTest::MemoryOutput;

namespace {

using Lines = std::vector<std::string>;

} // namespace

// Sends whole command lines through CLIRunner::run and checks what a caller sees when a call is
// refused, when files are left out, and when standard output is lost. Arguments and a fake backend
// go in; the exit status comes back and the lines collect in a MemoryOutput, while the backend's
// record of calls shows whether a conversion was reached. The last test uses StandardCLIOutput on
// real pipes instead, because it needs a write that truly fails.
TEST(CLIRefusal, EachRefusalIsOneLineAndJSONUnderJSON) {
    L10n::setLanguage("en");
    KestTest::TempFolder folder;
    // Exists on disk, so a refusal below can't be blamed on a missing input.
    const fs::path photo = folder.write("photo.png", "png");
    const fs::path taken = folder.write("taken.txt", "a file, not a folder");
    const std::string p = photo.string(), t = taken.string(), nope = (folder / "nope").string();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool withBackend;
        int status;
        Lines err;
    };
    // Status 2 means the call can't be carried out as typed, including an unusable output or watch
    // folder; 3 means an engine or the whole backend is missing. The "file" key appears only where
    // the refusal is about a path. The last row needs the x delimiter because its text contains a
    // parenthesis followed by a quote, which would end a plain raw string.
    const std::vector<Case> cases = {
        {"a value that looks like a path is echoed as typed",
         {"convert", p, "--to", "../X", "--json"},
         true,
         2,
         {R"({"event":"error","message":"Unsupported format or preset: ../X"})"}},
        {"usage error",
         {"convert", p, "--json", "--to"},
         true,
         2,
         {R"({"event":"error","message":"Option --to needs a value."})"}},
        {"output names a file",
         {"convert", p, "--to", "jpg", "-o", t, "--json"},
         true,
         2,
         {R"({"event":"error","file":")" + t + R"(","message":"Not a folder: )" + t + R"("})"}},
        {"output names a file, text", {"convert", p, "--to", "jpg", "-o", t}, true, 2, {"Not a folder: " + t}},
        {"watch output names a file",
         {"watch", folder.path().string(), "--to", "jpg", "-o", t},
         true,
         2,
         {"Not a folder: " + t}},
        {"watched folder missing",
         {"watch", nope, "--to", "jpg", "--json"},
         true,
         2,
         {R"({"event":"error","file":")" + nope + R"(","message":"Folder not found: )" + nope + R"("})"}},
        {"no backend",
         {"formats", "--json"},
         false,
         3,
         {R"({"event":"error","message":"Couldn't load the conversion engines."})"}},
        {"install refused",
         {"engines", "--install", "none", "--json"},
         true,
         3,
         {R"x({"event":"error","message":"A required engine isn't installed: none (Kestrand engines --install none)"})x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Created even for the row that passes null, so the check on calls below works for every
        // row.
        auto backend = std::make_shared<FakeBackend>();
        MemoryOutput output;
        int status = CLIRunner::run(c.arguments, c.withBackend ? backend : nullptr, output);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output.errLines, c.err);
        EXPECT_TRUE(output.outLines.empty());
        EXPECT_TRUE(backend->calls.empty());
    }
    // Typed in text mode, the value is echoed the same way.
    MemoryOutput text;
    EXPECT_EQ(CLIRunner::run({"convert", p, "--to", "../X"}, std::make_shared<FakeBackend>(), text), 2);
    // Stops here if nothing was written, since reading element 0 of an empty vector is undefined.
    ASSERT_FALSE(text.errLines.empty());
    EXPECT_EQ(text.errLines[0], "Kestrand: Unsupported format or preset: ../X");
}

TEST(CLIRefusal, SkippedFilesAreNamedInTextModeToo) {
    KestTest::TempFolder folder;
    const fs::path photo = folder.write("photo.png", "png");
    auto backend = std::make_shared<FakeBackend>();
    // Events the fake reports during the conversion. Text mode shows only the last part of each
    // path, so folder/readme.txt is printed as readme.txt.
    backend->events = {{CLIProgressEvent::Skipped{folder / "readme.txt", "left out"}},
                       {CLIProgressEvent::Failed{folder / "locked", "unreadable"}}};
    MemoryOutput output;
    CLIRunner::run({"convert", photo.string(), "--to", "jpg"}, backend, output);
    EXPECT_EQ(output.errLines, (Lines{"readme.txt: left out", "locked: unreadable"}));
}

TEST(CLIRefusal, LostStandardOutputIsNoSuccess) {
    L10n::setLanguage("en");
    KestTest::TempFolder folder;
    const fs::path photo = folder.write("photo.png", "png");
    // Otherwise the first write to the readerless pipe would raise SIGPIPE and end the test
    // program.
    ProcessSafety::ignoreBrokenPipes();
    // A pipe whose reader is gone, as under `| head -0`.
    int pipeFDs[2];
    ASSERT_EQ(pipe(pipeFDs), 0);
    ::close(pipeFDs[0]);
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    int status = 0;
    {
        StandardCLIOutput output(pipeFDs[1], errPipe[1]);
        status = CLIRunner::run({"convert", photo.string(), "--to", "jpg", "--json"}, std::make_shared<FakeBackend>(),
                                output);
        EXPECT_TRUE(output.lostOutput());
    }
    ::close(pipeFDs[1]);
    ::close(errPipe[1]);
    std::string err;
    char buffer[4096];
    // read() returns 0 only once every write end is closed, so both the output object and
    // errPipe[1] must be finished with first or this loop would hang. The few lines written fit in
    // the pipe without a reader.
    for (ssize_t n; (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
    ::close(errPipe[0]);
    EXPECT_EQ(status, 1);
    // The conversion itself succeeded, with 0 of 1 failed. The lost output alone turns the status
    // into 1, and its error line follows the summary.
    EXPECT_EQ(err, "{\"event\":\"summary\",\"failed\":0,\"total\":1}\n"
                   "{\"event\":\"error\",\"message\":\"Couldn't write the results to standard output.\"}\n");
}
