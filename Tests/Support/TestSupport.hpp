#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KestTest {

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed on destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file (making parent folders) and returns its path.
    fs::path write(const std::string& name, const std::string& bytes) const;

private:
    fs::path path_;
};

// Points HOME and the XDG folders into a temporary folder for the test's lifetime.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    const fs::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The home of a whole test program, made by its main before any test: HOME in
// a temporary folder and the XDG folder variables unset, so that they fall
// to that home, for the program and for every program a test starts with a
// HOME of its own.
class ProgramHome {
public:
    ProgramHome();
    ~ProgramHome();
    ProgramHome(const ProgramHome&) = delete;
    ProgramHome& operator=(const ProgramHome&) = delete;
    const fs::path& path() const { return folder_.path(); }

private:
    TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Full path of an installed program, found in the usual system folders.
std::optional<fs::path> findProgram(const std::string& name);

// Runs a command through /bin/sh (tests only), returns exit status and stdout.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult runShell(const std::string& command);

// A path as one shell word (single quotes, an inner quote escaped).
std::string quoted(const fs::path& path);

std::string readText(const fs::path& path);

// A /bin/sh script in `folder` that anyone may read and run.
fs::path writeScript(const TempFolder& folder, const std::string& name, const std::string& body);

// False once the process is gone or a zombie nobody has reaped yet.
bool processRunning(int pid);

// Runs `work` in a forked child that a hang or an endless read cannot keep:
// an alarm kills it after `seconds`. Its exit status (0 when `work` held),
// -1 when it was killed.
int inChildWithin(unsigned seconds, const std::function<bool()>& work);

// Where a test keeps a picture to be looked at: build/test-artefacts/<folder>/<name>, its
// folder made.
fs::path artefact(const std::string& folder, const std::string& name);

// The names in a folder, sorted; none when it cannot be listed.
std::vector<std::string> fileNames(const fs::path& folder);

// A program's output as its lines, and one line's tab-separated fields (empty ones kept).
std::vector<std::string> lines(const std::string& text);
std::vector<std::string> fields(const std::string& line);

} // namespace KestTest

// Skips the test with a message when an outside program is missing.
#define KEST_REQUIRE_PROGRAM(name)                                                                                     \
    do {                                                                                                               \
        if (!KestTest::findProgram(name)) GTEST_SKIP() << "needs the program " << name;                                \
    } while (0)
