// test-label: update-install
// The download and its tests against a local TLS server that only the test's
// own CA vouches for, with bundles signed by keys made at run time.
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Recipes/Unpack.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"

#include "Support/DownloadStub.hpp"
#include "Support/SignedBundle.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::SigningKey;
using KestTest::TempFolder;
using Kind = UpdateError::Kind;
// One of the four refusals, or a transfer fault that shows the generic message.
enum class Outcome { installs, corrupt, untrusted, server, notWritable, insecureLink, notNewer, foreign, fault };
// Lets a failed comparison print a name instead of a number. The value is used as an index, so the
// names must keep the order of the enum: installs is 0 and fault is 8.
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, Outcome outcome) {
    const char* names[] = {"installs",     "corrupt",  "untrusted", "server", "notWritable",
                           "insecureLink", "notNewer", "foreign",   "fault"};
    return out << names[static_cast<int>(outcome)];
}

namespace {

// Must equal the id inside the bundle.json that SetUp writes, since a bundle with another id is
// refused as foreign.
const char* const appID = "org.example.Tested";

// Every entry below `root` with its type, mode and content: what "untouched" means.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // st_mode holds the file type as well as the permissions, so a changed mode shows up, and
        // so does a file that became a link. lstat describes a link itself.
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) what += " " + KestTest::readText(entry.path());
        // Paths are relative to the root and the map sorts them, so two snapshots compare equal
        // whatever order the folder is listed in.
        out[fs::relative(entry.path(), root).string()] = what;
    }
    return out;
}

