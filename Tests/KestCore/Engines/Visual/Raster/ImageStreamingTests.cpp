// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Colour ramps with grain and fine stripes: detail at the scale a resize
// keeps, so that a wrong resampling shows in the numbers.
vips::VImage painted(int width, int height) {
    ImageLayer::start();
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage grain = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 5.0));
    vips::VImage stripes = (xy[0] * (360.0 / 24)).sin() * 40;
    return vips::VImage::bandjoin({xy[0] * (160.0 / width) + grain + stripes + 50,
                                   xy[1] * (180.0 / height) + grain + 30,
                                   (xy[0] + xy[1]) * (120.0 / (width + height)) + stripes + 60})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string blob(VipsBlob* b) {
    std::size_t n = 0;
    const void* data = vips_blob_get(b, &n);
    std::string out(static_cast<const char*>(data), n);
    vips_area_unref(VIPS_AREA(b));
    return out;
}

bool wholeOnDisk(const fs::path& file, bool jpeg) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const bool whole = jpeg ? ImageIntegrity::jpegIsWhole(fd) : ImageIntegrity::pngIsWhole(fd);
    ::close(fd);
    return whole;
}

bool wholeInMemory(const std::string& bytes, bool jpeg) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return jpeg ? ImageIntegrity::jpegIsWhole(b, bytes.size()) : ImageIntegrity::pngIsWhole(b, bytes.size());
}

std::string pngChunk(const std::string& type, const std::string& data) {
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const std::string body = type + data;
    return be32(std::uint32_t(data.size())) + body +
           be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 1);
    out.resize(size);
    return out;
}

} // namespace

// A PNG whose chunks are all there but whose data holds too few rows, or
// stops inside its zlib stream, is refused with the unreadable message and
// leaves no result on the streamed road too, resized or not: the decoder
// alone does not tell (behind a resize to PNG it gave black rows and no
// error), so the rows are counted beside it.
TEST(ImageStreaming, PNGsWithRowsMissingBehindWholeChunksAreRefused) {
    KestTest::TempFolder folder;
    const int width = 640, height = 480;
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        for (int x = 0; x < width * 3; ++x) rows += char((x * 7 + y * 3) & 0xFF);
    }
    std::string header(13, '\0');
    header[2] = char(width >> 8), header[3] = char(width & 0xFF), header[6] = char(height >> 8),
    header[7] = char(height & 0xFF), header[8] = 8, header[9] = 2;
    auto png = [&](const std::string& data) {
        return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
               pngChunk("IEND", "");
    };
    const std::string whole = deflated(rows);
    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"whole", png(whole), true},
        {"half the rows", png(deflated(rows.substr(0, rows.size() / 2))), false},
        {"zlib stream cut", png(whole.substr(0, whole.size() / 2)), false},
        {"without IEND", png(whole).substr(0, png(whole).size() - 12), false},
        {"without image data", std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IEND", ""),
         false},
    };
    ImageOptions smaller;
    smaller.resize = ResizeMode::longEdge;
    smaller.longEdge = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = folder.write("rows.png", c.bytes);
        EXPECT_EQ(wholeOnDisk(input, false), c.whole);
        for (const char* target : {"jpg", "png"}) {
            for (const ImageOptions& options : {ImageOptions{}, smaller}) {
                SCOPED_TRACE(std::string(target) + (options.longEdge ? ", resized" : ""));
                const fs::path out = folder.path() / (std::string("out.") + target);
                fs::remove(out);
                CancelToken cancel;
                if (c.whole) {
                    ImageEngine::render(input, target, out, options, nullptr, cancel);
                    EXPECT_TRUE(fs::exists(out));
                    continue;
                }
                EXPECT_EQ(
                    KestTest::errorMessage([&] { ImageEngine::render(input, target, out, options, nullptr, cancel); }),
                    ImageMessages::unreadable);
                EXPECT_FALSE(fs::exists(out));
            }
        }
    }
}

