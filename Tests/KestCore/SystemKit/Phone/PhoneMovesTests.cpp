// test-label: phone-files
// Files moving between a paired phone and the shared folder: uploads, previews, downloads and
// folder ZIPs, against phone-testd --routes (KEST_PHONE_TESTD) over loopback with raw requests.
#include "KestCore/SystemKit/Phone/PhoneTransfers.hpp"
#include "Support/PhoneDaemon.hpp"

#include <fstream>
#include <sys/inotify.h>
#include <sys/stat.h>

using namespace KestTest;
using KestCore::Json;

namespace {

// The temporary stream closes before the function returns, so the whole file is in place at once.
// A failed open goes unnoticed: the parent folder has to exist first.
void writeFile(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// An unreadable file reads as an empty string, so a match with "" doesn't prove that the file
// exists.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Our temporaries left anywhere below a folder.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    // The error_code forms keep this from throwing: a missing folder gives an empty list, an error
    // midway ends the walk with what was found. Hidden folders are entered, linked ones aren't.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(".kestrand-")) out.push_back(it->path().string());
    return out;
}

// The constructor pairs at once, and head() puts the session cookie and a matching Origin on each
// request, so a refusal in these tests is about the path, name, size or file, not about a lacking
// session.
class Phone {
public:
    explicit Phone(std::vector<std::string> options = {})
        : daemon(withRoutes(std::move(options), zips.path() / "phone")) {
        const HTTPAnswer paired = ask("POST", "/api/pair", "", "pin=" + daemon.pin(), true);
        const std::string cookie = paired.header("Set-Cookie");
        // With "kd_s=abc; Path=/" the semicolon is at 8, so 8 - 5 = 3 characters are taken: "abc".
        // If pairing fails, the token stays empty and requests go out unpaired.
        if (cookie.starts_with("kd_s=")) token = cookie.substr(5, cookie.find(';') - 5);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(daemon.port()); }
    fs::path share() const { return daemon.folder() / "Shared"; }
    fs::path zipFolder() const { return zips.path() / "phone"; }

    // The head of a paired request; `length` adds Content-Length.
    std::string head(const std::string& method, const std::string& target, std::optional<std::size_t> length,
                     const std::string& extra = {}) const {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
                           "\r\nCookie: kd_s=" + token + "\r\n" + extra;
        // nullopt leaves the header out altogether, while 0 writes "Content-Length: 0". The number
        // isn't tied to a body, so a test can declare 1000 bytes and send 10.
        if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
        return text + "\r\n";
    }
    HTTPAnswer ask(const std::string& method, const std::string& target, const std::string& extra = {},
                   const std::string& body = {}, bool withLength = false) const {
        // A POST declares its length even when the body is empty, since an upload without one is
        // answered with 411. A GET without a body sends no such header.
        const bool length = withLength || !body.empty() || method == "POST";
        return splitAnswer(request(daemon.port(), head(method, target, length ? std::optional(body.size()) : std::nullopt,
                                                       extra) +
                                                      body));
    }
    HTTPAnswer upload(const std::string& query, const std::string& body) const {
        return ask("POST", "/api/upload?" + query, {}, body, true);
    }

