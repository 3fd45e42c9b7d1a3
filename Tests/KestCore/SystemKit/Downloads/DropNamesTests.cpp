// test-label: last-doors
// The one place both roads of a dropped link name what they fetched: names a server chose
// are made safe, and a failure to place says so without a path or a library's English.
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/SystemKit/Downloads/BrowserGrab.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Hands made-up responses to BrowserGrab::place and checks the file name it chooses or the error
// it throws, without any network. This helper writes a real body file and wraps it in a response,
// so the tests can see on disk where the body went. The suggested name and the link are what the
// naming depends on; the target folder is passed separately, which lets the second test name one
// that does not exist.
HttpClient::Response fetched(const fs::path& body, const std::string& suggested, const std::string& url) {
    std::ofstream(body) << "body";
    HttpClient::Response response;
    response.status = 200;
    response.url = url;
    response.suggestedName = suggested;
    response.body = HttpClient::BodyFile(body);
    return response;
}

} // namespace

TEST(DropNames, NamesFromTheServerAreMadeSafeAndKeepTheirExtension) {
    struct Case {
        const char* what;
        std::string suggested, url, placed;
    };
    // An empty suggestion falls back to the link's last piece, then to its host. A suggestion that
    // is present but cleans down to nothing gives "Download" instead: two line feeds do so with
    // the same link that otherwise gives example.com. The long name loses letters from its stem,
    // 300 down to 190, and keeps .txt.
    const Case cases[] = {
        {"a line feed", "a\nb.txt", "https://example.com/x", "ab.txt"},
        {"a carriage return and a tab", "re\r\tport.pdf", "https://example.com/x", "report.pdf"},
        {"a bidirectional override", "cod\u202Egnp.exe", "https://example.com/x", "codgnp.exe"},
        {"300 characters", std::string(300, 'B').append(".txt"), "https://example.com/x", std::string(190, 'B').append(".txt")},
        {"a path", "../../etc/passwd", "https://example.com/x", "passwd"},
        {"hidden", ".bashrc", "https://example.com/x", "bashrc"},
        {"none: the link's last piece", "", "https://example.com/files/photo.jpg", "photo.jpg"},
        {"none and no piece: the host", "", "https://example.com/", "example.com"},
        {"nothing usable", "\n\n", "https://example.com/", "Download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a file placed earlier cannot affect the next name.
        TempFolder folder;
        HttpClient::Response response = fetched(folder / ".part", c.suggested, c.url);
        const fs::path placed = BrowserGrab::place(response, folder.path());
        EXPECT_EQ(placed, folder / c.placed);
        EXPECT_EQ(KestTest::readText(placed), "body");
        // The body is moved and not copied, so the hidden file must be gone.
        EXPECT_FALSE(fs::exists(folder / ".part"));
    }
}

TEST(DropNames, AFileThatCannotBePlacedSaysSoInTheInterfacesWords) {
    TempFolder folder;
    fs::create_directories(folder / "in");
    // The body exists in a folder of its own, which leaves the missing target as the reason for
    // the failure.
    HttpClient::Response response = fetched(folder / "in/.part", std::string(300, 'B').append(".txt"), "https://example.com/x");
    // The download folder went away while the body arrived.
    const fs::path gone = folder / "gone";
    try {
        BrowserGrab::place(response, gone);
        ADD_FAILURE() << "placed into a missing folder";
    } catch (const FileError& error) {
        // Compared through the same text key, so the check holds in whichever language is set.
        EXPECT_EQ(error.message(), L10n::t("browser.placeFailed"));
        EXPECT_EQ(error.message().find(folder.path().string()), std::string::npos);
    }
}
