// test-label: services
#include "Kestrand/Integration/Pasteboard.hpp"
#include "Kestrand/Integration/ServicesProvider.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {

using namespace Kestrand;
using Files = ServicesProvider::Files;

// Checks how a file-manager action is routed to a closure and how file lists and text are read
// from copied data. The routing test sets recording closures on a provider, performs one action
// for each table row, and compares the closure that ran, the files it got, the error text and how
// often the setting was asked. The pasteboard tests fill a QMimeData in memory and read it back,
// so the desktop's real clipboard plays no part.
TEST(ServicesProvider, RoutesEachActionByTheTable) {
    struct Case {
        const char* action;
        bool enabled;
        bool empty;
        // Whether `chooseAction` and `collect` are set. Without them both actions fall back to
        // `convert`, and that fallback does not ask the setting.
        bool ownClosure;
        const char* ran; // "", "convert", "choose" or "collect"
        const char* error; // text key or ""
    } cases[] = {
        {"convert", true, false, false, "convert", ""},
        {"convert", true, true, false, "", "clipboard.empty"},
        {"convert", false, false, false, "", "services.disabled"},
        {"convert", false, true, false, "", "services.disabled"},
        {"choose", true, false, false, "convert", ""},
        {"choose", true, false, true, "choose", ""},
        {"choose", false, false, true, "choose", ""},
        {"choose", true, true, true, "", ""},
        {"collect", true, false, false, "convert", ""},
        {"collect", true, false, true, "collect", ""},
        {"collect", false, false, true, "collect", ""},
        {"collect", false, true, false, "", ""},
        {"unknown", true, false, true, "", ""},
    };
    const Files files{"/tmp/a.pdf", "/tmp/b c.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.enabled ? " enabled" : " disabled") + (c.empty ? " empty" : "") +
                     (c.ownClosure ? " own" : ""));
        std::string ran;
        Files got;
        int enabledAsked = 0;
        ServicesProvider provider;
        provider.isEnabled = [&] {
            ++enabledAsked;
            return c.enabled;
        };
        // Builds a closure that notes its own name and its files. `name` is captured by value
        // because the parameter is gone once `record` returns; the other captures live as long as
        // the row.
        auto record = [&](const char* name) {
            return [&, name](const Files& list) {
                // Appended, not assigned, so two closures run for one action would show as
                // "convertchoose" and fail the row.
                ran += name;
                got = list;
            };
        };
        provider.convert = record("convert");
        if (c.ownClosure) {
            provider.chooseAction = record("choose");
            provider.collect = record("collect");
        }
        const std::optional<std::string> error = provider.perform(c.action, c.empty ? Files{} : files);
        EXPECT_EQ(ran, c.ran);
        if (*c.ran) {
            EXPECT_EQ(got, files);
        }
        // A missing error and an empty one count as the same here.
        EXPECT_EQ(error.value_or(""), *c.error ? KestCore::L10n::t(c.error) : "");
        // Only the conversion asks the setting.
        EXPECT_EQ(enabledAsked, std::string(c.action) == "convert" ? 1 : 0);
    }
}

TEST(ServicesProvider, TheDisabledTextNamesTheFileManager) {
    const std::string text = KestCore::L10n::text("services.disabled", "ko");
    EXPECT_EQ(text, "파일 관리자 메뉴 항목이 설정에서 꺼져 있어요.");
}

// Local files come out decoded and in the order listed: "two%20words" becomes "two words". Entries
// that are no local file are dropped one by one, without spoiling the rest of the list.
TEST(Pasteboard, FileURLsAreLocalFilesInOrder) {
    struct Case {
        const char* name;
        QByteArray uriList;
        QByteArray gnomeCopied;
        Files expected;
    } cases[] = {
        {"uri list", "file:///a/one.pdf\r\nfile:///b/two%20words.png\r\n", {}, {"/a/one.pdf", "/b/two words.png"}},
        {"comments, links and other hosts go", "# a comment\nhttps://example.org/x.png\nfile:///ok\nfile://far/away\n",
         {}, {"/ok"}},
        {"localhost is this machine", "file://localhost/etc/x", {}, {"/etc/x"}},
        {"percent-encoded bytes and Korean", "file:///tmp/%ED%95%9C.txt\n", {}, {"/tmp/한.txt"}},
        {"a NUL in a name is refused", "file:///tmp/a%00b\nfile:///tmp/c\n", {}, {"/tmp/c"}},
        {"copied files when no list", {}, "copy\nfile:///x/1\nfile:///x/2", {"/x/1", "/x/2"}},
        {"cut reads the same", {}, "cut\nfile:///x/1\n", {"/x/1"}},
        {"the list comes first", "file:///first\n", "copy\nfile:///second\n", {"/first"}},
        {"links only fall to the copied files", "https://a/b\n", "copy\nfile:///second\n", {"/second"}},
        {"nothing", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // A `{}` in the table is a null array, which leaves the format out altogether instead of
        // setting it to empty bytes.
        if (!c.uriList.isNull()) data.setData(QStringLiteral("text/uri-list"), c.uriList);
        if (!c.gnomeCopied.isNull()) data.setData(QStringLiteral("x-special/gnome-copied-files"), c.gnomeCopied);
        // Plain text is there in each row, even in "nothing", and must not be taken for a path.
        data.setText(QStringLiteral("/not/a/file/list"));
        EXPECT_EQ(ServicesProvider::fileURLs(data), c.expected);
    }
}

// Three blanks are still text: the caller gets them untrimmed, and only a missing text format
// gives none.
TEST(Pasteboard, TextIsNoneOnlyWhenAbsent) {
    QMimeData data;
    EXPECT_FALSE(Pasteboard(data).text());
    data.setText(QStringLiteral("   "));
    ASSERT_TRUE(Pasteboard(data).text());
    EXPECT_EQ(*Pasteboard(data).text(), QStringLiteral("   "));
    EXPECT_TRUE(Pasteboard(data).data(QStringLiteral("image/png")).isEmpty());
}

} // namespace