    // The order of these members matters: zips is made before daemon, which is given a path inside
    // it, and is destroyed after it, so the folder outlives the daemon.
    TempFolder zips;
    PhoneDaemon daemon;
    std::string token;

private:
    static std::vector<std::string> withRoutes(std::vector<std::string> options, const fs::path& zipFolder) {
        options.insert(options.begin(), {"--routes", "--zip-folder", zipFolder.string()});
        return options;
    }
};

// Waits for something to be made in a folder, by the kernel's word, not by polling.
class Creations {
public:
    // The watch is set when the constructor returns, and the kernel queues events from then on.
    // Make the object before sending the request, or a creation can be missed and next() blocks
    // without a timeout. Subfolders aren't covered.
    explicit Creations(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
    }
    ~Creations() { ::close(fd_); }
    Creations(const Creations&) = delete;
    Creations& operator=(const Creations&) = delete;
    // The name of the next thing made.
    std::string next() const {
        // Aligned for the cast below, and large enough for an event with the longest file name.
        // One read can return several events; the first is used and the others are dropped, which
        // suffices while each object is asked once.
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // The cast keeps the comparison signed: a failed read returns -1, which as an unsigned
        // number would pass for a huge size.
        if (got < static_cast<ssize_t>(sizeof(inotify_event))) return {};
        const auto* event = reinterpret_cast<const inotify_event*>(buffer);
        // The name is padded with NULs up to len, so it is read as a C string to leave them out.
        return event->len ? std::string(event->name) : std::string();
    }

private:
    int fd_;
};

} // namespace

TEST(PhoneMoves, UploadsLandUnderFreeNamesInsideTheFolderAndNeverRunnable) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    ASSERT_FALSE(phone.token.empty());
    const fs::path share = phone.share();
    const fs::path home = phone.daemon.folder() / "home";
    fs::create_directories(home / ".config/autostart");
    // Makes cfg a way out of the share: cfg/autostart leads to a folder that really exists, so an
    // upload that followed the link would succeed.
    fs::create_symlink(home / ".config", share / "cfg");
    fs::create_directories(share / ".git");
    // Uploading photo.jpg must not use or replace this neighbour, whose name a simple "add .part"
    // scheme would pick for its temporary.
    writeFile(share / "photo.jpg.part", "someone's own");

    // Order counts: the second report.pdf becomes "report (2).pdf" because the first is already
    // there. The leading slash of /etc is dropped, so a.txt lands in etc below the share. Missing
    // folders such as new/deeper are made on the way.
    struct Case {
        const char* query;
        std::string body;
        int status;
        Json answer;
        const char* stored; // below the share, with the body as its bytes
    } cases[] = {
        {"path=&name=report.pdf", "one", 200, {{"ok", true}, {"name", "report.pdf"}}, "report.pdf"},
        {"path=&name=report.pdf", "two", 200, {{"ok", true}, {"name", "report (2).pdf"}}, "report (2).pdf"},
        {"path=/etc&name=a.txt", "etc", 200, {{"ok", true}, {"name", "a.txt"}}, "etc/a.txt"},
        {"path=new/deeper&name=b.txt", "b", 200, {{"ok", true}, {"name", "b.txt"}}, "new/deeper/b.txt"},
        {"path=&name=empty.txt", "", 200, {{"ok", true}, {"name", "empty.txt"}}, "empty.txt"},
        {"path=&name=photo.jpg", "jpeg", 200, {{"ok", true}, {"name", "photo.jpg"}}, "photo.jpg"},
        {"path=&name=%E2%80%AEtxt.exe", "x", 403, {{"error", "blocked"}}, nullptr},
        {"path=../../.config/autostart&name=x.desktop", "x", 400, {{"error", "path"}}, nullptr},
        {"path=&name=../../.config/autostart/x.desktop", "x", 403, {{"error", "blocked"}}, nullptr},
        {"path=%2e%2e%2f&name=x.txt", "x", 400, {{"error", "path"}}, nullptr},
        {"path=a%5cb&name=x.txt", "x", 400, {{"error", "path"}}, nullptr},
        {"path=a%00b&name=x.txt", "x", 400, {{"error", "path"}}, nullptr},
        {"path=.git&name=x.txt", "x", 400, {{"error", "path"}}, nullptr},
        {"path=cfg/autostart&name=x.txt", "x", 400, {{"error", "path"}}, nullptr},
        {"path=&name=run.sh", "echo", 403, {{"error", "blocked"}}, nullptr},
        {"path=&name=...", "x", 400, {{"error", "path"}}, nullptr},
    };
    for (const Case& c : cases) {
        const HTTPAnswer answer = phone.upload(c.query, c.body);
        EXPECT_EQ(answer.status, c.status) << c.query << "\n" << answer.head << answer.body;
        EXPECT_EQ(answer.json(), c.answer) << c.query;
        if (!c.stored) continue;
        const fs::path stored = share / c.stored;
        EXPECT_EQ(readFile(stored), c.body) << c.stored;
        struct stat status {};
        ASSERT_EQ(::stat(stored.c_str(), &status), 0) << c.stored;
        // The mask keeps the set-id and sticky bits too, so 0600 means exactly read and write for
        // the owner and no execute bit for anyone.
        EXPECT_EQ(status.st_mode & 07777, 0600u) << c.stored;
    }
    EXPECT_TRUE(fs::is_empty(home / ".config/autostart"));
    EXPECT_EQ(readFile(share / "photo.jpg.part"), "someone's own");
    EXPECT_EQ(temporaries(share), std::vector<std::string>{});
    int filesChanged = 0;
    for (const Json& line : phone.daemon.sync()) filesChanged += line.value("event", "") == "filesChanged";
    // One event for each of the six cases with a stored path; the refused ones must stay silent.
    EXPECT_EQ(filesChanged, 6);

    KEST_REQUIRE_PROGRAM("getfattr");
    const auto mark = runShell("getfattr --absolute-names --only-values -n user.kestrand.quarantine " +
                               quoted(share / "report.pdf") + " 2>&1");
    if (mark.out.find("Operation not supported") != std::string::npos)
        GTEST_SKIP() << "this file system takes no user attributes";
    // Just the start and the end of the mark are fixed; what lies between isn't checked.
    EXPECT_TRUE(mark.out.starts_with("0083;") && mark.out.ends_with(";Kestrand;")) << mark.out;
}

