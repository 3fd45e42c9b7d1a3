// test-label: image
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <sstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// Error output is merged into the result and the exit status is dropped, so a failed command shows
// up only through the text or file a test then looks for.
std::string shell(const std::string& command) {
    auto r = KestTest::runShell(command + " 2>&1");
    return r.out;
}

// Reads one whole-number header field. Warnings are discarded so that they can't end up in the
// number, and -1 stands for a failed command or empty output, which no real width or height can
// equal.
int field(const fs::path& file, const char* name) {
    auto r = KestTest::runShell("vipsheader -f " + std::string(name) + " " + quoted(file) + " 2>/dev/null");
    return r.status == 0 && !r.out.empty() ? std::stoi(r.out) : -1;
}

// Each call gets a token of its own that nobody cancels, so a render ends only by finishing or by
// throwing.
fs::path render(const fs::path& input, const std::string& target, const fs::path& output,
                const ImageOptions& options = {}) {
    CancelToken cancel;
    return ImageEngine::render(input, target, output, options, nullptr, cancel);
}

// Files left in a folder, hidden temporary ones included.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

} // namespace

// GoogleTest builds a new fixture object for each test, so every test has its own folder and files
// can't leak from one to another. SetUp starts the image layer before the test body touches any
// picture.
class ImageEngineFiles : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;
};

TEST_F(ImageEngineFiles, EveryWritableFormatFromAPhoto) {
    KEST_REQUIRE_PROGRAM("vipsheader");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    for (const FormatID& target : ImageEngine::targets()) {
        const std::string ext = target.raw;
        if (ext == "pdf" || ext == "ico" || ext == "icns") continue; // their own checks below
        SCOPED_TRACE(ext);
        const fs::path out = folder / ("photo." + ext);
        ASSERT_NO_THROW(render(photo, ext, out));
        // Upright: the quarter turn is in the pixels, not in a tag.
        EXPECT_EQ(field(out, "width"), 480);
        EXPECT_EQ(field(out, "height"), 640);
    }
}

// EXR and HDR decode to float pixels, which the JPEG 2000 saver refuses as they come.
TEST_F(ImageEngineFiles, FloatPicturesBecomeJPEG2000) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    for (const std::string ext : {"exr", "hdr"}) {
        SCOPED_TRACE(ext);
        const fs::path source = folder / ("float." + ext);
        shell("convert -size 40x30 gradient:navy-gold " + quoted(source));
        // The helper ignores the exit status, so this is what stops the test when convert could
        // not write the format.
        ASSERT_TRUE(fs::exists(source));
        const fs::path out = folder / ("float-" + ext + ".jp2");
        ASSERT_NO_THROW(render(source, "jp2", out));
        EXPECT_EQ(field(out, "width"), 40);
        // UCHAR means eight bits per channel, which shows that the float pixels were converted on
        // the way and not merely accepted.
        EXPECT_NE(shell("vipsheader -f format " + quoted(out)).find("UCHAR"), std::string::npos);
    }
}

TEST_F(ImageEngineFiles, MetadataAndResolutionCarriedWhereTheFormatKeepsThem) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    // EXIF carries the maker, XMP the rating; vips writes no EXIF into TIFF.
    struct Case {
        const char* ext;
        bool exif, xmp;
    };
    for (const auto& c :
         {Case{"jpg", true, true}, Case{"png", true, true}, Case{"tiff", false, true}, Case{"heic", true, true},
          Case{"avif", true, true}, Case{"gif", false, false}, Case{"bmp", false, false}}) {
        SCOPED_TRACE(c.ext);
        const fs::path out = folder / (std::string("meta.") + c.ext);
        render(photo, c.ext, out);
        const std::string tags = shell("exiftool -a -G1 -s " + quoted(out));
        // Comparing two booleans checks both directions: a tag that should be there must be found,
        // and one that should not, as in GIF and BMP, must be absent.
        EXPECT_EQ(tags.find("KestrandTest") != std::string::npos, c.exif) << tags;
        EXPECT_EQ(tags.find("Rating                          : 4") != std::string::npos, c.xmp) << tags;
        if (c.exif || c.xmp) {
            // The quarter turn is already in the pixels. A rotation tag carried over unchanged
            // would make viewers turn the picture a second time, so the orientation has to read as
            // normal.
            EXPECT_EQ(tags.find("Rotate 90"), std::string::npos) << tags;
            EXPECT_NE(tags.find(": Horizontal (normal)"), std::string::npos) << tags;
        }
    }
    // The resolution travels with the metadata; options and stripping decide over it.
    auto resolution = [&](const ImageOptions& options) {
        const fs::path out = folder / "dpi.jpg";
        fs::remove(out);
        render(photo, "jpg", out, options);
        return shell("exiftool -s3 -XResolution -Make " + quoted(out));
    };
    EXPECT_EQ(resolution({}), "300\nKestrandTest\n");
    ImageOptions seventyTwo;
    // The value set here wins over the photo's own 300, while the maker is still carried along.
    seventyTwo.dpi = 150;
    EXPECT_EQ(resolution(seventyTwo), "150\nKestrandTest\n");
    ImageOptions strip;
    strip.stripMetadata = true;
    // Stripping removes the maker, so its line is gone, and the resolution reads 72 instead of the
    // photo's 300.
    EXPECT_EQ(resolution(strip), "72\n");
}

