// test-label: services
#include "Kestrand/Integration/ClipboardSource.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <QMimeData>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Kestrand;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Local time is UTC for the test's lifetime, so that stamps are known.
class UTC {
public:
    UTC() {
        // Copied into a string, since the pointer from getenv may not survive the setenv below.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again; setting the variable alone does not promise that for
        // localtime_r.
        tzset();
    }
    ~UTC() {
        // A variable that was unset is removed again rather than left as an empty string, which
        // would mean something else to tzset.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from TZ set to "".
    std::optional<std::string> saved_;
};

// 2026-12-28 03:04:05 UTC.
const Clock::time_point moment = Clock::from_time_t(1798427045);

std::string bytesOf(const fs::path& file) { return KestTest::readText(file); }

// A real TIFF from ImageMagick, made once.
const std::string& realTIFF() {
    // Static, so convert runs once per process. If it makes no file the string stays empty, and
    // the test using it asserts against that.
    static const std::string tiff = [] {
        KestTest::TempFolder folder;
        const fs::path out = folder / "p.tiff";
        KestTest::runShell("convert -size 7x5 gradient:red-blue " + KestTest::quoted(out));
        return fs::exists(out) ? bytesOf(out) : std::string();
    }();
    return tiff;
}

TEST(ClipboardSource, StampsAreLocalTimeInFixedDigits) {
    UTC utc;
    EXPECT_EQ(ClipboardSource::stamp(moment), "2026-12-28 03.04.05");
    // Time zero shows the padding to two digits. The parts of the time are split by dots, not
    // colons.
    EXPECT_EQ(ClipboardSource::stamp(Clock::from_time_t(0)), "1970-01-01 00.00.00");
}

TEST(ClipboardSource, ReadTakesFilesThenTheFirstImageThenText) {
    UTC utc;
    // Only the signature is genuine. The tail is not image data, so equal bytes afterwards show
    // that the picture was not decoded and written anew.
    const QByteArray png = "\x89PNG\r\n\x1a\n-as-is";
    const QByteArray jpeg = "\xff\xd8\xff-jpeg";
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> types;
        std::optional<QString> text;
        std::string savedAs; // empty: files were listed
        // A QByteArray made from a plain literal ends at the first zero byte. The TIFF that must
        // stay a TIFF therefore passes its length: "II*", the zero and "not really" make 14.
        QByteArray savedBytes;
    } cases[] = {
        {"image and text: the image", {{"image/png", png}}, QStringLiteral("caption"), "Clipboard 2026-12-28 03.04.05.png",
         png},
        {"PNG beside TIFF: the PNG as it is", {{"image/tiff", "II*\0junk"}, {"image/png", png}}, std::nullopt,
         "Clipboard 2026-12-28 03.04.05.png", png},
        {"an empty first type is skipped", {{"image/png", QByteArray()}, {"image/jpeg", jpeg}}, std::nullopt,
         "Clipboard 2026-12-28 03.04.05.jpg", jpeg},
        {"a TIFF that does not decode stays a TIFF", {{"image/tiff", QByteArray("II*\0not really", 14)}}, std::nullopt,
         "Clipboard 2026-12-28 03.04.05.tiff", QByteArray("II*\0not really", 14)},
        {"PDF", {{"application/pdf", "%PDF-1.4"}}, std::nullopt, "Clipboard 2026-12-28 03.04.05.pdf", "%PDF-1.4"},
        {"spaces are text", {}, QStringLiteral("   "), "클립보드 텍스트 2026-12-28 03.04.05.txt", "   "},
        {"text in UTF-8 without a mark", {}, QStringLiteral("한글 text"), "클립보드 텍스트 2026-12-28 03.04.05.txt",
         QString("한글 text").toUtf8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder home;
        // Not created here, so each read also has to make the missing folders.
        const fs::path folder = home / "Downloads/Kestrand/클립보드";
        QMimeData data;
        for (const auto& [type, bytes] : c.types) data.setData(type, bytes);
        if (c.text) data.setText(*c.text);
        const ClipboardSource::Content content = ClipboardSource::read(data, folder, moment);
        // Gives the paths whichever alternative the content holds, so images, PDF and text share
        // the checks below.
        const std::vector<fs::path> saved = ClipboardSource::urls(content);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0], folder / c.savedAs);
        EXPECT_EQ(bytesOf(saved[0]), c.savedBytes.toStdString());
        // Text has its own alternative in the result; an image or a PDF must not come back as
        // SavedText.
        EXPECT_EQ(c.savedAs.ends_with(".txt"), std::holds_alternative<ClipboardSource::SavedText>(content));
        // Only the saved file is left: no temporary beside it.
        EXPECT_EQ(KestTest::fileNames(folder), std::vector<std::string>{c.savedAs});
    }
}

