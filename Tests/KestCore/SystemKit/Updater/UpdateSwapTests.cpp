// test-label: update-install
// The whole installation through a stand-in application (Tests/Tools/UpdateDriver):
// check, download, verify, quit, swap and start of the new version.
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"

#include "Support/DownloadStub.hpp"
#include "Support/SignedBundle.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::SigningKey;
using KestTest::TempFolder;

namespace {

const char* const appID = "org.example.Tested";

// Maps each path below `root`, written relative to it, to its mode and, for a regular file, its
// content digest. Comparing two of these maps shows added, removed, changed or re-moded entries,
// but not owners or times. The root has no entry of its own, so its mode is not compared.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // `lstat` does not follow links, so a link is recorded as a link and not as whatever it
        // points to. `st_mode` carries the file type as well as the permission bits, so a file
        // replaced by a folder also shows up.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) what += " " + *Digest::sha256HexOfFile(entry.path());
        out[fs::relative(entry.path(), root).string()] = what;
    }
    return out;
}

// Looks at the direct children of `folder` and does not descend, so each test has to pass the
// exact folder in which staging is expected or ruled out.
std::vector<std::string> stagesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".Kestrand-update-")) found.push_back(entry.path());
    return found;
}

// Sets up an installed 1.0 bundle, a signed 2.0 archive and an HTTPS stub that serves it, all in
// one temporary folder. The tests run the installed program through the shell and then judge the
// result from its log, the requests the stub saw and the folder tree. The program's exit is not
// the end of a swap: the new version is started afterwards, so a test that expects it has to wait
// for the log line before it looks at the files.
class UpdateSwap : public ::testing::Test {
protected:
    // The order matters here: keys and certificates come first, then the stub, then the two
    // bundles, then the manifest that describes the archive. A failed ASSERT in this method keeps
    // the test body from running on a half-built setup.
    void SetUp() override {
        for (const char* program : {"openssl", "python3", "sha256sum", "zip", "flock", "setsid"})
            KEST_REQUIRE_PROGRAM(program);
        // Another user, for the folders that root could write anyway, must reach everything here.
        ::chmod(folder.path().c_str(), 0755);
        ours = SigningKey::make(folder, "ours");
        ASSERT_TRUE(ours) << "openssl could not make Ed25519 keys";
        ASSERT_TRUE(KestTest::makeTestCertificates(folder.path()));
        ::chmod((folder / "ca.pem").c_str(), 0644);
        fs::create_directories(folder / "served");
        // The stub has to run before the manifest is written, because the archive's address in the
        // manifest comes from `stub->url`.
        stub = std::make_unique<KestTest::DownloadStub>(std::vector<std::string>{"127.0.0.1"}, folder / "server.pem",
                                                        folder / "server.key", 300, folder / "served");
        ASSERT_TRUE(stub->running());
        // The log is kept outside `apps`, so writing it never changes the snapshot of the
        // installation.
        fs::create_directories(folder / "logs");
        ::chmod((folder / "logs").c_str(), 0777);

        // Version 1.0 installed in a folder whose path has spaces and quotes.
        apps = folder / "apps \"x\" 'y'";
        target = apps / "Kest rand";
        fs::create_directories(target);
        fs::copy_file(KEST_UPDATE_DRIVER, target / "Kestrand");
        folder.write("apps \"x\" 'y'/Kest rand/bundle.json", R"({"id":"org.example.Tested","version":"1.0","build":1})");
        folder.write("apps \"x\" 'y'/neighbour.txt", "not ours");

        // Version 2.0, signed, served with its manifest.
        const fs::path next = folder / "work/Kest rand 2";
        // The new bundle's folder name differs from the installed one, so the tests also show that
        // the install path keeps its own name after the swap.
        fs::create_directories(next);
        fs::copy_file(KEST_UPDATE_DRIVER, next / "Kestrand");
        folder.write("work/Kest rand 2/share/note.txt", "new");
        // Signing comes after the last file is written, because the verifier refuses a tree
        // holding a file that its signed list lacks.
        ASSERT_EQ(KestTest::signBundle(KestTest::buildFolder(folder, appID, "2.0", "212"), next, *ours), 0);
        const fs::path zip = folder / "served/k-2.0.zip";
        // Zipping from inside `work` makes the entries start at `Kest rand 2/` instead of carrying
        // the temporary path. The `-y` option stores links as links.
        ASSERT_EQ(KestTest::runShell("cd " + quoted(folder / "work") + " && zip -qry " + quoted(zip) + " .").status, 0);
        // Written last, since the digest and size must be those of the finished archive.
        folder.write("served/latest.json",
                     JsonText::write(Json{{"version", "2.0"},
                                          {"build", 212},
                                          {"url", stub->url("127.0.0.1", "/file/k-2.0.zip", "https")},
                                          {"sha256", *Digest::sha256HexOfFile(zip)},
                                          {"size", static_cast<std::int64_t>(fs::file_size(zip))},
                                          {"minimumSystem", "2.17"},
                                          {"releasedAt", "2026-12-28"},
                                          {"notes", {"새 버전"}}}));
        // Taken once everything under `apps` is in place; the tests in which the update fails
        // compare against it.
        before = snapshot(apps);
    }

