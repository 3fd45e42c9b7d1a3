// test-label: phone-files
// The shared folder as a paired phone lists it: phone-testd --routes (KEST_PHONE_TESTD) over
// loopback, and the preview rule by name.
#include "KestCore/SystemKit/Phone/PhoneTransfers.hpp"
#include "Support/PhoneDaemon.hpp"

#include <fstream>

using namespace KestTest;
using KestCore::Json;
using KestCore::PhoneTransfers;

namespace {

// The stream is a temporary, so the file is closed and its bytes written out by the end of the
// statement. The parent folder must already exist.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Status 0 means that no status line came back. A null body means that the answer held no readable
// JSON.
struct Listed {
    int status = 0;
    Json body;
};

// Starts a daemon of its own and pairs with it once in the constructor. Later calls to list() send
// the cookie from that pairing, so each test has a separate folder and session.
class Phone {
public:
    Phone() : daemon({"--routes"}) {
        // The length of 10 is the four characters of pin= and a PIN of six. A PIN of another
        // length would need another number here.
        const std::string head = "POST /api/pair HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" + host() +
                                 "\r\nContent-Length: 10\r\n\r\npin=" + daemon.pin();
        const std::string answer = request(daemon.port(), head);
        const std::size_t at = answer.find("kd_s=");
        // The token runs from behind the five characters of kd_s= to the next semicolon: for
        // kd_s=abc; found at 0, the semicolon is at 8 and the length is 8 - 0 - 5 = 3. Without a
        // cookie the token stays empty.
        if (at != std::string::npos) token = answer.substr(at + 5, answer.find(';', at) - at - 5);
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(daemon.port()); }
    fs::path share() const { return daemon.folder() / "Shared"; }
    // The query goes into the request line unchanged, so percent escapes reach the server as the
    // test wrote them.
    Listed list(const std::string& query, bool paired = true) const {
        const std::string answer =
            request(daemon.port(), "GET /api/files" + query + " HTTP/1.1\r\nHost: " + host() + "\r\n" +
                                       (paired ? "Cookie: kd_s=" + token + "\r\n" : std::string()) + "\r\n");
        Listed out;
        // In HTTP/1.1 200 the code starts after nine characters and is three long. Shorter answers
        // keep status 0.
        if (answer.size() > 12) out.status = std::atoi(answer.substr(9, 3).c_str());
        const std::size_t body = answer.find("\r\n\r\n");
        if (body != std::string::npos) {
            // A body that is not JSON is left null, so that the test fails on its own comparison,
            // with the status at hand, and not on an exception.
            try {
                out.body = KestCore::JsonText::parse(answer.substr(body + 4));
            } catch (const std::exception&) {
            }
        }
        return out;
    }

    PhoneDaemon daemon;
    std::string token;
};

// Keeps the order of the listing, since that order is what the tests compare.
std::vector<std::string> names(const Json& listing) {
    std::vector<std::string> out;
    for (const auto& item : listing["items"]) out.push_back(item["name"].get<std::string>());
    return out;
}

} // namespace

TEST(PhoneFiles, AListingShowsFoldersFirstThenFilesInNaturalOrderWithoutHiddenOnes) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    ASSERT_FALSE(phone.token.empty());
    const fs::path share = phone.share();
    // The entry a/b makes two folders, of which only a belongs in the top listing. The names with
    // a leading dot are there to be left out.
    for (const char* folder : {"zeta", "Alpha", "a/b", ".git"}) fs::create_directories(share / folder);
    TempFolder outside;
    for (const char* file : {"file10.txt", "file2.txt", "File1.txt", ".hidden", "photo.JPG", "run.sh", "a/b/deep.pdf"})
        writeFile(share / file, std::string(7, 'x'));
    fs::permissions(share / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    // The link leads to a real folder outside the share and must not appear among the names.
    fs::create_symlink(outside.path(), share / "link");

    const Listed top = phone.list("?path=");
    ASSERT_EQ(top.status, 200) << top.body;
    // Folders come first, and within each group case is ignored and numbers count by value: file2
    // stands before file10, where plain text order would turn them round.
    EXPECT_EQ(names(top.body), (std::vector<std::string>{"a", "Alpha", "zeta", "File1.txt", "file2.txt", "file10.txt",
                                                          "photo.JPG", "run.sh"}));
    EXPECT_EQ(top.body["path"], "");
    // The limit for one file is 500 * 1024 * 1024, the one for the total 2 * 1024 * 1024 * 1024.
    EXPECT_EQ(top.body["limits"], (Json{{"file", 524288000}, {"total", 2147483648LL}, {"count", 5000}}));
    // Usage covers the whole tree and not just this listing: the five files shown, .hidden and
    // a/b/deep.pdf make seven.
    EXPECT_EQ(top.body["usage"]["files"], 7) << top.body["usage"];
    for (const auto& item : top.body["items"]) {
        const std::string name = item["name"];
        EXPECT_EQ(item["dir"], name == "a" || name == "Alpha" || name == "zeta") << name;
        EXPECT_EQ(item["size"], item["dir"] == true ? 0 : 7) << name;
        EXPECT_EQ(item["risky"], name == "run.sh") << name;
        // A shell script is text by its type; the page offers no preview of it, being risky.
        EXPECT_EQ(item["preview"], name == "photo.JPG" || name.ends_with(".txt") || name == "run.sh") << name;
        EXPECT_TRUE(item["modified"].is_number()) << name;
    }
    // Leading, doubled and trailing slashes are dropped, and the answer names the path in its
    // short form.
    const Listed deep = phone.list("?path=/a//b/");
    ASSERT_EQ(deep.status, 200);
    EXPECT_EQ(deep.body["path"], "a/b");
    EXPECT_EQ(names(deep.body), (std::vector<std::string>{"deep.pdf"}));
    // An empty folder gives an empty array, not null or a missing field.
    EXPECT_EQ(phone.list("?path=zeta").body["items"], Json::array());
    // Leaving out the parameter means the top folder, as an empty path does.
    EXPECT_EQ(phone.list("").body["path"], "");
}

