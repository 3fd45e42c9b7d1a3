// test-label: history-view
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Asks until the picture is made or given up; the picture, null when none.
QImage settled(const fs::path& file) {
    // Asks twice on purpose. The first request only gets the decode going, and the second reads
    // the outcome once waiting() has turned false. A file that cannot be decoded stops waiting
    // too, so a null picture here means given up, not still in the making.
    auto& thumbnails = FileThumbnails::shared();
    QImage image = thumbnails.image(qpath(file));
    KestTest::pumpUntil([&] { return !thumbnails.waiting(qpath(file)); });
    return thumbnails.image(qpath(file));
}

} // namespace

TEST(FileThumbnail, DecodesOnAWorkerAtOneSizeAndFallsBackToTheIcon) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder temp;
    const fs::path photo = temp / "photo.jpg";
    ASSERT_EQ(KestTest::runShell("convert -size 400x300 gradient:red-blue '" + photo.string() + "'").status, 0);
    // Half a JPEG: the header reads, the picture does not.
    std::string bytes = KestTest::readText(photo);
    const fs::path truncated = temp.write("cut.jpg", bytes.substr(0, 200));
    const fs::path fakePNG = temp.write("notes.png", "just some text, not a picture\n");
    const fs::path missing = temp / "gone.jpg";

    auto& thumbnails = FileThumbnails::shared();
    // The cache belongs to the whole process, so it is emptied first: cachedBytes() above zero
    // further down must come from this test's photo.
    thumbnails.clear();
    QImage made = settled(photo);
    ASSERT_FALSE(made.isNull());
    // The photo is 400 by 300, so the longer side is the one held to pixelSide(); taking the
    // larger of the two works for upright pictures as well.
    EXPECT_EQ(std::max(made.width(), made.height()), FileThumbnails::pixelSide());
    EXPECT_GT(thumbnails.cachedBytes(), 0);

    struct Case {
        const char* name;
        fs::path file;
    };
    for (const Case& c : {Case{"truncated JPEG", truncated}, Case{"text named .png", fakePNG}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(settled(c.file).isNull());
        EXPECT_FALSE(thumbnails.waiting(qpath(c.file))) << "tried once, not again at every paint";
        // No pumping between this request and the check: a second attempt would still show as
        // waiting here.
        thumbnails.image(qpath(c.file));
        EXPECT_FALSE(thumbnails.waiting(qpath(c.file)));
    }
    thumbnails.image(qpath(missing));
    EXPECT_FALSE(thumbnails.waiting(qpath(missing))) << "a missing file makes no request";

    // 28 and 44 points share the one picture.
    int decodes = 0;
    // The decoder sits on the shared object, and the counting one refers to this test's locals. It
    // has to be put back before they go out of scope.
    auto saved = thumbnails.decoder;
    thumbnails.decoder = [&](const QString& path, int side) {
        ++decodes;
        return saved(path, side);
    };
    for (double size : {28.0, 44.0}) {
        FileThumbnail view(qpath(photo), size);
        QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        view.render(&canvas);
        EXPECT_NE(canvas.pixelColor(canvas.width() / 2, canvas.height() / 2).alpha(), 0) << size;
    }
    // The photo was decoded when it was settled above, so both sizes must be served from that one
    // picture and the count stays at 0, not 1.
    EXPECT_EQ(decodes, 0);
    thumbnails.decoder = saved;
}

TEST(FileThumbnail, TheCacheIsBoundedByBytes) {
    auto& thumbnails = FileThumbnails::shared();
    thumbnails.clear();
    KestTest::TempFolder temp;
    // Big pictures made by the decoder itself, so the bound shows without big files.
    auto saved = thumbnails.decoder;
    thumbnails.decoder = [](const QString&, int) {
        QImage image(2048, 2048, QImage::Format_RGBA8888_Premultiplied); // 16 MiB
        image.fill(Qt::red);
        return image;
    };
    // The files must exist, as a missing one makes no request, but their content is never read by
    // this decoder. Four different names give four entries, 64 MiB if none were dropped.
    for (int i = 0; i < 4; ++i) settled(temp.write("p" + std::to_string(i) + ".png", "x"));
    EXPECT_LE(thumbnails.cachedBytes(), FileThumbnails::cacheBytes);
    // The upper bound alone would also hold for a cache that keeps nothing.
    EXPECT_GT(thumbnails.cachedBytes(), 0);
    thumbnails.decoder = saved;
    thumbnails.clear();
}