TEST(ClipboardSource, ListedFilesComeFirstAndNothingIsWritten) {
    KestTest::TempFolder home;
    QMimeData data;
    // The web address in the list is dropped and only the local file is returned. The image beside
    // it is ignored because a file was listed.
    data.setData(QStringLiteral("text/uri-list"), "file:///tmp/a.png\r\nhttps://example.org/b.png\r\n");
    data.setData(QStringLiteral("image/png"), "\x89PNG");
    // An age for the cleanup is passed too, and even then the missing folder must not appear.
    const ClipboardSource::Content content = ClipboardSource::read(data, home / "clip", moment, 1.0);
    EXPECT_EQ(content, ClipboardSource::Content(ClipboardSource::Files{{"/tmp/a.png"}}));
    EXPECT_FALSE(fs::exists(home / "clip"));
}

TEST(ClipboardSource, AnEmptyClipboardSaysSo) {
    KestTest::TempFolder home;
    QMimeData data;
    // The format is present but has no bytes. Together with the empty text it must count as
    // nothing, not as an empty picture.
    data.setData(QStringLiteral("image/png"), QByteArray());
    data.setText(QString());
    try {
        ClipboardSource::read(data, home / "clip", moment);
        // Reached only if read() did not throw.
        ADD_FAILURE() << "read something";
    } catch (const ClipboardSource::ClipboardError& error) {
        EXPECT_EQ(error.kind(), ClipboardSource::ClipboardError::Kind::empty);
        EXPECT_EQ(std::string(error.what()), KestCore::L10n::t("clipboard.empty"));
        EXPECT_EQ(KestCore::L10n::text("clipboard.empty", "en"), "The clipboard has no files or images to convert.");
    }
}

TEST(ClipboardSource, AnImageOverTheCapFailsWithoutTryingLaterTypes) {
    KestTest::TempFolder home;
    QMimeData data;
    // One byte over the cap; the next test takes exactly 500,000,000. The buffer really is that
    // large, so these two tests need the memory for it.
    data.setData(QStringLiteral("image/png"), QByteArray(500'000'001, 'x'));
    // This and the text could be saved, so a read that moved on after the failure would return
    // normally and be caught by ADD_FAILURE.
    data.setData(QStringLiteral("image/jpeg"), "\xff\xd8\xff");
    data.setText(QStringLiteral("text"));
    try {
        ClipboardSource::read(data, home / "clip", moment);
        ADD_FAILURE() << "read something";
    } catch (const KestCore::FileError& error) {
        EXPECT_EQ(std::string(error.what()), KestCore::L10n::t("file.tooLarge"));
        // Guards against a comparison that passes because both texts are empty.
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    EXPECT_TRUE(KestTest::fileNames(home / "clip").empty());
}

TEST(ClipboardSource, AnImageAtTheCapIsTaken) {
    KestTest::TempFolder home;
    QMimeData data;
    data.setData(QStringLiteral("image/webp"), QByteArray(500'000'000, 'w'));
    const auto saved = ClipboardSource::urls(ClipboardSource::read(data, home / "clip", moment));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".webp");
    // The whole picture is on disk, with nothing cut off at the limit.
    EXPECT_EQ(KestCore::FileIO::fileSize(saved[0]), 500'000'000);
}

TEST(ClipboardSource, ATIFFIsSavedAsAPNGThatReads) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    ASSERT_FALSE(realTIFF().empty());
    UTC utc;
    KestTest::TempFolder home;
    QMimeData data;
    data.setData(QStringLiteral("image/tiff"), QByteArray::fromStdString(realTIFF()));
    const auto saved = ClipboardSource::urls(ClipboardSource::read(data, home / "clip", moment));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], home / "clip/Clipboard 2026-12-28 03.04.05.png");
    // vipsheader looks into the file: 7x5 is the size given to convert, and pngload shows that the
    // content is PNG and not a TIFF with a new extension.
    const KestTest::CommandResult header = KestTest::runShell("vipsheader " + KestTest::quoted(saved[0]));
    EXPECT_EQ(header.status, 0);
    EXPECT_NE(header.out.find("7x5"), std::string::npos) << header.out;
    EXPECT_NE(header.out.find("pngload"), std::string::npos) << header.out;
    // Neither the TIFF nor a temporary file remains beside the PNG.
    EXPECT_EQ(KestTest::fileNames(home / "clip").size(), 1u);
}

