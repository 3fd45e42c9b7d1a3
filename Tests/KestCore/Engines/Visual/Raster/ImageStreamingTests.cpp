// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/VisualSupport.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <unistd.h>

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

} // namespace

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
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        const fs::path file = folder.write("check.bin", c.bytes);
        EXPECT_EQ(wholeInMemory(c.bytes, c.jpeg), c.whole);
        EXPECT_EQ(wholeOnDisk(file, c.jpeg), c.whole);
    }
}