TEST_F(ImageEngineFiles, TransparentPictureIsFlattenedOntoWhiteOnlyForJPEG) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path logo = folder / "logo.png";
    ASSERT_EQ(
        KestTest::runShell("convert -size 20x20 xc:none -fill red -draw 'rectangle 0,0 9,19' " + quoted(logo)).status,
        0);
    // The left ten columns are red and the rest is clear. Green, at index 1, tells the two apart:
    // about 255 on white and about 0 on red, with some room for JPEG loss.
    render(logo, "jpg", folder / "logo.jpg");
    vips::VImage jpeg = VisualKit::loadImage(folder / "logo.jpg");
    EXPECT_GT(jpeg.getpoint(15, 10)[1], 245); // white where it was clear
    EXPECT_LT(jpeg.getpoint(3, 10)[1], 20);
    render(logo, "png", folder / "again.png");
    EXPECT_EQ(VisualKit::loadImage(folder / "again.png").getpoint(15, 10)[3], 0);
}

TEST_F(ImageEngineFiles, IconsHoldTheChosenSizes) {
    KEST_REQUIRE_PROGRAM("icotool");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    render(photo, "ico", folder / "photo.ico");
    const std::string listed = shell("icotool -l " + quoted(folder / "photo.ico"));
    for (const char* size : {"--width=16 --height=16", "--width=24", "--width=48", "--width=256 --height=256"})
        EXPECT_NE(listed.find(size), std::string::npos) << listed;

    vips::VImage image = VisualKit::loadImage(photo);
    // Sizes outside 1 to 256 are dropped, duplicates merged and the rest sorted upwards, so {300,
    // 0, 48, 48, 16} gives two entries, 16 and then 48. Byte 4 holds the low half of the entry
    // count.
    const std::string ico = ImageWriter::icoBytes(image, std::vector<int>{300, 0, 48, 48, 16});
    ASSERT_EQ(static_cast<unsigned char>(ico[4]), 2);
    EXPECT_EQ(static_cast<unsigned char>(ico[6]), 16);
    EXPECT_EQ(static_cast<unsigned char>(ico[22]), 48);
    // Reads a little-endian 32-bit number. Each char goes through unsigned char first, because a
    // negative char would otherwise fill the upper bits with ones.
    auto le32 = [&](std::size_t at) {
        return std::uint32_t(static_cast<unsigned char>(ico[at])) |
               std::uint32_t(static_cast<unsigned char>(ico[at + 1])) << 8 |
               std::uint32_t(static_cast<unsigned char>(ico[at + 2])) << 16 |
               std::uint32_t(static_cast<unsigned char>(ico[at + 3])) << 24;
    };
    // An ICO file starts with a 6-byte header and then one 16-byte entry per image, so with two
    // entries the first image begins at 6 + 32 = 38. Within an entry the length is at offset 8 and
    // the position at offset 12, hence bytes 14 and 18 for the first entry and 30 and 34 for the
    // second.
    EXPECT_EQ(le32(18), 6u + 32u);
    EXPECT_EQ(le32(34), le32(18) + le32(14));
    // The images follow each other without gaps, and the second one ends exactly at the end of the
    // file.
    EXPECT_EQ(le32(34) + le32(30), ico.size());
    // With 512 filtered out no size is left, and that has to be an error, not an icon without
    // images.
    EXPECT_EQ(KestTest::errorMessage([&] { ImageWriter::icoBytes(image, std::vector<int>{512}); }),
              "아이콘 크기를 1~256 사이로 선택하세요.");

    // ICNS: fallback sizes when none is allowed; read back by our own reader.
    struct Case {
        std::optional<std::vector<int>> sizes;
        int count;
    };
    // 48 alone is not usable for ICNS and brings in five fallback sizes; 1024 with a doubled 16
    // gives two images; no choice at all gives the seven default ones.
    for (const auto& c :
         {Case{std::vector<int>{48}, 5}, Case{std::vector<int>{1024, 16, 16}, 2}, Case{std::nullopt, 7}}) {
        const fs::path out = folder / "icon.icns";
        ImageWriter::writeICNS(image, c.sizes, out);
        const ImageSource icns = ImageSource::open(out);
        EXPECT_EQ(icns.frameCount(), c.count);
        // Frame 0 is 1024 wide for the chosen pair and for the defaults, and 512 wide for the
        // fallback set.
        EXPECT_EQ(icns.frame(0).width(), c.count == 2 ? 1024 : c.count == 5 ? 512 : 1024);
    }
}