    // The log variable stands before `as`, so a prefix such as `setpriv` inherits it and hands it
    // on to the program. The line ends with its redirections, which lets a caller append `&` to
    // run it in the background. An empty `program` means the installed one.
    std::string installCommand(const std::string& extra, const std::string& as,
                               const std::string& manifest = "latest.json", fs::path program = {}) const {
        if (program.empty()) program = target / "Kestrand";
        return "KEST_UPDATE_DRIVER_LOG=" + quoted(logFile()) + " " + as + " " + quoted(program) +
               " install " + quoted(fs::path(stub->url("127.0.0.1", "/file/" + manifest, "https"))) + " " +
               quoted(folder / "ca.pem") + " " + quoted(fs::path(Base64::encode(ours->publicRaw))) + " " + extra +
               " >/dev/null 2>&1";
    }
    // Runs the installed driver to its end; `as` prefixes the command (another user).
    int install(const std::string& extra = {}, const std::string& as = {}) const {
        // This is the exit status of the old program, not the outcome of the swap: the tests see 0
        // when it quit for the swap and 3 when it reported a failure.
        return KestTest::runShell(installCommand(extra, as)).status;
    }
    fs::path logFile() const { return folder / "logs/driver.log"; }
    // A log that does not exist yet gives an empty list, so polling may begin before the program
    // has written anything.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(fs::exists(logFile()) ? KestTest::readText(logFile()) : std::string());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits (up to two minutes) for the relaunched program's line: whichever
    // version the swap started, it is `wanted`.
    bool waitForLine(const std::string& wanted) const {
        // The first `started` line decides. If the old version came up again, `started 1.0` gives
        // false at once instead of using up the 4800 rounds of 25 ms.
        for (int i = 0; i < 4800; ++i) {
            for (const auto& line : logLines())
                if (line.starts_with("started ")) return line == wanted;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    bool asked(const std::string& path) const { return !stub->asked(path).empty(); }

    TempFolder folder;
    std::optional<SigningKey> ours;
    std::unique_ptr<KestTest::DownloadStub> stub;
    fs::path apps, target;
    std::map<std::string, std::string> before;
};

} // namespace

TEST_F(UpdateSwap, TheNewVersionReplacesTheOldAndStartsAndNothingIsLeft) {
    EXPECT_EQ(install(), 0);
    ASSERT_TRUE(waitForLine("started 2.0")) << KestTest::readText(logFile());
    // The whole log is compared, so a repeated phase or a second start fails the test too. `quit`
    // before `started 2.0` shows that the old program gave way first.
    const std::vector<std::string> steps = {"phase checking", "phase available", "phase downloading",
                                            "phase installing", "quit", "started 2.0"};
    EXPECT_EQ(logLines(), steps);
    const Json swapped = JsonText::parse(KestTest::readText(target / "bundle.json"));
    EXPECT_EQ(swapped["version"], "2.0");
    EXPECT_EQ(swapped["build"], 212);
    // This file exists only in 2.0, so finding it shows that more than `bundle.json` was replaced.
    EXPECT_EQ(KestTest::readText(target / "share/note.txt"), "new");
    EXPECT_EQ(::access((target / "Kestrand").c_str(), X_OK), 0);
    EXPECT_TRUE(stagesIn(apps).empty()) << "the new start sweeps the previous version away";
    EXPECT_EQ(KestTest::readText(apps / "neighbour.txt"), "not ours");
}

TEST_F(UpdateSwap, AnInstallReachedThroughALinkIsSwappedWhereItReallyIs) {
    const fs::path link = folder / "Kestrand current";
    fs::create_directory_symlink(target, link);
    // Only the program path goes through the link; the manifest, key and certificate are the same
    // as in a plain install.
    EXPECT_EQ(KestTest::runShell(installCommand({}, {}, "latest.json", link / "Kestrand")).status, 0);
    ASSERT_TRUE(waitForLine("started 2.0")) << KestTest::readText(logFile());
    ASSERT_TRUE(fs::is_symlink(link)) << "the link itself is left as it was";
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(JsonText::parse(KestTest::readText(link / "bundle.json"))["version"], "2.0");
    EXPECT_TRUE(stagesIn(apps).empty());
    EXPECT_TRUE(stagesIn(folder.path()).empty()) << "nothing staged beside the link";
}

TEST_F(UpdateSwap, WaitingForJobsEndsAsAFailureOnceTheScriptGivesUp) {
    EXPECT_EQ(install("--stay"), 3);
    const auto lines = logLines();
    // Stops here on a shorter log: with one line, `lines.size() - 2` would wrap around to a huge
    // index.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "quit");
    EXPECT_EQ(lines.back(), "phase failed " + std::string(UpdateInstall::genericText));
    EXPECT_EQ(snapshot(apps), before) << "the old version stays as it was";
    EXPECT_TRUE(stagesIn(apps).empty());
}

TEST_F(UpdateSwap, AFolderThatCannotBeChangedIsRefusedWithoutFetchingTheArchive) {
    // Root writes into read-only folders; another user cannot.
    const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    if (!as.empty()) KEST_REQUIRE_PROGRAM("setpriv");
    const std::string expected =
        "phase failed " + std::string(UpdateError::text(UpdateError::Kind::notWritable));
    // Each pass locks one folder with 0555 and opens the other with 0777, so only the locked one
    // can be the reason for the refusal.
    for (const fs::path& locked : {apps, target}) {
        SCOPED_TRACE(locked.string());
        // Each pass needs a fresh log, because the steps below are compared with the whole of it.
        // Removing a file that is not there is no error.
        fs::remove(logFile());
        ASSERT_EQ(::chmod(apps.c_str(), locked == apps ? 0555 : 0777), 0);
        ASSERT_EQ(::chmod(target.c_str(), locked == target ? 0555 : 0777), 0);
        EXPECT_EQ(install({}, as), 3);
        const std::vector<std::string> steps = {"phase checking", "phase available", "phase downloading", expected};
        EXPECT_EQ(logLines(), steps);
        EXPECT_FALSE(asked("/file/k-2.0.zip")) << "no byte of the archive before the test";
        ::chmod(apps.c_str(), 0755);
        ::chmod(target.c_str(), 0755);
        // The snapshot includes the mode of `target`, so it is compared after the modes are put
        // back; a folder still at 0555 would differ from the one recorded at setup.
        EXPECT_EQ(snapshot(apps), before);
        EXPECT_TRUE(stagesIn(apps).empty());
    }
}

TEST_F(UpdateSwap, AKilledDownloadLeavesOnlyWhatTheNextStartSweeps) {
    // An archive that never finishes: the driver stays inside the transfer.
    folder.write("served/stalled.json",
                 JsonText::write(Json{{"version", "2.0"},
                                      {"build", 212},
                                      {"url", stub->url("127.0.0.1", "/stall", "https")},
                                      {"sha256", std::string(64, 'a')},
                                      {"size", 10},
                                      {"minimumSystem", ""},
                                      {"releasedAt", ""},
                                      {"notes", Json::array()}}));
    // The shell puts the driver in the background and prints its process id, so this call returns
    // while the transfer is still open.
    const auto started = KestTest::runShell(installCommand({}, {}, "stalled.json") + " & echo $!");
    const pid_t driver = std::atoi(started.out.c_str());
    // `atoi` gives 0 when no number was printed, and `kill` with 0 would signal this test's own
    // process group.
    ASSERT_GT(driver, 0);
    bool inside = false;
    // Both signs are needed: the request shows that the transfer began, and the staging folder
    // shows that there is something to leave behind.
    for (int i = 0; i < 4800 && !inside; ++i) {
        inside = !stub->asked("/stall").empty() && !stagesIn(apps).empty();
        if (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(inside) << "the download never began";
    // SIGKILL cannot be caught, so the driver gets no chance to clean up after itself.
    ASSERT_EQ(::kill(driver, SIGKILL), 0);
    // The driver was started by the shell and is not a child of this process, so its end is polled
    // for rather than waited on.
    for (int i = 0; i < 4800 && KestTest::processRunning(driver); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const auto left = stagesIn(apps);
    ASSERT_EQ(left.size(), 1u) << "the killed run's staging folder, with its part of the archive";
    EXPECT_FALSE(fs::is_empty(left[0]));

    // The next start of the installed version sweeps it and nothing else.
    EXPECT_EQ(KestTest::runShell("KEST_UPDATE_DRIVER_LOG=" + quoted(logFile()) + " " + quoted(target / "Kestrand"))
                  .status,
              0);
    // The log still holds the killed run's phases, so only its last line belongs to this start.
    EXPECT_EQ(logLines().back(), "started 1.0");
    EXPECT_TRUE(stagesIn(apps).empty());
    EXPECT_EQ(snapshot(apps), before);
}