TEST(PhoneMoves, UploadsAreRefusedFromTheHeadAloneAndBytesPastTheLengthAreDropped) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const fs::path share = phone.share();
    struct Case {
        const char* what;
        // Sent with no body behind it, so a server that waited for one couldn't give these
        // answers. 524288001 is one byte more than 500 MiB (500 * 1048576 = 524288000).
        std::string head;
        int status;
        std::string body;
    } cases[] = {
        // No body byte follows: the answer must come from the declared length.
        {"too large", phone.head("POST", "/api/upload?path=&name=big.bin", 524288001), 413, R"({"error":"tooLarge"})"},
        {"no length", phone.head("POST", "/api/upload?path=&name=a.bin", std::nullopt), 411, "Length required"},
        {"chunked", phone.head("POST", "/api/upload?path=&name=a.bin", std::nullopt, "Transfer-Encoding: chunked\r\n"),
         501, "Not Implemented"},
    };
    for (const Case& c : cases) {
        const HTTPAnswer answer = splitAnswer(request(phone.daemon.port(), c.head));
        EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head;
        EXPECT_EQ(answer.body, c.body) << c.what;
    }
    // The request declares 5 bytes and sends 16: the file must end after "hello", and the rest
    // must neither be stored nor spoil the answer.
    const HTTPAnswer extra = splitAnswer(
        request(phone.daemon.port(), phone.head("POST", "/api/upload?path=&name=five.txt", 5) + "helloEXTRA BYTES"));
    EXPECT_EQ(extra.status, 200) << extra.head;
    EXPECT_EQ(readFile(share / "five.txt"), "hello");

    // Over the 2 GiB in all (sparse: no disk is used); 48 MiB are left.
    ASSERT_EQ(runShell("truncate -s 2000M " + quoted(share / "big.bin")).status, 0);
    EXPECT_EQ(phone.upload("path=&name=more.bin", "x").status, 200) << "a byte still fits";
    // 200 MiB is below the 500 MiB for a single upload, so this isn't the 413 of the table above
    // but the quota: 2000 + 200 = 2200 MiB is more than 2048.
    const HTTPAnswer over =
        splitAnswer(request(phone.daemon.port(), phone.head("POST", "/api/upload?path=&name=c.bin", 200u << 20)));
    EXPECT_EQ(over.status, 507) << over.head;
    EXPECT_EQ(over.json(), (Json{{"error", "quota"}}));
    EXPECT_FALSE(fs::exists(share / "big (2).bin"));
    EXPECT_EQ(temporaries(share), std::vector<std::string>{});
}