TEST(PhoneFiles, PathsThatLeaveOrMissTheFolderAreRefused) {
    Phone phone;
    ASSERT_TRUE(phone.daemon.running());
    TempFolder outside;
    fs::create_directories(phone.share() / "in");
    // The target exists, so the 400 for cfg shows that the link is refused and not merely missed.
    fs::create_symlink(outside.path(), phone.share() / "cfg");
    writeFile(phone.share() / "plain.txt", "x");
    // The escapes stand for ../, a backslash and a zero byte, and are judged after decoding. The
    // folder a does not exist here, yet a/./b gives 400 and not 404, so the form of a path is
    // checked before the disk. A plain file answers like a missing folder, since only folders can
    // be listed.
    struct Case {
        const char* query;
        int status;
        const char* code;
    } cases[] = {
        {"?path=..", 400, "path"},
        {"?path=in/../..", 400, "path"},
        {"?path=%2e%2e%2f", 400, "path"},
        {"?path=a%5cb", 400, "path"},
        {"?path=a%00b", 400, "path"},
        {"?path=cfg", 400, "path"},
        {"?path=a/./b", 400, "path"},
        {"?path=missing", 404, "notFound"},
        {"?path=plain.txt", 404, "notFound"},
    };
    for (const auto& c : cases) {
        const Listed answer = phone.list(c.query);
        EXPECT_EQ(answer.status, c.status) << c.query << " " << answer.body;
        // The whole body is compared, so a refusal may carry nothing besides its code.
        EXPECT_EQ(answer.body, (Json{{"error", c.code}})) << c.query;
    }
    // The same query lists the top folder for a paired phone. Without the cookie it is turned
    // away.
    EXPECT_EQ(phone.list("?path=", false).status, 401);
}

TEST(PhoneFiles, OnlyWhatABrowserShowsSafelyIsPreviewable) {
    // None of these files exist, so the answers come from the names alone. The capital letters in
    // a.JPG make no difference, and names without a known ending fall back to
    // application/octet-stream. SVG and XHTML have known types but can carry script, so a known
    // type is not enough for a preview.
    struct Case {
        const char* name;
        bool previewable;
        const char* type;
    } cases[] = {
        {"a.JPG", true, "image/jpeg"},         {"a.png", true, "image/png"},
        {"a.tiff", true, "image/tiff"},        {"a.pdf", true, "application/pdf"},
        {"a.mp3", true, "audio/mpeg"},         {"a.mp4", true, "video/mp4"},
        {"a.txt", true, "text/plain"},         {"a.svg", false, "image/svg+xml"},
        // GIO will not name HTML from its name alone (it wants to look inside).
        {"a.html", false, "application/octet-stream"},        {"a.xhtml", false, "application/xhtml+xml"},
        {"a.xml", false, "application/xml"},  {"noextension", false, "application/octet-stream"},
        {"a.unknownkind", false, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PhoneTransfers::previewable(c.name), c.previewable) << c.name;
        EXPECT_EQ(PhoneTransfers::mimeType(c.name), c.type) << c.name;
    }
}