// A conversion that streams from the decoder into the saver (JPEG shrunk
// while decoding) gives what the steps give one by one on the whole
// decoded picture; the cases that cannot stream still come out the same.
TEST(ImageStreaming, StreamedConversionsKeepThePipelinesPixels) {
    KestTest::TempFolder folder;
    const fs::path jpeg = folder.path() / "wide.jpg", png = folder.path() / "wide.png";
    painted(1800, 1200).jpegsave(jpeg.c_str(), vips::VImage::option()->set("Q", 95));
    painted(900, 600).pngsave(png.c_str());
    auto resized = [](ResizeMode mode, double value) {
        ImageOptions o;
        o.resize = mode;
        if (mode == ResizeMode::percent) o.percent = value;
        else o.longEdge = static_cast<int>(value);
        return o;
    };
    ImageOptions grey, turned;
    grey.grayscale = true;
    turned.rotate = 90;
    ImageOptions greySmaller = resized(ResizeMode::longEdge, 300);
    greySmaller.grayscale = true;

    struct Case {
        const char* name;
        fs::path input;
        ImageOptions options;
        double maxDifference; // shrinking while decoding moves a few levels at most
    };
    const std::vector<Case> cases = {
        {"jpeg to a quarter side", jpeg, resized(ResizeMode::longEdge, 450), 6},
        {"jpeg to a tenth", jpeg, resized(ResizeMode::percent, 10), 6},
        {"jpeg grey and smaller", jpeg, greySmaller, 6},
        {"jpeg slightly smaller", jpeg, resized(ResizeMode::longEdge, 1500), 0},
        {"png grey", png, grey, 0},
        {"png turned", png, turned, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder.path() / "out.png";
        CancelToken cancel;
        ImageEngine::render(c.input, "png", out, c.options, nullptr, cancel);
        const vips::VImage expected = ImagePipeline::apply(VisualKit::loadImage(c.input), c.options, true);
        const vips::VImage actual = vips::VImage::new_from_file(out.c_str());
        ASSERT_EQ(actual.width(), expected.width());
        ASSERT_EQ(actual.height(), expected.height());
        ASSERT_EQ(actual.bands(), expected.bands());
        const vips::VImage difference = (actual.cast(VIPS_FORMAT_INT) - expected.cast(VIPS_FORMAT_INT)).abs();
        EXPECT_LE(difference.max(), c.maxDifference);
        EXPECT_LT(difference.avg(), 1.0);
    }
}

// The checks that read a file through a small buffer must agree with the
// same checks on the bytes, also where a segment, a scan or a chunk runs
// across the buffer's edge or the file stops there.
TEST(ImageStreaming, IntegrityChecksOnAFileAgreeWithTheBytes) {
    KestTest::TempFolder folder;
    const vips::VImage picture = painted(700, 500);
    const std::string jpeg = blob(picture.jpegsave_buffer(vips::VImage::option()->set("Q", 97)));
    // Restart markers through the data, besides the stuffed bytes every scan has.
    const std::string restarts =
        blob(picture.jpegsave_buffer(vips::VImage::option()->set("Q", 97)->set("restart_interval", 2)));
    // Small IDAT chunks and one huge one: both cross the buffer in their own way.
    const std::string png = blob(picture.pngsave_buffer(vips::VImage::option()->set("compression", 1)));
    const std::string interlaced = blob(picture.pngsave_buffer(vips::VImage::option()->set("interlace", true)));
    ASSERT_GT(jpeg.size(), 2u << 16);
    // Segments and chunks longer than what the buffer still holds are skipped without reading.
    std::string commented = jpeg.substr(0, 2);
    for (int i = 0; i < 3; ++i) commented += std::string("\xFF\xFE\x9C\x42", 4) + std::string(40000, 'c');
    commented += jpeg.substr(2);
    std::string privateChunk = std::string("\0\x01\x86\xA0prVt", 8) + std::string(100000, 'p') + "CRC!";
    const std::string annotated = png.substr(0, 33) + privateChunk + png.substr(33);
    ASSERT_GT(png.size(), 3u << 16);

    struct Case {
        const char* name;
        std::string bytes;
        bool jpeg, whole;
    };
    std::vector<Case> cases = {
        {"whole jpeg", jpeg, true, true},
        {"whole png", png, false, true},
        {"whole interlaced png", interlaced, false, true},
        {"jpeg with trailing data", jpeg + std::string(70000, '\x55'), true, true},
        {"jpeg without its last byte", jpeg.substr(0, jpeg.size() - 1), true, false},
        {"jpeg with restart markers", restarts, true, true},
        {"jpeg with restart markers, cut", restarts.substr(0, restarts.size() - 2), true, false},
        {"png without IEND", png.substr(0, png.size() - 12), false, false},
        {"empty", "", true, false},
        {"jpeg with long comments", commented, true, true},
        {"jpeg with long comments, cut", commented.substr(0, 100000), true, false},
        {"png with a long private chunk", annotated, false, true},
        {"png cut inside a long private chunk", annotated.substr(0, 90000), false, false},
    };
    for (std::size_t cut :
         {std::size_t(1) << 16, (std::size_t(1) << 16) + 1, (std::size_t(1) << 17) - 3, jpeg.size() / 2}) {
        cases.push_back({"jpeg cut", jpeg.substr(0, cut), true, false});
        cases.push_back({"png cut", png.substr(0, cut), false, false});
        cases.push_back({"jpeg with restart markers cut", restarts.substr(0, cut), true, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const fs::path file = folder.write("check.bin", c.bytes);
        EXPECT_EQ(wholeInMemory(c.bytes, c.jpeg), c.whole);
        EXPECT_EQ(wholeOnDisk(file, c.jpeg), c.whole);
    }
}