// Gives each test its own keys, TLS server and running install. A test makes a signed zip with
// archive(), describes it with release(), hands that to attempt() for an Outcome, and then
// compares the apps folder with the snapshot taken in SetUp. Tests may change setup freely, since
// the fixture is built anew for the next one.
class UpdateDownload : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"openssl", "python3", "sha256sum", "zip"}) KEST_REQUIRE_PROGRAM(program);
        // Two keys are made but just the first goes into setup.publicKeys. The other signs the
        // bundle that must be refused although its signature is well made.
        ours = SigningKey::make(folder, "ours");
        other = SigningKey::make(folder, "other");
        ASSERT_TRUE(ours && other) << "openssl could not make Ed25519 keys";
        // Must come before the server starts and before the client's trust is set, as both are
        // given files by name from this folder.
        ASSERT_TRUE(KestTest::makeTestCertificates(folder.path()));
        fs::create_directories(folder / "served");
        stub = std::make_unique<KestTest::DownloadStub>(std::vector<std::string>{"127.0.0.1"}, folder / "server.pem",
                                                        folder / "server.key", 300, folder / "served");
        ASSERT_TRUE(stub->running());
        // This trust holds for the whole process, so TearDown has to clear it again.
        HttpClient::trustOnlyForTests(folder / "ca.pem");

        // The running install: version 1.0 in a folder with an awkward name.
        target = folder / "apps/Kest \"rand\" 'app'";
        folder.write("apps/Kest \"rand\" 'app'/bundle.json", R"({"id":"org.example.Tested","version":"1.0","build":1})");
        folder.write("apps/Kest \"rand\" 'app'/Kestrand", "old program");
        folder.write("apps/neighbour.txt", "not ours");
        // Taken once everything below apps is in place. It covers the neighbouring file too, so a
        // staging folder left beside the install shows up as a difference.
        before = snapshot(folder / "apps");

        setup.target = target;
        setup.appID = appID;
        setup.currentVersion = "1.0";
        setup.publicKeys = {ours->publicRaw};
        setup.updatable = true;
        setup.unpack = [](const fs::path& into, const fs::path& archive) {
            Unpack::into(into, archive, {}, Unpack::Options{.keepOwnerExec = true});
        };
    }
    // GoogleTest runs this even when SetUp failed or skipped, so the test's own trust does not
    // reach later tests.
    void TearDown() override { HttpClient::trustOnlyForTests({}); }

    // A bundle of `version` signed by `key` under `id`, changed by `alter`
    // after signing, zipped as the only entry of the archive `name` (inside
    // `nest` folders when given).
    fs::path archive(const std::string& name, const std::string& version = "2.0",
                     const std::function<void(const fs::path& bundle)>& alter = {}, const SigningKey* key = nullptr,
                     const std::string& id = appID, const std::string& nest = {}) {
        // For the name "nested" and nest "deeper" this gives "work/nested/deeper/Kestrand 2".
        // Without nest the bundle lies directly in the archive's work folder.
        const std::string top = "work/" + name + "/" + (nest.empty() ? "" : nest + "/") + "Kestrand 2";
        const fs::path bundle = KestTest::makeBundle(folder, top);
        EXPECT_EQ(KestTest::signBundle(KestTest::buildFolder(folder, id, version, "7"), bundle, key ? *key : *ours), 0);
        if (alter) alter(bundle);
        const fs::path zip = folder / "served" / (name + ".zip");
        // Zipping from inside the work folder makes the entry names relative to it. The y option
        // stores a link as a link; without it zip would follow the link and pack the content of
        // its target. A name can be used once per test, because zip adds to an archive that
        // already exists.
        EXPECT_EQ(KestTest::runShell("cd " + KestTest::quoted(folder / "work" / name) + " && zip -qry " +
                                     KestTest::quoted(zip) + " .")
                      .status,
                  0);
        return zip;
    }
    // Size and digest are read from the archive as it is now, so any change to the file must come
    // before this call. The version is stated as 2.0 whatever the bundle holds, so the cases with
    // the same or an older version are decided by what is inside the archive.
    DesktopRelease release(const fs::path& zip, const std::string& query = {}) const {
        DesktopRelease r;
        r.version = "2.0";
        r.url = stub->url("127.0.0.1", "/file/" + zip.filename().string() + query, "https");
        r.size = static_cast<std::int64_t>(fs::file_size(zip));
        r.sha256 = *Digest::sha256HexOfFile(zip);
        return r;
    }
    // Runs the download and turns its result into one value to compare. An UpdateError gives the
    // outcome of its kind, and any other standard exception, such as a write error, ends as fault.
    Outcome attempt(const DesktopRelease& r) {
        try {
            UpdateInstall::Staged staged = UpdateInstall::download(r, setup);
            EXPECT_TRUE(fs::exists(staged.bundle / "bundle.json"));
            EXPECT_EQ(staged.bundle.parent_path(), staged.stage);
            // The sweep finds leftover staging folders by this start of their name, so both sides
            // have to agree on it.
            EXPECT_TRUE(staged.stage.filename().string().starts_with(".Kestrand-update-"));
            // Removes the staged copy, so the folder can be compared with its first snapshot after
            // a success as well.
            UpdateInstall::discard(staged);
            return Outcome::installs;
        } catch (const UpdateError& error) {
            // The message shown is the fixed text of the kind, with no detail of the failure mixed
            // in.
            EXPECT_EQ(error.message(), UpdateError::text(error.kind));
            switch (error.kind) {
            case Kind::server: return Outcome::server;
            case Kind::corrupt: return Outcome::corrupt;
            case Kind::untrusted: return Outcome::untrusted;
            case Kind::notWritable: return Outcome::notWritable;
            case Kind::insecureLink: return Outcome::insecureLink;
            case Kind::notNewer: return Outcome::notNewer;
            case Kind::foreign: return Outcome::foreign;
            }
        } catch (const std::exception&) {
        }
        return Outcome::fault;
    }
    // Nothing beside or inside the install changed and nothing was left.
    void expectUntouched(const std::string& what) {
        EXPECT_EQ(snapshot(folder / "apps"), before) << what;
    }

    // Declared first and so destroyed last: the server and the other members use files in this
    // folder until they are gone.
    TempFolder folder;
    std::optional<SigningKey> ours, other;
    std::unique_ptr<KestTest::DownloadStub> stub;
    fs::path target;
    std::map<std::string, std::string> before;
    UpdateInstall::Setup setup;
};

} // namespace

