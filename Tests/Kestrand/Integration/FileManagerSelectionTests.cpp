// test-label: services
#include "Kestrand/Integration/FileManagerSelection.hpp"

#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {

using namespace Kestrand;
using Files = std::vector<std::filesystem::path>;
using Classes = std::optional<std::vector<std::string>>;

// Each row replaces the two window queries and keeps the same clipboard. A missing class list is
// not the same as a list without a file manager: the first still gives the copied files unless the
// front window is required, the second is an error.
TEST(FileManagerSelection, TheCopiedFilesStandForTheSelectionOfARunningFileManager) {
    struct Case {
        const char* name;
        Classes classes;
        std::optional<std::string> frontmost;
        bool requireFrontmost;
        Files expected;
        // When set, read() has to throw, and `expected` plays no part.
        bool notRunning;
    } cases[] = {
        {"no file manager window", std::vector<std::string>{"firefox", "xterm"}, "xterm", false, {}, true},
        {"a file manager behind, anywhere", std::vector<std::string>{"firefox", "org.gnome.Nautilus"}, "firefox",
         false, {"/home/u/사진.png", "/tmp/b.pdf"}, false},
        {"a file manager behind, in front only", std::vector<std::string>{"firefox", "nemo"}, "firefox", true, {},
         false},
        {"the file manager in front", std::vector<std::string>{"dolphin"}, "dolphin", true,
         {"/home/u/사진.png", "/tmp/b.pdf"}, false},
        {"no window list at all", std::nullopt, std::nullopt, false, {"/home/u/사진.png", "/tmp/b.pdf"}, false},
        {"no active window, in front only", std::nullopt, std::nullopt, true, {}, false},
    };
    // /tmp/b.pdf is listed twice here but once in the expected rows, so duplicates are dropped
    // while the order of the rest is kept.
    QMimeData copied;
    copied.setData(QStringLiteral("x-special/gnome-copied-files"),
                   "copy\nfile:///home/u/%EC%82%AC%EC%A7%84.png\nfile:///tmp/b.pdf\nfile:///tmp/b.pdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callbacks hold references to `c` and `copied`, so the desktop must not outlive this
        // turn of the loop.
        const auto desktop = FileManagerSelection::desktop(
            {[&] { return c.classes; }, [&] { return c.frontmost; }}, [&]() -> const QMimeData* { return &copied; });
        try {
            EXPECT_EQ(FileManagerSelection::read(c.requireFrontmost, desktop), c.expected);
            // Reached only if read() returned, so a row that expects the error fails here. The
            // handler below makes the opposite check and compares the message with the localized
            // text.
            EXPECT_FALSE(c.notRunning);
        } catch (const KestCore::UserError& error) {
            EXPECT_TRUE(c.notRunning) << error.what();
            EXPECT_EQ(std::string(error.what()), KestCore::L10n::t("finder.error.notRunning"));
        }
    }
}

// The window queries report a file manager that is both present and in front. Both window checks
// therefore pass, and an empty result can come only from the clipboard.
TEST(FileManagerSelection, AnEmptyOrMissingClipboardSelectsNothing) {
    const FileManagerSelection::Windows windows{[] { return Classes(std::vector<std::string>{"caja"}); },
                                                [] { return std::optional<std::string>("caja"); }};
    QMimeData text;
    text.setText(QStringLiteral("/etc/passwd\n/tmp/x"));
    // A null clipboard gives an empty selection, not an error, even when the front window is
    // required.
    EXPECT_TRUE(FileManagerSelection::read(true, FileManagerSelection::desktop(windows, [] { return nullptr; })).empty());
    // Paths written as text are not copied files.
    EXPECT_TRUE(
        FileManagerSelection::read(true, FileManagerSelection::desktop(windows, [&] { return &text; })).empty());
}

} // namespace
