// test-label: services-x11
// The clipboard as another program leaves it after a copy: a helper program
// (KEST_CLIPBOARD_OWNER) holds it on the virtual display, and the intake reads
// it across the X server as the tray's clipboard entry does.
#include "Kestrand/Integration/ClipboardSource.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

using namespace Kestrand;
namespace fs = std::filesystem;

// Runs the helper for one case and gathers what it prints. The list alternates a type and the file
// holding its bytes, and a new owner is started for each case.
struct ClipboardOwner {
    KestTest::Background program;
    std::string printed;
    explicit ClipboardOwner(const std::vector<std::string>& typesAndFiles) : program(arguments(typesAndFiles), {}, {}, true) {
        // said() is called from inside a polling loop that also pumps events. A blocking read on a
        // quiet helper would stall that loop and its time limit.
        if (program.out >= 0) ::fcntl(program.out, F_SETFL, O_NONBLOCK);
    }
    static std::vector<std::string> arguments(std::vector<std::string> typesAndFiles) {
        typesAndFiles.insert(typesAndFiles.begin(), KEST_CLIPBOARD_OWNER);
        return typesAndFiles;
    }
    // Drains the pipe into `printed` and then searches all of it, so a line that arrives in pieces
    // is found once its newline is there, and stays found on later calls.
    bool said(const std::string& line) {
        char buffer[256];
        // The loop stops on end of file (0) and on an empty pipe (-1) alike; the search below then
        // works with what has come so far.
        for (ssize_t n; program.out >= 0 && (n = ::read(program.out, buffer, sizeof buffer)) > 0;)
            printed.append(buffer, std::size_t(n));
        return printed.find(line + "\n") != std::string::npos;
    }
};

TEST(ClipboardAcrossPrograms, ACopyIsSavedOrListedAsTheOwnerOffersIt) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    KestTest::TempFolder made;
    const fs::path png = made / "copied.png", tiff = made / "copied.tiff", text = made / "note.txt",
                   files = made / "files.txt";
    KestTest::runShell("convert -size 9x4 gradient:white-black " + KestTest::quoted(png));
    KestTest::runShell("convert -size 6x3 xc:orange " + KestTest::quoted(tiff));
    made.write("note.txt", "붙여 넣을 글");
    // The first line is the verb, not a path. The encoded name decodes to 사진.png, which is how the
    // expected list spells it.
    made.write("files.txt", "copy\nfile:///tmp/%EC%82%AC%EC%A7%84.png\nfile:///tmp/b.pdf");
    ASSERT_TRUE(fs::exists(png) && fs::exists(tiff));

    struct Case {
        const char* name;
        // The first type listed is the one the test waits for on the clipboard. It must not be
        // among the types of the case before, or the wait could pass on the previous owner's
        // content.
        std::vector<std::string> offered;
        std::string ext;   // of the saved file; empty when files are listed
        std::string loader; // vipsheader's loader for a saved image
    } cases[] = {
        {"a PNG beside text", {"image/png", png.string(), "text", text.string()}, "png", "pngload"},
        {"a TIFF only", {"image/tiff", tiff.string()}, "png", "pngload"},
        {"text only", {"text", text.string()}, "txt", ""},
        {"files copied in the file manager", {"x-special/gnome-copied-files", files.string(), "text", text.string()}, "",
         ""},
    };
    // One fixed time for both reads makes the stamp in the file name predictable and forces the
    // second save to meet the first one's name.
    const auto now = std::chrono::system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardOwner owner(c.offered);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return owner.said("ready"); })) << owner.printed;
        // A new home for each case, so no earlier file has taken the plain name.
        KestTest::TempFolder home;
        const fs::path folder = home / "Downloads/Kestrand/클립보드";
        // This process learns of the new owner through an event of the server's.
        const QString offered = QString::fromStdString(c.offered[0] == "text" ? "text/plain" : c.offered[0]);
        ASSERT_TRUE(KestTest::pumpUntil([&] {
            const QMimeData* held = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
            return held && held->hasFormat(offered);
        }));
        // The pointer belongs to QClipboard and may not outlive a change of content, so the second
        // read below asks for it again.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        const ClipboardSource::Content first = ClipboardSource::read(*data, folder, now);
        // Listed files win over the text offered beside them, and nothing is saved: not even the
        // folder is made.
        if (c.ext.empty()) {
            EXPECT_EQ(first, ClipboardSource::Content(ClipboardSource::Files{{"/tmp/사진.png", "/tmp/b.pdf"}}));
            EXPECT_FALSE(fs::exists(folder));
            continue;
        }
        // A second copy in the same second takes the next name; neither replaces the other.
        const ClipboardSource::Content second =
            ClipboardSource::read(*QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard), folder, now);
        const fs::path one = ClipboardSource::urls(first).at(0), two = ClipboardSource::urls(second).at(0);
        // Texts and images have different name stems. For an image the two saves are "Clipboard
        // <stamp>.png" and "Clipboard <stamp> (2).png".
        const std::string stem = (c.ext == "txt" ? "클립보드 텍스트 " : "Clipboard ") + ClipboardSource::stamp(now);
        EXPECT_EQ(one, folder / (stem + "." + c.ext));
        EXPECT_EQ(two, folder / (stem + " (2)." + c.ext));
        EXPECT_EQ(KestTest::readText(one), KestTest::readText(two));
        if (c.ext == "txt") {
            EXPECT_EQ(KestTest::readText(one), "붙여 넣을 글");
        }
        if (!c.loader.empty()) {
            // For the TIFF case the loader shows that the content really became PNG, which the
            // file's extension alone would not.
            const KestTest::CommandResult header = KestTest::runShell("vipsheader " + KestTest::quoted(one));
            EXPECT_NE(header.out.find(c.loader), std::string::npos) << header.out;
        }
        // An offered PNG must be saved byte for byte. The TIFF is converted, so there is no source
        // file to compare it with.
        if (c.offered[0] == "image/png") {
            EXPECT_EQ(KestTest::readText(one), KestTest::readText(png));
        }
    }
}

} // namespace