TEST_F(UpdateDownload, RefusesEveryBrokenTamperedOrForeignRelease) {
    struct Case {
        const char* name;
        // Called in the loop, so an archive is built right before its own attempt.
        std::function<DesktopRelease()> make;
        Outcome expected;
    };
    // Builds a correctly signed archive and describes it truthfully. A case that starts from here
    // then alters a single field of the release.
    const auto plain = [this](const char* name) { return release(archive(name)); };
    const std::vector<Case> cases = {
        {"a good release", [&] { return plain("good"); }, Outcome::installs},
        {"digest in upper case",
         [&] {
             auto r = plain("upper");
             // toupper takes an int in the range of unsigned char, hence the cast before the call.
             // The case expects digests to compare without regard to case.
             for (char& c : r.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return r;
         },
         Outcome::installs},
        {"size one more",
         [&] {
             auto r = plain("size-more");
             // The server now sends one byte fewer than promised; the next case promises one byte
             // fewer than it sends. Both count as corrupt, so the size must match exactly.
             ++r.size;
             return r;
         },
         Outcome::corrupt},
        {"size one less",
         [&] {
             auto r = plain("size-less");
             --r.size;
             return r;
         },
         Outcome::corrupt},
        {"size -1",
         [&] {
             auto r = plain("size-minus");
             r.size = -1;
             return r;
         },
         Outcome::corrupt},
        {"one digest digit",
         [&] {
             auto r = plain("digit");
             // Picks whichever of 0 and 1 is not already there, so the digest is sure to differ.
             r.sha256[10] = r.sha256[10] == '0' ? '1' : '0';
             return r;
         },
         Outcome::corrupt},
        {"one byte changed in a file",
         [&] {
             // The change happens after signing but before the archive's digest is taken. The
             // download therefore matches its release, and just the signed file list can tell,
             // hence untrusted and not corrupt.
             return release(archive("byte", "2.0", [](const fs::path& b) {
                 std::string text = KestTest::readText(b / "lib/libpart.so");
                 text[100] = 'M';
                 fs::remove(b / "lib/libpart.so");
                 std::ofstream(b / "lib/libpart.so") << text;
             }));
         },
         Outcome::untrusted},
        {"an extra file",
         [&] { return release(archive("extra", "2.0", [](const fs::path& b) { std::ofstream(b / "lib/extra") << "x"; })); },
         Outcome::untrusted},
        {"a missing file",
         [&] { return release(archive("missing", "2.0", [](const fs::path& b) { fs::remove(b / "lib/libpart.so"); })); },
         Outcome::untrusted},
        {"a symlink entry",
         [&] {
             // The expected outcome is corrupt, not untrusted: the link is refused as a fault of
             // the archive, not as a mismatch with the signed list.
             return release(
                 archive("link", "2.0", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "lib/passwd"); }));
         },
         Outcome::corrupt},
        {"an entry named ../x",
         [&] {
             const fs::path zip = archive("dotdot");
             // Adds an entry whose name climbs out of the unpacking folder. The release is
             // described after this, so size and digest match and the refusal must come from the
             // entry name.
             EXPECT_EQ(KestTest::runShell("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'a'); "
                                          "z.writestr('../x', 'out'); z.close()\" " +
                                          KestTest::quoted(zip))
                           .status,
                       0);
             return release(zip);
         },
         Outcome::corrupt},
        {"the bundle nested in a folder",
         [&] { return release(archive("nested", "2.0", {}, nullptr, appID, "deeper")); },
         Outcome::corrupt},
        {"no bundle at all",
         [&] {
             // Without its bundle.json the folder does not count as a bundle, so this ends as
             // corrupt although the other signed files are there.
             return release(archive("none", "2.0", [](const fs::path& b) { fs::remove(b / "bundle.json"); }));
         },
         Outcome::corrupt},
        // Refusals no retry can mend say why, not "corrupt".
        {"another id", [&] { return release(archive("id", "2.0", {}, nullptr, "org.example.Other")); }, Outcome::foreign},
        {"the running version", [&] { return release(archive("same", "1.0")); }, Outcome::notNewer},
        {"an older version", [&] { return release(archive("older", "0.9")); }, Outcome::notNewer},
        {"signed by a key not in the list", [&] { return release(archive("foreign", "2.0", {}, &*other)); },
         Outcome::untrusted},
        {"not a zip",
         [&] {
             // Size and digest are true for this text, so it passes as a download and fails when
             // it is opened as an archive.
             const fs::path zip = folder.write("served/text.zip", "this is no archive");
             return release(zip);
         },
         Outcome::corrupt},
        {"an http:// archive",
         [&] {
             auto r = plain("http");
             // The file is really served under this name, so the plain http scheme is the reason
             // for the refusal and not a missing file.
             r.url = stub->url("127.0.0.1", "/file/http.zip", "http");
             return r;
         },
         Outcome::insecureLink},
        {"the server answers 500",
         [&] {
             auto r = plain("status");
             r.url = stub->url("127.0.0.1", "/status/500", "https");
             return r;
         },
         Outcome::server},
        {"a redirect to http://",
         [&] {
             auto r = plain("redirect");
             // The first link is https and passes. The rule has to hold again for the address that
             // the redirect names.
             r.url = stub->url("127.0.0.1", "/redirect?to=" + stub->url("127.0.0.1", "/file/redirect.zip"), "https");
             return r;
         },
         Outcome::insecureLink},
        {"larger than 4 GiB",
         [&] {
             auto r = plain("huge");
             // One byte above the limit, and merely claimed: the archive on the server stays
             // small.
             r.size = UpdateInstall::maxArchiveBytes + 1;
             return r;
         },
         Outcome::corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DesktopRelease r = c.make();
        EXPECT_EQ(attempt(r), c.expected);
        // Runs for the good release too, since a download alone must not touch the install.
        expectUntouched(c.name);
    }
}