TEST_F(ImageEngineFiles, AnimatedGIFToAnimatedPNGAndBack) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("apngdis");
    KEST_REQUIRE_PROGRAM("gifsicle");
    const fs::path gif = folder / "anim.gif";
    // ImageMagick counts delays in hundredths of a second, so 20, 50 and 10 are the 200, 500 and
    // 100 milliseconds expected below.
    ASSERT_EQ(KestTest::runShell("convert -size 40x30 -delay 20 xc:red -delay 50 xc:lime -delay 10 xc:blue -loop 0 " +
                                 quoted(gif))
                  .status,
              0);
    struct Case {
        std::optional<double> speed;
        std::vector<std::string> delays;
    };
    // Speed 2 halves each delay. The last row fits a speed held at 20 and a delay of at least 20
    // ms: 500 / 20 = 25 stays, while 200 / 20 = 10 and 100 / 20 = 5 are raised to 20. Dividing by
    // the full 100 would give 5 for the middle frame and so 20, not 25.
    for (const auto& c : {Case{std::nullopt, {"delay=200/1000", "delay=500/1000", "delay=100/1000"}},
                          Case{2.0, {"delay=100/1000", "delay=250/1000", "delay=50/1000"}},
                          Case{100.0, {"delay=20/1000", "delay=25/1000", "delay=20/1000"}}}) {
        SCOPED_TRACE(c.speed.value_or(1));
        // A folder for each case keeps the frames taken apart in one round from satisfying the
        // checks of the next.
        KestTest::TempFolder out;
        ImageOptions options;
        options.animationSpeed = c.speed;
        render(gif, "apng", out / "anim.apng", options);
        // The frames are read from the folder in which apngdis runs, hence the change of directory
        // before the call.
        ASSERT_EQ(KestTest::runShell("cd " + quoted(out.path()) + " && apngdis anim.apng frame >/dev/null").status, 0);
        for (int i = 0; i < 3; ++i) {
            const fs::path text = out / ("frame" + std::to_string(i + 1) + ".txt");
            ASSERT_TRUE(fs::exists(text));
            EXPECT_EQ(KestTest::readText(text).substr(0, c.delays[i].size()), c.delays[i]);
        }
        // Exactly three frames may come out, with no extra still picture added to the animation.
        EXPECT_FALSE(fs::exists(out / "frame4.txt"));
        // The second frame is lime, so full green shows that the frames kept their order and
        // content.
        EXPECT_EQ(VisualKit::loadImage(out / "frame2.png").getpoint(5, 5)[1], 255);
    }

    const fs::path apng = folder / "anim.apng";
    render(gif, "apng", apng);
    const fs::path back = folder / "back.gif";
    render(apng, "gif", back);
    const std::string info = shell("gifsicle --info " + quoted(back));
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    // The middle delay differs from its neighbours, so finding it after both conversions shows
    // that timing is kept per frame.
    EXPECT_NE(info.find("delay 0.50s"), std::string::npos) << info;

    // One frame goes the still path: an ordinary PNG.
    const fs::path single = folder / "single.gif";
    ASSERT_EQ(KestTest::runShell("convert -size 8x8 xc:red " + quoted(single)).status, 0);
    render(single, "apng", folder / "single.apng");
    EXPECT_EQ(ImageSource::open(folder / "single.apng").codec(), ImageCodec::png);
}