TEST(PhoneMoves, AnUploadThatEndsEarlyOrStallsLeavesNothingBehind) {
    Phone phone({"--upload-idle", "0.5"});
    ASSERT_TRUE(phone.daemon.running());
    const fs::path share = phone.share();
    struct Case {
        const char* what;
        bool halfClose; // else the upload stalls until the idle time closes it
        const char* answer;
    } cases[] = {
        {"ended early", true, "Upload failed"},
        {"stalled", false, ""},
    };
    for (const Case& c : cases) {
        const int fd = connectLoopback(phone.daemon.port());
        ASSERT_GE(fd, 0);
        Creations made(share);
        // 1000 bytes are declared and 10 sent, so the server holds a begun upload that can't
        // complete.
        ASSERT_TRUE(sendAll(fd, phone.head("POST", "/api/upload?path=&name=cut.bin", 1000) + "0123456789"));
        // The temporary exists once the upload was admitted.
        EXPECT_TRUE(made.next().starts_with(".kestrand-")) << c.what;
        // Closes the sending side alone: the server sees the body end early, while the test can
        // still read the 400 that comes back.
        if (c.halfClose) ::shutdown(fd, SHUT_WR);
        // Returns when the server closes the connection. In the stalled case the idle time brings
        // that about, with no answer sent before it.
        const HTTPAnswer answer = splitAnswer(readToEnd(fd));
        ::close(fd);
        EXPECT_EQ(answer.body, c.answer) << c.what << "\n" << answer.head;
        if (c.halfClose) {
            EXPECT_EQ(answer.status, 400) << c.what;
        }
        EXPECT_FALSE(fs::exists(share / "cut.bin")) << c.what;
        EXPECT_EQ(temporaries(share), std::vector<std::string>{}) << c.what;
    }
    // The claims of both went with them: a full-sized upload still fits.
    ASSERT_EQ(runShell("truncate -s 1600M " + quoted(share / "big.bin")).status, 0);
    const HTTPAnswer after =
        splitAnswer(request(phone.daemon.port(), phone.head("POST", "/api/upload?path=&name=x.bin", 1) + "x"));
    EXPECT_EQ(after.status, 200) << after.head;
}

TEST(PhoneMoves, UploadsInFlightCountAgainstTheQuotaTogether) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const fs::path share = phone.share();
    ASSERT_EQ(runShell("truncate -s 1600M " + quoted(share / "held.bin")).status, 0);
    // 314572800 bytes: beside the 1600 MiB file, one upload makes 1900 MiB and fits under 2048,
    // two make 2200 and don't.
    constexpr std::size_t size = 300u << 20;

    const int first = connectLoopback(phone.daemon.port());
    ASSERT_GE(first, 0);
    {
        Creations made(share);
        ASSERT_TRUE(sendAll(first, phone.head("POST", "/api/upload?path=&name=one.bin", size)));
        // Waiting for the temporary puts the first claim on record before the second upload asks.
        // Without this the two could be judged in either order.
        ASSERT_TRUE(made.next().starts_with(".kestrand-"));
    }
    // 1.6 GiB + 300 MiB claimed + 300 MiB more passes 2 GiB, though the disk holds only 1.6.
    const HTTPAnswer second =
        splitAnswer(request(phone.daemon.port(), phone.head("POST", "/api/upload?path=&name=two.bin", size)));
    EXPECT_EQ(second.status, 507) << second.head;
    const std::string block(1 << 20, '\0');
    // 300 rounds of 1 MiB give exactly the declared size. The first upload has to finish unharmed
    // although the second was refused while it waited.
    for (std::size_t sent = 0; sent < size; sent += block.size()) ASSERT_TRUE(sendAll(first, block));
    const HTTPAnswer done = splitAnswer(readToEnd(first));
    ::close(first);
    EXPECT_EQ(done.status, 200) << done.head;
    EXPECT_EQ(fs::file_size(share / "one.bin"), size);
    EXPECT_FALSE(fs::exists(share / "two.bin"));
}