TEST_F(UpdateDownload, AnArchiveLongerThanPromisedIsCutOffAndLeavesNothing) {
    const fs::path zip = archive("long");
    // Far more than the socket buffers hold, so a client that read on would be seen.
    const std::int64_t extra = std::int64_t{256} << 20;
    // The query makes the server go on for another 256 MiB after the file, while the release still
    // promises the file's true size.
    const DesktopRelease r = release(zip, "?extra=" + std::to_string(extra));
    EXPECT_EQ(attempt(r), Outcome::corrupt);
    expectUntouched("long");
    const auto end = stub->streamEnd("/file/long.zip");
    ASSERT_TRUE(end);
    // Had the client read to the end, the server would have sent the file and all the extra bytes.
    // Fewer means that the connection was dropped on the way.
    EXPECT_LT((*end)["sent"].get<std::int64_t>(), static_cast<std::int64_t>(fs::file_size(zip)) + extra);
}

TEST_F(UpdateDownload, AFolderThatCannotBeChangedIsRefusedBeforeAnyTraffic) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the install driver's test covers this";
    const DesktopRelease r = release(archive("locked"));
    // Both folders matter: the parent, where the staging folder is made and the rename happens,
    // and the install folder itself.
    for (const fs::path& locked : {target.parent_path(), target}) {
        SCOPED_TRACE(locked.string());
        ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
        EXPECT_EQ(attempt(r), Outcome::notWritable);
        ::chmod(locked.c_str(), 0755);
        // The mode has to be restored before this, because the snapshot records it for the install
        // folder.
        expectUntouched("locked");
    }
    EXPECT_TRUE(stub->log().empty()) << "nothing is asked of the server before the test";
}

