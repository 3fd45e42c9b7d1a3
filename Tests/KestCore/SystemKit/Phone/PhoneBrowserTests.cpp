// test-label: phone-browser
// The phone page in a real browser: Debian's chromium-headless-shell driven over the DevTools
// protocol by Tests/Support/phone_browser.py against phone-testd --routes (KEST_PHONE_TESTD).
// One browser for the whole program: the script walks every case once, the tests judge its findings.
#include "KestCore/Platform/Records/Json.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestTest;
using KestCore::Json;

namespace {

// Runs the browser script through the shell, reads the last line it prints as one JSON object, and
// compares the parts of that object with what the page should have shown. The parts follow the
// script's walk: unpaired page, PIN pairing, file list, transfers, texts, revoking, a stopped
// server, and other languages. Each block only reads the result, so one failed check leaves the
// others still telling.
constexpr const char* browser = "chromium-headless-shell";

// Comparing all four flags at once also catches a part of the page that shows when it shouldn't.
Json state(bool pin, bool app, bool logout, bool offline) {
    return Json{{"pin", pin}, {"app", app}, {"logout", logout}, {"offline", offline}};
}

} // namespace

// One test: CTest runs each test as a process of its own, and a browser start is the dear part.
TEST(PhoneBrowser, APhonePairsChatsCopiesAndLosesItsLink) {
    // Without the browser the test is skipped, not failed.
    if (runShell(std::string("command -v ") + browser + " >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "needs " << browser << " (the Debian package)";
    TempFolder work;
    const fs::path script = fs::path(KEST_SOURCE_DIR) / "Tests/Support/phone_browser.py";
    // The file name serves only to get at the folder; the script receives the folder and not the
    // name.
    const fs::path artefacts = artefact("phone-browser", "pin-light.png").parent_path();
    // Error output is merged in, so that a failed run can be read in the assertion's message. In
    // return, the JSON must be the very last line printed.
    const auto run = runShell("/usr/bin/python3 " + quoted(script) + " " + browser + " " + quoted(KEST_PHONE_TESTD) +
                              " " + quoted(work.path()) + " " + quoted(artefacts) + " 2>&1");
    Json found;
    try {
        // An empty output is read as null, and a last line that isn't JSON leaves found as it was.
        // Neither is an object, so both end at the assertion below with the whole output shown.
        found = KestCore::JsonText::parse(lines(run.out).empty() ? "null" : lines(run.out).back());
    } catch (const std::exception&) {
    }
    ASSERT_TRUE(found.is_object()) << run.out;

    {
        SCOPED_TRACE("an unpaired page shows the PIN card and runs under its policy");
        EXPECT_EQ(found["unpaired"], state(true, false, false, false));
        for (const char* list : {"complaints", "jaComplaints"})
            for (const auto& complaint : found[list])
                EXPECT_EQ(complaint.get<std::string>().find("Content Security Policy"), std::string::npos) << complaint;
    }
    {
        SCOPED_TRACE("PINs pair through fetch with the server's origin");
        EXPECT_EQ(found["wrongPin"], "Wrong PIN. 4 tries left.");
        EXPECT_EQ(found["inputEmptied"], "");
        EXPECT_EQ(found["paired"], state(false, true, true, false));
        // The loop below would pass over an empty list without checking anything. It compares only
        // the beginning of each origin, leaving the port open.
        ASSERT_FALSE(found["origins"].empty());
        for (const auto& origin : found["origins"])
            EXPECT_TRUE(origin.get<std::string>().starts_with("http://127.0.0.1:")) << origin;
    }
    {
        SCOPED_TRACE("the folder tab lists folders first, with a thumbnail for a photo and a sign for a TIFF");
        // The photo's sign is empty because a thumbnail takes its place. Folders have no size, and
        // the usage line below doesn't count them: two files of 2 KB make 4 KB.
        EXPECT_EQ(found["files"], (Json{Json{"Trip", false, "📁", "", "Get ZIP"},
                                        Json{"photo.JPG", true, "", "2 KB", "Get"},
                                        Json{"scan.tiff", false, "🖼️", "2 KB", "Get"}}));
        EXPECT_EQ(found["usage"], "2 files · 4 KB used");
    }
    {
        SCOPED_TRACE("a folder's Get ZIP downloads; of three picked files the one past 500 MB is refused by one alert");
        // The header gives the name twice, plain and in the percent-encoded UTF-8 form, where the
        // dot is written %2E.
        EXPECT_EQ(found["zip"], (Json{200, "attachment; filename=\"Trip.zip\"; filename*=UTF-8''Trip%2Ezip", 22}));
        ASSERT_EQ(found["alerts"].size(), 1u) << found["alerts"];
        EXPECT_NE(found["alerts"][0].get<std::string>().find("huge.bin"), std::string::npos) << found["alerts"];
        // huge.bin is absent while one.txt and three.txt have arrived, so refusing one file must
        // not stop the rest of the selection.
        EXPECT_EQ(found["uploaded"], (Json{"Trip", "one.txt", "photo.JPG", "scan.tiff", "three.txt"}));
    }
    {
        SCOPED_TRACE("texts go both ways; Copy works with and without the clipboard interface");
        EXPECT_EQ(found["message"], (Json{{"event", "message"}, {"from", "Browser"}, {"text", "hello from the phone"}}));
        EXPECT_EQ(found["mine"], (Json{"hello from the phone", "Browser"}));
        EXPECT_EQ(found["composeEmptied"], true);
        EXPECT_EQ(found["macBubble"], (Json{"a line from the computer", "Copy", "Computer"}));
        EXPECT_EQ(found["hasClipboard"], true);
        EXPECT_EQ(found["copied"], "Copied");
        // Has to be false, or the next line would only test the clipboard interface a second time.
        EXPECT_EQ(found["bareHasClipboard"], false);
        EXPECT_EQ(found["bareCopied"], "Copied");
    }
    {
        SCOPED_TRACE("the link lands paired; a revoke shows the banner, then reloads into the PIN card");
        EXPECT_EQ(found["linkPaired"], state(false, true, true, false));
        // Two separate findings, since a page that reloads without first showing the banner should
        // fail too.
        EXPECT_EQ(found["revokedOffline"], true);
        EXPECT_EQ(found["revokedReloaded"], true);
    }
    {
        SCOPED_TRACE("a stopped server shows the offline banner");
        EXPECT_EQ(found["offline"], true);
        EXPECT_EQ(found["offlineText"], "Lost connection to the computer. Reconnecting…");
    }
    {
        SCOPED_TRACE("the page speaks the computer's language and survives a text that ends a script");
        // The text comes back whole, as text. Put unescaped into an inline script, it would close
        // the script element early.
        EXPECT_EQ(found["ja"], (Json{"ja", "</script><b>x</b>", "接続"}));
        EXPECT_EQ(found["ko"][0], "ko");
        EXPECT_NE(found["ko"][1], "");
    }
}