TEST_F(ImageEngineFiles, TenPageTIFFBecomesATenPagePDF) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    const fs::path tiff = folder / "pages.tif";
    // The units and density come before the pages, so they apply to every page created after them.
    std::string command = "convert -units PixelsPerInch -density 150";
    // Every page has its own width, 150 pixels for the first and 420 for the last, so a page that
    // is lost, repeated or out of place changes the list of widths.
    for (int i = 0; i < 10; ++i)
        command += " -size " + std::to_string(150 + 30 * i) + "x300 xc:gray" + std::to_string(10 * i);
    ASSERT_EQ(KestTest::runShell(command + " " + quoted(tiff)).status, 0);

    auto pageWidths = [&](const ImageOptions& options) {
        render(tiff, "pdf", folder / "pages.pdf", options);
        const std::string info = shell("pdfinfo -f 1 -l 10 " + quoted(folder / "pages.pdf"));
        std::vector<std::string> widths;
        std::istringstream lines(info);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(" size:");
            // With a page range pdfinfo prints a size line for each page. The space after "Page"
            // rules out the "Pages:" line, and the search for " size:" drops other lines about a
            // page.
            if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
            // The six characters of " size:" are skipped, and the first word after them is the
            // width in points.
            std::istringstream words(line.substr(at + 6));
            std::string width;
            words >> width;
            widths.push_back(width);
        }
        return widths;
    };
    // The source's 150 dpi: width × 72 ÷ 150 points.
    auto widths = pageWidths({});
    ASSERT_EQ(widths.size(), 10u);
    EXPECT_EQ(widths[0], "72");
    // The last page is 420 pixels wide: 420 * 72 / 150 = 201.6.
    EXPECT_EQ(widths[9], "201.6");
    ImageOptions at300;
    // The option replaces the source's 150 dpi, which halves each page: 150 * 72 / 300 = 36 for
    // the first and 300 * 72 / 300 = 72 for the sixth.
    at300.dpi = 300;
    widths = pageWidths(at300);
    ASSERT_EQ(widths.size(), 10u);
    EXPECT_EQ(widths[0], "36");
    EXPECT_EQ(widths[5], "72");
}

