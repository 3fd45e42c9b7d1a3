// test-label: gestures
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace KestCore;

namespace {

// Points the trace at folders of this test's own and puts the environment back.
class TraceEnvironment {
public:
    // The old values are saved before either variable is overwritten, and both folders exist
    // before the variables point to them.
    TraceEnvironment() {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* old = std::getenv(name);
            // An empty optional stands for a variable that was not set, which differs from one set
            // to an empty text. The destructor needs the difference to choose between setenv and
            // unsetenv.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        fs::create_directories(runtime());
        fs::create_directories(temporary());
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
        ::setenv("TMPDIR", temporary().c_str(), 1);
    }
    // The trace is switched off before the variables go back. Members are destroyed after this
    // body, so the folders are still on disk at that point.
    ~TraceEnvironment() {
        InteractionLog::switchOn(false);
        for (auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    fs::path runtime() const { return folder_ / "runtime"; }
    fs::path temporary() const { return folder_ / "tmp"; }
    // Built from the effective user id, and used as the fallback when the runtime folder cannot
    // serve.
    fs::path ownFolder() const { return temporary() / ("kestrand-" + std::to_string(::geteuid())); }
    // The process id is read at each call, so a forked child would get another name from the same
    // object.
    std::string name() const { return "Kestrand-interaction-" + std::to_string(::getpid()) + ".log"; }

private:
    KestTest::TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Uses lstat so that a symbolic link reports on itself and not on its target. The mask drops the
// file type bits: 0100600 becomes 0600. A missing path gives 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The event texts of a trace file, without their times (each checked to be a number).
std::vector<std::string> texts(const fs::path& file) {
    std::vector<std::string> out;
    for (const auto& line : KestTest::lines(KestTest::readText(file))) {
        // Only the first space separates the time from the text, so "1 earlier" gives "earlier"
        // and later spaces stay in the event.
        auto space = line.find(' ');
        EXPECT_NE(space, std::string::npos) << line;
        if (space == std::string::npos) continue;
        EXPECT_TRUE(Numbers::parseDouble(line.substr(0, space))) << line;
        out.push_back(line.substr(space + 1));
    }
    return out;
}

TEST(InteractionLog, OffWritesNothingAndBuildsNoText) {
    TraceEnvironment env;
    InteractionLog::switchOn(false);
    bool built = false;
    // The event is passed as a callable so that its text costs nothing while the trace is off; the
    // flag shows that it was not run.
    InteractionLog::event([&] {
        built = true;
        return std::string("off");
    });
    EXPECT_FALSE(built);
    EXPECT_TRUE(fs::is_empty(env.runtime()));
    EXPECT_TRUE(fs::is_empty(env.temporary()));
}

TEST(InteractionLog, LinesCarryTheTimeAndOneEventEach) {
    TraceEnvironment env;
    InteractionLog::switchOn(true);
    // Taken before the first event, as a lower bound for its time. The comparison at the end
    // allows one second of slack for rounding in the written time.
    double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    InteractionLog::event([] { return std::string("kernel job to-png state=queued outputs=0"); });
    InteractionLog::event([] { return std::string("두 번째 줄"); });
    InteractionLog::event([] { return std::string("menu choose a\n1 forged line\r\tx\\n\x01\x7f"); });
    InteractionLog::switchOn(false);

    const fs::path file = InteractionLog::file();
    EXPECT_EQ(file, env.runtime() / env.name());
    EXPECT_EQ(modeOf(file), 0600u);
    // Control characters come out escaped, so an event holding a line feed cannot start a second
    // line that looks like an entry. A backslash is doubled, which keeps a literal backslash
    // followed by n apart from an escaped line feed. Bytes without a short form become hex, as
    // 0x7f becomes \x7F, while the Korean text passes unchanged.
    EXPECT_EQ(texts(file), (std::vector<std::string>{"kernel job to-png state=queued outputs=0", "두 번째 줄",
                                                     "menu choose a\\n1 forged line\\r\\tx\\\\n\\x01\\x7F"}));
    auto first = KestTest::lines(KestTest::readText(file)).front();
    EXPECT_GE(*Numbers::parseDouble(first.substr(0, first.find(' '))), before - 1);
}

// Where the file goes, and what is refused there: each case prepares the folders, then one event is written.
TEST(InteractionLog, FileIsOnlyOpenedWhereItIsSafe) {
    struct Case {
        std::string name;
        // Runs once the environment is set up and before the trace is switched on, so the logger
        // meets the prepared folders when it opens its file.
        std::function<void(const TraceEnvironment&)> prepare;
        std::function<fs::path(const TraceEnvironment&)> expectedFile; // empty path: nothing written
        std::vector<std::string> expectedTexts;
        unsigned expectedMode;
    };
    const std::vector<Case> cases = {
        {"no runtime folder: a 0700 folder of ours in the temporary folder",
         [](const TraceEnvironment&) { ::unsetenv("XDG_RUNTIME_DIR"); },
         [](const TraceEnvironment& e) { return e.ownFolder() / e.name(); }, {"line"}, 0600},
        {"relative runtime folder is not used", [](const TraceEnvironment&) { ::setenv("XDG_RUNTIME_DIR", "run", 1); },
         [](const TraceEnvironment& e) { return e.ownFolder() / e.name(); }, {"line"}, 0600},
        {"a runtime 'folder' that is a file is not used",
         [](const TraceEnvironment& e) {
             // The folder has to go first, because a file cannot be created under a name that a
             // directory holds.
             fs::remove(e.runtime());
             put(e.runtime(), "x");
         },
         [](const TraceEnvironment& e) { return e.ownFolder() / e.name(); }, {"line"}, 0600},
        {"an open folder of ours is closed to 0700 first",
         [](const TraceEnvironment& e) {
             ::unsetenv("XDG_RUNTIME_DIR");
             // The mode is set by a separate chmod because the umask could trim one given at
             // creation. The folder has to end at 0700, which is checked for each row that uses
             // it.
             fs::create_directory(e.ownFolder());
             ::chmod(e.ownFolder().c_str(), 0777);
         },
         [](const TraceEnvironment& e) { return e.ownFolder() / e.name(); }, {"line"}, 0600},
        {"an existing file is appended to and keeps its mode",
         [](const TraceEnvironment& e) {
             // The line begins with a number because `texts` expects a time on each line. The 0640
             // set next differs from the 0600 of a new file, so a mode reset on opening would
             // show.
             put(e.runtime() / e.name(), "1 earlier\n");
             ::chmod((e.runtime() / e.name()).c_str(), 0640);
         },
         [](const TraceEnvironment& e) { return e.runtime() / e.name(); }, {"earlier", "line"}, 0640},
        {"a planted link at the file's name is refused",
         [](const TraceEnvironment& e) {
             // The target exists and is empty, so anything written through the link would become
             // visible in it.
             put(e.temporary() / "victim", "");
             fs::create_symlink(e.temporary() / "victim", e.runtime() / e.name());
         },
         {}, {}, 0},
        {"a planted link in place of our temporary folder is refused",
         [](const TraceEnvironment& e) {
             ::unsetenv("XDG_RUNTIME_DIR");
             fs::create_directory(e.temporary() / "elsewhere");
             fs::create_directory_symlink(e.temporary() / "elsewhere", e.ownFolder());
         },
         {}, {}, 0},
        {"a file in place of our temporary folder is refused",
         [](const TraceEnvironment& e) {
             ::unsetenv("XDG_RUNTIME_DIR");
             put(e.ownFolder(), "");
         },
         {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop, so each row has its own folders and the variables are restored
        // before the next row changes them.
        TraceEnvironment env;
        c.prepare(env);
        InteractionLog::switchOn(true);
        InteractionLog::event([] { return std::string("line"); });
        InteractionLog::switchOn(false);
        // A row that gives {} here holds an empty function, which tests false and selects the
        // refusal branch. The expected texts and mode of such a row are not read.
        if (c.expectedFile) {
            const fs::path file = c.expectedFile(env);
            EXPECT_EQ(InteractionLog::file(), file);
            EXPECT_EQ(texts(file), c.expectedTexts);
            EXPECT_EQ(modeOf(file), c.expectedMode);
            // Applies to the fallback rows alone; the runtime folder's mode is not checked.
            if (file.parent_path() == env.ownFolder()) {
                EXPECT_EQ(modeOf(env.ownFolder()), 0700u);
            }
        } else {
            EXPECT_EQ(KestTest::readText(env.temporary() / "victim"), "") << "nothing written through a link";
            if (fs::is_directory(env.temporary() / "elsewhere")) {
                EXPECT_TRUE(fs::is_empty(env.temporary() / "elsewhere"));
            }
            // The link must be tested first: `exists` follows links, so it would be true for the
            // planted one, which is meant to remain. In the other refused rows there must be no
            // file at all.
            EXPECT_TRUE(fs::is_symlink(env.runtime() / env.name()) || !fs::exists(env.runtime() / env.name()));
        }
    }
}

TEST(InteractionLog, TwoProcessesWriteTwoFiles) {
    TraceEnvironment env;
    // Switched on before the fork, so the child inherits the enabled state, and no event is
    // written until the two processes have parted.
    InteractionLog::switchOn(true);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which skips destructors. Otherwise its copy of the
        // environment object could clear away the folder the parent still reads.
        InteractionLog::event([] { return std::string("child"); });
        ::_exit(0);
    }
    // Waiting here ensures the child has finished its line before its file is read.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    InteractionLog::event([] { return std::string("parent"); });
    InteractionLog::switchOn(false);
    EXPECT_EQ(texts(env.runtime() / env.name()), std::vector<std::string>{"parent"});
    // The child's file name is put together from the id that fork returned, since `name()` gives
    // the parent's.
    EXPECT_EQ(texts(env.runtime() / ("Kestrand-interaction-" + std::to_string(child) + ".log")),
              std::vector<std::string>{"child"});
}

} // namespace