TEST_F(UpdateDownload, NoCompiledInKeyInstallsNothing) {
    // Takes just the keys from the standard setup; the rest still points at the test server. With
    // an empty list no signature can match, and the bundle must be refused rather than accepted
    // unchecked.
    setup.publicKeys = UpdateInstall::Setup::standard(nullptr, nullptr).publicKeys;
    if (!setup.publicKeys.empty()) GTEST_SKIP() << "this build was configured with an update key";
    EXPECT_EQ(attempt(release(archive("nokey"))), Outcome::untrusted);
    expectUntouched("nokey");
}

TEST_F(UpdateDownload, TheSwapScriptOnlyEverRemovesOurOwnStagingFolder) {
    // The staging folder is the one that holds the new bundle. Here that is apps itself, and in
    // the next line apps/other. Neither name starts with .Kestrand-update-, so the request is
    // refused before a script could remove them.
    EXPECT_THROW(UpdateInstall::swapRequest(1, target, folder / "apps/Kestrand 2", 600), std::logic_error);
    EXPECT_THROW(UpdateInstall::swapRequest(1, target, folder / "apps/other/Kestrand 2", 600), std::logic_error);
    const auto request = UpdateInstall::swapRequest(1, target, folder / "apps/.Kestrand-update-X/Kestrand 2", 600);
    EXPECT_TRUE(request.detached);
    // Asserted before the indexing below. After -c come the script and then its own arguments,
    // which a shell numbers from $0, so the target at index 4 is $2 in the script.
    ASSERT_EQ(request.arguments.size(), 7u);
    EXPECT_EQ(request.arguments[0], "-c");
    EXPECT_EQ(request.arguments[4], target.string()) << "paths travel as arguments, never inside the script";
    // The quotes in the target's name would change the meaning of a script that had the path
    // pasted in.
    EXPECT_EQ(request.arguments[1].find(target.string()), std::string::npos);
}

namespace {

// A small tmpfs at `folder` while this lives; not mounted when the system
// does not let us (not root, or no mount rights in this container).
class SmallDisk {
public:
    // The folder is created even when the mount fails, so callers have to ask mounted() before
    // they rely on the size. Without root the mount is not even tried.
    SmallDisk(const fs::path& folder, const char* size) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::geteuid() == 0 && KestTest::runShell("mount -t tmpfs -o size=" + std::string(size) + " tmpfs " +
                                                          KestTest::quoted(folder) + " 2>/dev/null")
                                                   .status == 0;
    }
    // The disk must be unmounted before the temporary folder is deleted. A local in a test is
    // destroyed before the fixture's members, which gives that order.
    ~SmallDisk() {
        if (mounted_) KestTest::runShell("umount " + KestTest::quoted(folder_));
    }
    bool mounted() const { return mounted_; }

private:
    fs::path folder_;
    bool mounted_ = false;
};

} // namespace

TEST_F(UpdateDownload, AFullDiskOrAnInstallOnItsOwnFileSystemLeavesTheOldOneAlone) {
    // Random bytes do not compress: the archive is as large as its files.
    const fs::path zip = archive("large", "2.0", [](const fs::path& b) {
        // 3,145,728 bytes are 3 MiB, more than the 2 MiB disk below can hold.
        KestTest::runShell("head -c 3145728 /dev/urandom > " + KestTest::quoted(b / "lib/random.bin"));
    });
    // The list no longer matches, but the disk fills before that is ever read.
    const DesktopRelease big = release(zip);
    {
        const fs::path disk = folder / "disk";
        SmallDisk small(disk, "2m");
        if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        fs::create_directories(disk / "Kestrand");
        fs::copy_file(target / "bundle.json", disk / "Kestrand/bundle.json");
        // The staging folder is made beside the target, so moving the target here puts the
        // download on the small disk as well.
        setup.target = disk / "Kestrand";
        const auto full = snapshot(disk);
        EXPECT_EQ(attempt(big), Outcome::fault) << "a write error, not one of the four refusals";
        EXPECT_EQ(snapshot(disk), full) << "the partial archive and the staging folder are gone";
    }
    {
        // The swap renames, which cannot cross into another file system.
        const fs::path mountedTarget = folder / "apps/mounted";
        SmallDisk own(mountedTarget, "1m");
        // The first disk could be mounted, so a failure here is an error and no reason to skip.
        ASSERT_TRUE(own.mounted());
        fs::copy_file(target / "bundle.json", mountedTarget / "bundle.json");
        // The target is itself a mount point, so a staging folder beside it would lie on the file
        // system of apps.
        setup.target = mountedTarget;
        // The snapshot from SetUp does not know the mounted folder, so a new one is needed.
        const auto was = snapshot(folder / "apps");
        EXPECT_EQ(attempt(release(archive("device"))), Outcome::notWritable);
        EXPECT_EQ(snapshot(folder / "apps"), was);
        // Asked for this path alone, because the server's log already holds the large archive from
        // the first half.
        EXPECT_TRUE(stub->asked("/file/device.zip").empty()) << "refused before any traffic";
    }
}