TEST(PhoneMoves, PreviewsAndDownloadsSendOnlyWhatIsSafeUnderPlainNames) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const fs::path share = phone.share();
    TempFolder outside;
    writeFile(outside.path() / "secret.txt", "secret");
    fs::create_symlink(outside.path(), share / "cfg");
    fs::create_directories(share / "Trip");
    // The bodies start with a tag, yet a.txt is expected as text/plain: the type must not be drawn
    // from the content. run.sh is blocked for its name, tool.txt for the execute bit added below.
    for (const char* name : {"a.svg", "a.html", "a.xhtml", "a.xml", "a.txt", "tool.txt", "run.sh", "é.txt"})
        writeFile(share / name, std::string("<b>") + name);
    writeFile(share / "empty.txt", "");
    writeFile(share / "a\r\nX: y.txt", "crlf");
    writeFile(share / "say \"hi\".txt", "quoted");
    // The target is a good file inside the share, and still the link itself is answered with 404.
    fs::create_symlink("a.txt", share / "alias.txt");
    fs::permissions(share / "tool.txt", fs::perms::owner_exec, fs::perm_options::add);

    struct Case {
        const char* route;
        const char* path; // percent-encoded
        int status;
        const char* type;        // on 200
        const char* disposition; // on 200, else the error body
    } cases[] = {
        {"preview", "a.txt", 200, "text/plain", R"(inline; filename="a.txt"; filename*=UTF-8''a%2Etxt)"},
        {"download", "a.txt", 200, "application/octet-stream", R"(attachment; filename="a.txt"; filename*=UTF-8''a%2Etxt)"},
        {"preview", "a.svg", 403, nullptr, R"({"error":"blocked"})"},
        {"preview", "a.html", 403, nullptr, R"({"error":"blocked"})"},
        {"preview", "a.xhtml", 403, nullptr, R"({"error":"blocked"})"},
        {"preview", "a.xml", 403, nullptr, R"({"error":"blocked"})"},
        {"download", "a.svg", 200, "application/octet-stream", R"(attachment; filename="a.svg"; filename*=UTF-8''a%2Esvg)"},
        {"download", "a.html", 200, "application/octet-stream", R"(attachment; filename="a.html"; filename*=UTF-8''a%2Ehtml)"},
        {"download", "%C3%A9.txt", 200, "application/octet-stream",
         R"(attachment; filename="download"; filename*=UTF-8''%C3%A9%2Etxt)"},
        {"download", "say%20%22hi%22.txt", 200, "application/octet-stream",
         R"(attachment; filename="download"; filename*=UTF-8''say%20%22hi%22%2Etxt)"},
        // Control characters never name a place in the share: no head can be split by one.
        {"download", "a%0D%0AX%3A%20y.txt", 400, nullptr, R"({"error":"path"})"},
        {"preview", "empty.txt", 200, "text/plain", R"(inline; filename="empty.txt"; filename*=UTF-8''empty%2Etxt)"},
        {"download", "run.sh", 403, nullptr, R"({"error":"blocked"})"},
        {"download", "tool.txt", 403, nullptr, R"({"error":"blocked"})"},
        {"preview", "Trip", 403, nullptr, R"({"error":"blocked"})"},
        {"download", "missing.txt", 404, nullptr, R"({"error":"notFound"})"},
        {"download", "alias.txt", 404, nullptr, R"({"error":"notFound"})"},
        {"download", "cfg/secret.txt", 400, nullptr, R"({"error":"path"})"},
        {"download", "cfg", 400, nullptr, R"({"error":"path"})"},
        {"download", "..%2F..%2Fetc%2Fpasswd", 400, nullptr, R"({"error":"path"})"},
    };
    for (const Case& c : cases) {
        const HTTPAnswer answer = phone.ask("GET", std::string("/api/") + c.route + "?path=" + c.path);
        const std::string what = std::string(c.route) + " " + c.path;
        EXPECT_EQ(answer.status, c.status) << what << "\n" << answer.head;
        if (c.status != 200) {
            EXPECT_EQ(answer.body, c.disposition) << what;
            continue;
        }
        EXPECT_EQ(answer.header("Content-Type"), c.type) << what;
        EXPECT_EQ(answer.header("Content-Disposition"), c.disposition) << what;
        // The same policy is expected on previews and downloads. Its sandbox keyword gives a
        // document opened from here an origin of its own and runs no scripts.
        EXPECT_EQ(answer.header("Content-Security-Policy"),
                  "default-src 'none'; img-src 'self'; media-src 'self'; style-src 'unsafe-inline'; sandbox")
            << what;
        EXPECT_EQ(answer.header("X"), "") << what;
        EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size())) << what;
    }
    EXPECT_EQ(phone.ask("GET", "/api/download?path=empty.txt").body, "");
}