TEST_F(ImageEngineFiles, SizeTargetOnATwelveMegapixelPhoto) {
    KEST_REQUIRE_PHOTO(photo, largePhoto);
    ImageOptions options;
    options.maxBytes = 200'000;
    const fs::path out = folder / "small.jpg";
    render(photo, "jpg", out, options);
    EXPECT_LE(fs::file_size(out), 200'000u);
    EXPECT_GT(fs::file_size(out), 100'000u); // the best quality that fits, not the lowest
}

TEST_F(ImageEngineFiles, WriterFailuresAndCancelsLeaveNoFileBehind) {
    // Adding a constant makes libvips produce float pixels, so they are cast back to eight bits.
    // The copy then only labels the bands as sRGB and leaves their values alone.
    vips::VImage page = (vips::VImage::black(40, 30, vips::VImage::option()->set("bands", 3)) + 128)
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    struct Case {
        const char* name;
        std::function<void(CancelToken&, const fs::path&)> write;
    };
    // The feed cancels when the third of four pages is asked for and still returns a valid
    // picture. The writer thus has two pages behind it and must notice the token by itself, as
    // nothing in the feed throws.
    auto pages = [&](CancelToken& cancel) {
        return ImageWriter::PageFeed{4, [&](int i) {
                                         if (i == 2) cancel.cancel();
                                         return page;
                                     }};
    };
    auto frames = [&](CancelToken& cancel) {
        // An animation feed carries one delay per frame in place of a page count, so four delays
        // stand for four frames.
        return ImageWriter::FrameFeed{{0.1, 0.1, 0.1, 0.1}, [&](int i) {
                                          if (i == 2) cancel.cancel();
                                          return page;
                                      }};
    };
    const Case cases[] = {
        {"pdf", [&](CancelToken& c, const fs::path& to) { ImageWriter::writePDF(pages(c), std::nullopt, to, c); }},
        {"tiff", [&](CancelToken& c, const fs::path& to) { ImageWriter::writeTIFF(pages(c), 300, to, c); }},
        {"gif", [&](CancelToken& c, const fs::path& to) { ImageWriter::writeAnimation(frames(c), "gif", to, c); }},
        {"apng", [&](CancelToken& c, const fs::path& to) { ImageWriter::writeAnimation(frames(c), "apng", to, c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder out;
        CancelToken cancel;
        // Cancelling must surface as an error with the cancel text, not as a short but seemingly
        // complete file.
        EXPECT_EQ(KestTest::errorMessage([&] { c.write(cancel, out / (std::string("out.") + c.name)); }), "취소됨");
        // The folder is new for each case, so any entry found, a hidden temporary file included,
        // was left by this writer.
        EXPECT_EQ(entries(out.path()), std::vector<std::string>{});
    }
}

TEST_F(ImageEngineFiles, MultipageTIFFKeepsPagesOfDifferentSizes) {
    KEST_REQUIRE_PROGRAM("tiffinfo");
    std::vector<vips::VImage> images;
    // Four bands make these pictures with alpha, every byte being 200. Only the widths differ,
    // which rules out joining the pages into one tall strip of equal width.
    for (int w : {30, 50})
        images.push_back((vips::VImage::black(w, 20, vips::VImage::option()->set("bands", 4)) + 200)
                             .cast(VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
    CancelToken cancel;
    const fs::path out = folder / "pages.tiff";
    // The feed refers to the pictures by reference and is asked with an index from zero, so the
    // vector has to outlive the call.
    ImageWriter::writeTIFF({2, [&](int i) { return images[std::size_t(i)]; }}, 300, out, cancel);
    const std::string info = shell("tiffinfo " + quoted(out));
    EXPECT_NE(info.find("Image Width: 30 Image Length: 20"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 50 Image Length: 20"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    EXPECT_EQ(ImageSource::open(out).frameCount(), 2);
}

TEST(ImageEngineEdges, CostsAndTargets) {
    const auto engine = ImageEngine::shared();
    EXPECT_EQ(engine->id(), "visual.image");
    // Gives the cost of the first matching edge, or nothing when the engine offers no such
    // conversion, which keeps a missing edge apart from any real cost.
    auto cost = [&](const char* from, const char* to) -> std::optional<int> {
        for (const auto& e : engine->edges())
            if (e.from == FormatID(from) && e.to == FormatID(to)) return e.cost;
        return std::nullopt;
    };
    EXPECT_EQ(cost("jpg", "png"), 10);
    EXPECT_EQ(cost("jpg", "apng"), 13);
    EXPECT_EQ(cost("cr2", "ico"), 14);
    // Converting a format to itself is offered for PNG, but PDF, ICO and ICNS have no edge to
    // themselves.
    EXPECT_EQ(cost("png", "png"), 10);
    EXPECT_EQ(cost("pdf", "pdf"), std::nullopt);
    EXPECT_EQ(cost("ico", "ico"), std::nullopt);
    EXPECT_EQ(cost("icns", "icns"), std::nullopt);
    EXPECT_EQ(ImageEngine::targets().front(), FormatID("jpg"));

    const auto webp = WebPImageEngine::shared();
    // Every readable format but the image layer's catch-all "raw", which the registry does not know.
    std::size_t plannable = 0;
    // The comparison adds one for each format other than "raw", so the count equals the number of
    // WebP edges only if each such format has a single edge.
    for (const FormatID& format : VisualFormats::readable()) plannable += format.raw != "raw";
    EXPECT_EQ(webp->edges().size(), plannable);
    EXPECT_EQ(cost("raw", "png"), std::nullopt);
    // Starting from WebP itself costs one less than starting from any other format.
    for (const auto& e : webp->edges()) EXPECT_EQ(e.cost, e.from == FormatID("webp") ? 10 : 11);
}

TEST(VisualEngineList, OrderAndIdentity) {
    const auto all = VisualEngines::all();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0]->id(), "visual.image");
    EXPECT_EQ(all[1]->id(), "visual.webp");
    // Engines of the later places keep their order as the places fill.
    const auto place = [&](const std::string& id) {
        return std::find_if(all.begin(), all.end(), [&](const auto& e) { return e->id() == id; }) - all.begin();
    };
    EXPECT_LT(place("visual.webp"), place("visual.pdf"));
    // Together with the check above, this rules out that the PDF engine only seemed to come later
    // because it was not found.
    EXPECT_LT(place("visual.pdf"), static_cast<std::ptrdiff_t>(all.size()));
    EXPECT_EQ(VisualEngines::all(), all); // the same shared engines every time
    EXPECT_EQ(VisualEngines::batch(), VisualEngines::batch()); // the merge batches, shared the same way
}