TEST_F(UpdateDownload, TheSweepLeavesAHeldStagingFolderAndFollowsNoLink) {
    const fs::path apps = folder / "apps";
    // Someone else's folder that a planted link points at.
    folder.write("elsewhere/keep.txt", "keep");
    // The name has the prefix that the sweep looks for, so the link must go. Following it would
    // delete the folder it points at.
    fs::create_directory_symlink(folder / "elsewhere", apps / ".Kestrand-update-planted");
    folder.write("apps/.Kestrand-update-stale/previous/Kestrand", "old copy");
    folder.write("apps/.Kestrand-update-file", "x");
    // Lacks the leading dot, so the name does not match and the folder must survive.
    folder.write("apps/Kestrand-update-not-ours/keep", "keep");
    // Creates the folder and holds its lock, as a running installation would. The sweep can tell
    // it from the stale one by the lock alone.
    std::optional<FolderLock> held = FolderLock::create(apps / ".Kestrand-update-held");
    UpdateInstall::sweep(target);
    // symlink_status asks whether the link itself is still there, whatever has become of its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(apps / ".Kestrand-update-planted")));
    EXPECT_EQ(KestTest::readText(folder / "elsewhere/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(apps / ".Kestrand-update-stale"));
    EXPECT_FALSE(fs::exists(apps / ".Kestrand-update-file"));
    EXPECT_TRUE(fs::exists(apps / "Kestrand-update-not-ours/keep"));
    EXPECT_TRUE(fs::exists(apps / ".Kestrand-update-held")) << "an installation in progress holds it";
    // With the lock released the same folder counts as stale, and the second sweep removes it.
    held.reset();
    UpdateInstall::sweep(target);
    EXPECT_FALSE(fs::exists(apps / ".Kestrand-update-held"));
    // Two sweeps have passed over the folder and the running install is still in it.
    EXPECT_EQ(snapshot(apps).count("Kest \"rand\" 'app'/bundle.json"), 1u);
}

// What root meets: a read-only file system refuses even it, before any request.
TEST_F(UpdateDownload, AnInstallOnAReadOnlyFileSystemIsRefusedBeforeAnyTraffic) {
    const DesktopRelease r = release(archive("readonly"));
    const fs::path disk = folder / "readonly";
    SmallDisk small(disk, "1m");
    if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    fs::create_directories(disk / "Kestrand");
    fs::copy_file(target / "bundle.json", disk / "Kestrand/bundle.json");
    // Made read-only after the install has been copied in. Root may ignore permission bits, but
    // not a read-only mount.
    ASSERT_EQ(KestTest::runShell("mount -o remount,ro " + KestTest::quoted(disk)).status, 0);
    setup.target = disk / "Kestrand";
    EXPECT_EQ(attempt(r), Outcome::notWritable);
    EXPECT_TRUE(stub->log().empty()) << "nothing is asked of the server before the test";
    EXPECT_EQ(fs::directory_iterator(disk)->path().filename(), "Kestrand");
}