TEST(PhoneMoves, ALargeFileComesBackWhole) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    // Not a multiple of the piece size, so the last piece is a short one.
    std::string bytes(5 * 262144 + 12345, '\0');
    // The pattern runs through all 256 byte values, NUL and line breaks among them, so handling
    // the content as text would show. i = 1 gives 131 >> 3 = 16, i = 8 gives 131.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
    const HTTPAnswer stored = phone.upload("path=&name=big.bin", bytes);
    ASSERT_EQ(stored.status, 200) << stored.head;
    const HTTPAnswer back = phone.ask("GET", "/api/download?path=big.bin");
    EXPECT_EQ(back.status, 200);
    EXPECT_TRUE(back.body == bytes) << back.body.size();
}

TEST(PhoneMoves, AFolderDownloadsAsAStoredZipWithoutItsRiskyOrHiddenFiles) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    KEST_REQUIRE_PROGRAM("unzip");
    const fs::path share = phone.share();
    fs::create_directories(share / "Trip/day 1");
    fs::create_directories(share / ".git");
    writeFile(share / "Trip/day 1/photo.jpg", "jpeg");
    writeFile(share / "Trip/notes.txt", "notes");
    // This script, .hidden and .git/config must be missing from the archives; the other three
    // files must be there.
    writeFile(share / "Trip/run.sh", "echo");
    writeFile(share / "Trip/.hidden", "h");
    writeFile(share / ".git/config", "c");
    writeFile(share / "top.txt", "top");

    struct Case {
        // Empty stands for the share itself: its archive is called Kestrand.zip, but the entries
        // begin with the folder's name, Shared.
        const char* path;
        const char* name;
        std::vector<std::string> entries; // below the folder's own name
    } cases[] = {
        {"", "Kestrand.zip", {"Shared/top.txt", "Shared/Trip/day 1/photo.jpg", "Shared/Trip/notes.txt"}},
        {"Trip", "Trip.zip", {"Trip/day 1/photo.jpg", "Trip/notes.txt"}},
    };
    TempFolder out;
    for (const Case& c : cases) {
        const HTTPAnswer answer = phone.ask("GET", std::string("/api/download?path=") + c.path);
        ASSERT_EQ(answer.status, 200) << c.path << "\n" << answer.head << answer.body;
        EXPECT_EQ(answer.header("Content-Disposition"),
                  std::string("attachment; filename=\"") + c.name + "\"; filename*=UTF-8''" +
                      std::string(c.name).replace(std::string(c.name).find('.'), 1, "%2E"));
        const fs::path zip = out.path() / c.name;
        writeFile(zip, answer.body);
        EXPECT_EQ(runShell("unzip -tq " + quoted(zip)).status, 0) << c.path;
        // Prints one name per line. An entry for a folder would be listed too, so equality with
        // the wanted names shows there is none.
        std::vector<std::string> entries = lines(runShell("unzip -Z1 " + quoted(zip)).out);
        std::sort(entries.begin(), entries.end());
        std::vector<std::string> wanted = c.entries;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(entries, wanted) << c.path;
    }
    // The archives lived only for their sends, in a folder of the user's own.
    EXPECT_TRUE(fs::is_empty(phone.zipFolder()));
    EXPECT_EQ(fs::status(phone.zipFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(PhoneMoves, AStartSweepsOnlyTheTemporariesAnEndedProcessLeft) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    const fs::path share = phone.share();
    fs::create_directories(share / "sub");
    fs::create_directories(share / ".hidden");
    const std::vector<fs::path> stale = {share / ".kestrand-0A1B.part", share / "sub/.kestrand-2C3D.part",
                                         phone.zipFolder() / ".kestrand-4E5F.zip"};
    // Each misses one condition of the sweep: keep.part has no prefix, .kestrand-note.txt has
    // another ending, .kestrand-.part has nothing between the two, and .kestrand-6A7B.part lies in
    // a hidden folder.
    const std::vector<fs::path> kept = {share / "keep.part", share / "sub/.kestrand-note.txt",
                                        share / ".hidden/.kestrand-6A7B.part", share / ".kestrand-.part"};
    // writeFile makes no folders and reports no failed open: without this the stale ZIP might not
    // exist from the start, and its check would pass for nothing.
    fs::create_directories(phone.zipFolder());
    for (const auto& file : stale) writeFile(file, "left");
    for (const auto& file : kept) writeFile(file, "mine");
    phone.daemon.command("stop");
    phone.daemon.command("start");
    phone.daemon.sync();
    for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST(PhoneMoves, ThePlainNameIsPrintableAsciiWithoutQuotesOrBackslashes) {
    struct Case {
        // A std::string, because one name holds a NUL: it is built with its length, 3, and would
        // otherwise end after "a".
        std::string name;
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"report.pdf", "report.pdf", "report%2Epdf"},
        {"a\r\nX: y", "download", "a%0D%0AX%3A%20y"},
        {std::string("a\0b", 3), "download", "a%00b"},
        {"tab\there", "download", "tab%09here"},
        {"del\x7f", "download", "del%7F"},
        {"back\\slash", "download", "back%5Cslash"},
        {"\"q\"", "download", "%22q%22"},
        {"~ !#$%&'()*+,-./:;<=>?@[]^_`{|}", "~ !#$%&'()*+,-./:;<=>?@[]^_`{|}", nullptr},
        {"사진.jpg", "download", "%EC%82%AC%EC%A7%84%2Ejpg"},
    };
    for (const Case& c : cases) {
        const std::string value = KestCore::PhoneTransfers::disposition(c.name, false);
        const std::string plain = std::string("attachment; filename=\"") + c.plain + "\"; filename*=UTF-8''";
        EXPECT_TRUE(value.starts_with(plain)) << value;
        if (c.encoded) {
            // What follows the expected start is the whole encoded name. Text outside ASCII goes
            // byte by byte: 사 is EC 82 AC in UTF-8 and becomes %EC%82%AC.
            EXPECT_EQ(value.substr(plain.size()), c.encoded) << value;
        }
        EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << value;
    }
    EXPECT_EQ(KestCore::PhoneTransfers::disposition("a.txt", true), R"(inline; filename="a.txt"; filename*=UTF-8''a%2Etxt)");
}