TEST(ClipboardSource, CopiesInOneSecondNeverReplaceEachOther) {
    UTC utc;
    KestTest::TempFolder home;
    const fs::path folder = home / "clip";
    // Made in advance so that the link can be placed in it.
    fs::create_directories(folder);
    // A dangling link holds the first name: it is taken, not written through.
    fs::create_symlink(home / "nowhere", folder / "Clipboard 2026-12-28 03.04.05.png");
    std::vector<fs::path> saved;
    // The same moment each time gives the same wanted name. The link holds it, so "one" gets (2),
    // "two" gets (3) and "three" gets (4).
    for (const char* bytes : {"one", "two", "three"}) {
        QMimeData data;
        data.setData(QStringLiteral("image/png"), bytes);
        saved.push_back(ClipboardSource::urls(ClipboardSource::read(data, folder, moment))[0]);
    }
    EXPECT_EQ(saved, (std::vector<fs::path>{folder / "Clipboard 2026-12-28 03.04.05 (2).png",
                                            folder / "Clipboard 2026-12-28 03.04.05 (3).png",
                                            folder / "Clipboard 2026-12-28 03.04.05 (4).png"}));
    EXPECT_EQ(bytesOf(saved[0]), "one");
    EXPECT_EQ(bytesOf(saved[2]), "three");
    // Had the first copy been written through the link, its target would now exist.
    EXPECT_FALSE(fs::exists(home / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(folder / "Clipboard 2026-12-28 03.04.05.png"));
}

TEST(ClipboardSource, AFolderBehindALinkOrUnwritableIsHandled) {
    UTC utc;
    KestTest::TempFolder home;
    fs::create_directories(home / "elsewhere");
    // The link stands for the parent folder, and the last folder is still missing, so read() has
    // to create it through the link.
    fs::create_symlink(home / "elsewhere", home / "Kestrand");
    QMimeData data;
    data.setData(QStringLiteral("image/gif"), "GIF89a");
    const auto saved = ClipboardSource::urls(ClipboardSource::read(data, home / "Kestrand/클립보드", moment));
    EXPECT_TRUE(fs::exists(home / "elsewhere/클립보드/Clipboard 2026-12-28 03.04.05.gif")) << saved[0];
    // A file where the folder should be: the read fails, nothing is written.
    KestTest::TempFolder other;
    other.write("clip", "a file");
    EXPECT_THROW(ClipboardSource::read(data, other / "clip", moment), KestCore::FileError);
    EXPECT_EQ(KestTest::readText(other / "clip"), "a file");
    // Root is not held back by permission bits, so the locked folder would prove nothing there.
    if (::geteuid() != 0) {
        fs::create_directories(other / "locked");
        // Without the write bit the folder can still be entered and listed, but no file can be
        // created in it.
        fs::permissions(other / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(ClipboardSource::read(data, other / "locked", moment), KestCore::FileError);
        EXPECT_TRUE(KestTest::fileNames(other / "locked").empty());
        fs::permissions(other / "locked", fs::perms::owner_all);
    }
}

TEST(ClipboardSource, CleanupRemovesOnlyWhatIsOlderThanTheAge) {
    KestTest::TempFolder home;
    const fs::path folder = home / "clip";
    // The old folder is not empty, so removing it has to take its contents along.
    fs::create_directories(folder / "old folder/inside");
    const Clock::time_point now = Clock::from_time_t(1798427045);
    struct Case {
        std::string name;
        // Seconds before `now`.
        long age;
        bool kept;
    } cases[] = {
        {"exactly an hour.png", 3600, true}, {"an hour and a second.png", 3601, false}, {".hidden old", 7200, false},
        {"new.txt", 0, true},                {"old folder", 4000, false},
    };
    for (const Case& c : cases) {
        // The old folder already exists and is left as it is; the other names become small files.
        if (!fs::exists(folder / c.name)) std::ofstream(folder / c.name) << "x";
        // Set after the entry is made, since creating it stamps the current time. With the limit
        // of 3600, 1798423445 is exactly an hour old and stays, while 1798423444 is a second older
        // and goes. The folder inside "old folder" keeps its fresh time, so the outer folder's own
        // time decides.
        const timespec times[2] = {{1798427045 - c.age, 0}, {1798427045 - c.age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / c.name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    QMimeData data;
    data.setText(QStringLiteral("note"));
    // The cleanup happens as part of a read. `now` is passed in, so the ages do not depend on the
    // real clock.
    ClipboardSource::read(data, folder, now, 3600.0);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), c.kept) << c.name;
    EXPECT_EQ(KestTest::fileNames(folder).size(), 3u); // the two kept and the new text
}

} // namespace
