// test-label: road
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <functional>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const char* const unreadable = "이미지를 읽을 수 없어요.";

std::string run(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }
// Runs `command` with %s standing for the quoted file; an output coder
// prefix goes right before it ("BMP2:%s").
bool makeWith(std::string command, const fs::path& file) {
    command.replace(command.find("%s"), 2, KestTest::quoted(file));
    return KestTest::runShell(command + " >/dev/null 2>&1").status == 0 && fs::exists(file);
}

void putBE32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void putLE(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t be32(const std::string& b, std::size_t at) { return ImageBytes::be32(b, at); }
std::uint32_t le32(const std::string& b, std::size_t at) { return ImageBytes::le32(b, at); }

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string out;
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    putBE32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

using KestTest::bytesOf;

// Grain that compresses poorly, so that a few lost rows are a few lost bytes.
vips::VImage grain(int width, int height, int bands) {
    std::vector<vips::VImage> parts;
    for (int i = 0; i < bands; ++i)
        parts.push_back((vips::VImage::gaussnoise(width, height) + vips::VImage::xyz(width, height)[0] / 4)
                            .cast(VIPS_FORMAT_UCHAR));
    return vips::VImage::bandjoin(parts);
}

// The same PNG with its zlib image stream replaced by `reshape(stream)`, in one IDAT.
std::string withImageStream(const std::string& png, const std::function<std::string(std::string)>& reshape) {
    std::string idat, out = png.substr(0, 8);
    std::vector<std::pair<std::string, std::string>> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(png, at);
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        if (chunks.back().first == "IDAT") idat += chunks.back().second;
        at += 12 + length;
    }
    const std::string packed = reshape(idat);
    bool written = false;
    for (const auto& [type, data] : chunks) {
        if (type != "IDAT") out += pngChunk(type, data);
        else if (!written) out += pngChunk("IDAT", packed), written = true;
    }
    return out;
}

std::string inflated(std::string stream) {
    z_stream in{};
    inflateInit(&in);
    in.next_in = reinterpret_cast<Bytef*>(stream.data());
    in.avail_in = static_cast<uInt>(stream.size());
    std::string rows;
    char buffer[1 << 15];
    int status = Z_OK;
    while (status == Z_OK) {
        in.next_out = reinterpret_cast<Bytef*>(buffer);
        in.avail_out = sizeof buffer;
        status = inflate(&in, Z_NO_FLUSH);
        rows.append(buffer, sizeof buffer - in.avail_out);
    }
    inflateEnd(&in);
    return rows;
}

std::string deflated(const std::string& rows) {
    uLongf packedSize = compressBound(rows.size());
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             rows.size());
    packed.resize(packedSize);
    return packed;
}

// The same PNG with its image data a whole, well-ended zlib stream that
// holds only `keep` of the rows' bytes: every chunk and IEND are in place.
std::string withShortImageData(const std::string& png, double keep) {
    return withImageStream(png, [keep](std::string idat) {
        std::string rows = inflated(std::move(idat));
        rows.resize(static_cast<std::size_t>(rows.size() * keep));
        return deflated(rows);
    });
}

// `rows` deflated and flushed to a byte boundary, then `tail` as it stands.
std::string flushedThen(const std::string& rows, const std::string& tail) {
    z_stream out{};
    deflateInit(&out, Z_DEFAULT_COMPRESSION);
    std::string packed(deflateBound(&out, rows.size()) + 16, '\0');
    out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
    out.avail_in = static_cast<uInt>(rows.size());
    out.next_out = reinterpret_cast<Bytef*>(packed.data());
    out.avail_out = static_cast<uInt>(packed.size());
    deflate(&out, Z_FULL_FLUSH);
    packed.resize(out.total_out);
    deflateEnd(&out);
    return packed + tail;
}

// The same PNG with a text chunk in the middle of its image data.
std::string withChunkInsideImageData(const std::string& png) {
    const std::string one = withImageStream(png, [](std::string idat) { return idat; });
    const std::size_t at = one.find("IDAT") - 4;
    const std::uint32_t length = be32(one, at);
    const std::string data = one.substr(at + 8, length);
    return one.substr(0, at) + pngChunk("IDAT", data.substr(0, length / 2)) +
           pngChunk("tEXt", std::string("note\0x", 6)) + pngChunk("IDAT", data.substr(length / 2)) +
           one.substr(at + 12 + length);
}

// The same PNG with one byte of its filtered rows set to `value`.
std::string withRowByte(const std::string& png, std::size_t offset, char value) {
    return withImageStream(png, [&](std::string idat) {
        std::string rows = inflated(std::move(idat));
        rows.at(offset) = value;
        return deflated(rows);
    });
}

std::string pngOf(const vips::VImage& image, vips::VOption* options = nullptr) {
    return bytesOf(image.pngsave_buffer(options));
}

std::string icnsElement(const std::string& type, const std::string& data) {
    std::string out = type;
    putBE32(out, static_cast<std::uint32_t>(data.size() + 8));
    return out + data;
}
std::string icnsFile(const std::string& body, std::size_t declared) {
    std::string out = "icns";
    putBE32(out, static_cast<std::uint32_t>(declared));
    return out + body;
}

// Stray bytes after the first segment, which libjpeg skips with a warning.
std::string withJunkBetweenMarkers(const std::string& jpeg) {
    const std::size_t next =
        4 + ((std::size_t(static_cast<unsigned char>(jpeg[4])) << 8) | static_cast<unsigned char>(jpeg[5]));
    return jpeg.substr(0, next) + std::string("\x00\x11junk", 6) + jpeg.substr(next);
}

// An old-style JPEG TIFF that carries one whole JPEG stream, as scanners wrote them.
std::string oldStyleJpegTiff(const std::string& jpeg, int width, int height) {
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t entries = 11, bits = 8 + 2 + 12 * entries + 4, data = bits + 6;
    const Entry table[] = {{256, 3, 1, std::uint32_t(width)},
                           {257, 3, 1, std::uint32_t(height)},
                           {258, 3, 3, bits},
                           {259, 3, 1, 6},
                           {262, 3, 1, 6},
                           {273, 4, 1, data},
                           {277, 3, 1, 3},
                           {278, 3, 1, std::uint32_t(height)},
                           {279, 4, 1, std::uint32_t(jpeg.size())},
                           {513, 4, 1, data},
                           {514, 4, 1, std::uint32_t(jpeg.size())}};
    std::string out("II*\0", 4);
    putLE(out, 8, 4);
    putLE(out, entries, 2);
    for (const Entry& e : table) {
        putLE(out, e.tag, 2);
        putLE(out, e.type, 2);
        putLE(out, e.count, 4);
        putLE(out, e.value, 4);
    }
    putLE(out, 0, 4);
    for (int i = 0; i < 3; ++i) putLE(out, 8, 2);
    return out + jpeg;
}

// OS/2 kinds of a bitmap: a colour icon, and a bitmap array holding it.
std::string os2ColourIcon(const std::string& bmp) { return "CI" + bmp.substr(2); }
std::string os2BitmapArray(const std::string& bmp) {
    std::string inner = bmp;
    const std::uint32_t pixels = le32(bmp, 10) + 14, size = static_cast<std::uint32_t>(bmp.size() + 14);
    for (int i = 0; i < 4; ++i) {
        inner[10 + i] = static_cast<char>((pixels >> (8 * i)) & 0xFF);
        inner[2 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    std::string out = "BA";
    putLE(out, 14, 4);
    putLE(out, 0, 4);
    putLE(out, 0, 4);
    return out + inner;
}

struct Look {
    int width, height;
    double mean; // over all bands, 0…255
};
// What ImageMagick's own command line makes of the first image of a file.
std::optional<Look> identified(const fs::path& file) {
    const std::string out =
        run("identify -format '%w %h %[fx:mean]' " + KestTest::quoted(fs::path(file.string() + "[0]")));
    Look look{};
    if (std::sscanf(out.c_str(), "%d %d %lf", &look.width, &look.height, &look.mean) != 3) return std::nullopt;
    look.mean *= 255;
    return look;
}

} // namespace

class ImageRoad : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;

    void expectRefused(const std::string& name, const std::string& bytes, int tries = 1) {
        SCOPED_TRACE(name);
        const fs::path file = folder.write(name, bytes);
        for (int i = 0; i < tries; ++i) {
            try {
                VisualKit::loadImage(file);
                ADD_FAILURE() << "decoded on try " << i;
                return;
            } catch (const VisualError& e) {
                EXPECT_EQ(e.message(), unreadable);
            }
        }
    }
};

// vips fills the rows its PNG decoder could not read with black and, as
// often as not, reports success; only the check of the data tells.
TEST_F(ImageRoad, PngWithShortImageDataIsRefusedEveryTime) {
    const vips::VImage grey = grain(640, 640, 1), rgb = grain(300, 200, 3);
    struct Case {
        const char* name;
        std::string png;
        double keep;
    };
    const Case cases[] = {
        {"last-row.png", pngOf(grey), 0.99999},
        {"last-tile.png", pngOf(grey), 0.995},
        {"half.png", pngOf(grey), 0.5},
        {"interlaced.png", pngOf(grey, vips::VImage::option()->set("interlace", true)), 0.999},
        {"deep.png", pngOf(rgb.cast(VIPS_FORMAT_USHORT) * 200, vips::VImage::option()->set("bitdepth", 16)), 0.9995},
        {"palette.png", pngOf(rgb, vips::VImage::option()->set("palette", true)), 0.999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ImageIntegrity::pngIsWhole(c.png));
        EXPECT_TRUE(ImageIntegrity::pngIsWhole(c.png + "trailing bytes"));
        const std::string shorter = withShortImageData(c.png, c.keep);
        EXPECT_FALSE(ImageIntegrity::pngIsWhole(shorter));
        // Every row, but the stream never ends (its checksum is gone) or is broken by another
        // chunk: the decoder reads on after the last row and fails, inside vips's worker
        // threads, where a failing animation frame once brought the process down.
        const auto unended = [](std::string idat) { return idat.substr(0, idat.size() - 4); };
        const auto extra = [](std::string idat) {
            return deflated(inflated(std::move(idat)) + std::string(300, '\0'));
        };
        // A stored block whose lengths disagree: a fault the decoder meets right after the last
        // row fails it, one met after some extra data is a warning.
        const std::string badBlock = std::string("\x00\x05\x00\xd2\x04hello", 10);
        const auto faultAfterRows = [&](std::string idat) { return flushedThen(inflated(std::move(idat)), badBlock); };
        const auto faultAfterExtra = [&](std::string idat) {
            return flushedThen(inflated(std::move(idat)) + std::string(300, '\0'), badBlock);
        };
        // vips reads on past image data whose checksum is wrong and, most often, says nothing.
        std::string damaged = withImageStream(c.png, [](std::string idat) { return idat; });
        damaged[damaged.find("IEND") - 5] ^= 1;
        const std::string refused[] = {withImageStream(c.png, unended), withChunkInsideImageData(c.png),
                                       withImageStream(withImageStream(c.png, extra), unended),
                                       withImageStream(c.png, faultAfterRows), damaged};
        for (const std::string& png : refused) {
            EXPECT_FALSE(ImageIntegrity::pngIsWhole(png));
            expectRefused(std::string("unended-") + c.name, png, 1);
        }
        // Extra data in a stream that ends, or a fault after it, is only a warning for the decoder.
        EXPECT_TRUE(ImageIntegrity::pngIsWhole(withImageStream(c.png, extra)));
        EXPECT_TRUE(ImageIntegrity::pngIsWhole(withImageStream(c.png, faultAfterExtra)));
        EXPECT_EQ(VisualKit::loadImage(folder.write(std::string("whole-") + c.name, c.png)).height(),
                  vips::VImage::new_from_buffer(c.png.data(), c.png.size(), "").height());
        expectRefused(c.name, shorter, 4);
    }
}

// An unknown filter type fails the decoder in the middle of its rows, which vips
// may report as success with black rows, so the check reads every row's type.
TEST_F(ImageRoad, PngWithAnUnknownRowFilterIsRefused) {
    const std::string grey = pngOf(grain(640, 640, 1)); // rows of 1 + 640 bytes
    const std::string interlaced = pngOf(grain(64, 64, 3), vips::VImage::option()->set("interlace", true));
    struct Case {
        const char* name;
        const std::string& png;
        std::size_t offset;
        char value;
        bool whole;
    };
    const Case cases[] = {
        {"first-row.png", grey, 0, 5, false},
        {"middle-row.png", grey, 641 * 100, 7, false},
        {"last-row.png", grey, 641 * 639, char(0xFF), false},
        {"known-type.png", grey, 641 * 100, 4, true},
        {"inside-a-row.png", grey, 641 * 100 + 1, 7, true},
        {"interlaced-first.png", interlaced, 0, 9, false},
        // The first pass of 64×64 RGB holds 8 rows of 1 + 24 bytes; the second starts after them.
        {"interlaced-second-pass.png", interlaced, 8 * 25, 9, false},
        {"interlaced-inside.png", interlaced, 8 * 25 + 3, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = withRowByte(c.png, c.offset, c.value);
        EXPECT_EQ(ImageIntegrity::pngIsWhole(png), c.whole);
        if (!c.whole) expectRefused(c.name, png, 2);
    }
}

TEST_F(ImageRoad, CutIconFilesAreRefusedNotReadForTheirSmallerIcon) {
    const std::string small = pngOf(grain(16, 16, 4)), large = pngOf(grain(128, 128, 4));
    const std::string body = icnsElement("icp4", small) + icnsElement("ic07", large);
    const std::string whole = icnsFile(body, body.size() + 8);
    ASSERT_EQ(VisualKit::loadImage(folder.write("whole.icns", whole)).width(), 128);

    const std::size_t cut = 8 + 8 + small.size() + 8 + large.size() / 2; // inside the large element
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut.icns", whole.substr(0, cut)},
        // The file's own length mended to the cut, the element's not.
        {"mended.icns", icnsFile(body.substr(0, cut - 8), cut)},
        // Ends four bytes into the second element's header.
        {"table.icns", icnsFile(body.substr(0, 8 + small.size() + 4), 8 + 8 + small.size() + 4)},
        // The large element's PNG holds only part of its rows.
        {"short-rows.icns", icnsFile(icnsElement("icp4", small) + icnsElement("ic07", withShortImageData(large, 0.9)),
                                     whole.size() - large.size() + withShortImageData(large, 0.9).size())},
    };
    for (const Case& c : cases) expectRefused(c.name, c.bytes);
}

// Files the command line of vips or ImageMagick reads, made here by real
// programs (or wrapped from their output where no program writes the kind).
TEST_F(ImageRoad, FormatsTheCommandLineToolsReadAreRead) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("identify");
    const fs::path source = folder / "source.png";
    vips::VImage xy = vips::VImage::xyz(96, 64);
    vips::VImage::bandjoin({xy[0] * 2, xy[1] * 3, (xy[0] + xy[1])}).cast(VIPS_FORMAT_UCHAR).pngsave(source.c_str());
    const std::string src = KestTest::quoted(source);
    auto make = [&](const char* name, const std::string& command) {
        const fs::path file = folder / name;
        if (!makeWith(command, file)) ADD_FAILURE() << "could not make " << name << " with: " << command;
        return file;
    };
    auto bytesOfFile = [](const fs::path& file) { return KestTest::readText(file); };

    struct Case {
        std::string name;
        std::function<std::string()> bytes;
    };
    std::vector<Case> cases = {
        {"png-entries.ico",
         [&] {
             return bytesOfFile(
                 make("png-entries.ico", "convert " + src + " -resize 256x256! -define icon:auto-resize=256,32 %s"));
         }},
        {"os2.bmp", [&] { return bytesOfFile(make("os2.bmp", "convert " + src + " BMP2:%s")); }},
        {"v3.bmp", [&] { return bytesOfFile(make("v3.bmp", "convert " + src + " BMP3:%s")); }},
        {"colour-icon.bmp",
         [&] { return os2ColourIcon(bytesOfFile(make("ci-src.bmp", "convert " + src + " BMP2:%s"))); }},
        {"array.bmp", [&] { return os2BitmapArray(bytesOfFile(make("ba-src.bmp", "convert " + src + " BMP2:%s"))); }},
        {"deep12.tif",
         [&] { return bytesOfFile(make("deep12.tif", "convert " + src + " -depth 12 -compress none %s")); }},
        {"old-jpeg.tif",
         [&] {
             vips::VImage picture = vips::VImage::new_from_file(source.c_str());
             return oldStyleJpegTiff(bytesOf(picture.jpegsave_buffer()), picture.width(), picture.height());
         }},
        {"junk.jpg",
         [&] {
             return withJunkBetweenMarkers(bytesOf(vips::VImage::new_from_file(source.c_str()).jpegsave_buffer()));
         }},
        {"grey-alpha.jp2",
         [&] {
             vips::VImage grey = vips::VImage::new_from_file(source.c_str())[1];
             return bytesOf(grey.bandjoin_const({160}).jp2ksave_buffer());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.write(c.name, c.bytes());
        const auto expected = identified(file);
        if (!expected) {
            ADD_FAILURE() << "identify cannot read the fixture";
            continue;
        }
        vips::VImage image;
        try {
            image = VisualKit::loadImage(file);
        } catch (const VisualError& e) {
            ADD_FAILURE() << e.message();
            continue;
        }
        EXPECT_EQ(image.width(), expected->width);
        EXPECT_EQ(image.height(), expected->height);
        // identify's mean leaves alpha out.
        vips::VImage colour =
            image.has_alpha() ? image.extract_band(0, vips::VImage::option()->set("n", image.bands() - 1)) : image;
        if (colour.format() == VIPS_FORMAT_USHORT) colour = colour / 257;
        EXPECT_NEAR(colour.avg(), expected->mean, 4.0);
    }
}

// Every kind newly read stays refused when it is cut.
TEST_F(ImageRoad, CutFilesOfTheNewlyReadKindsAreRefused) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path source = folder / "source.png";
    grain(200, 160, 3).pngsave(source.c_str());
    const std::string src = KestTest::quoted(source);
    auto made = [&](const std::string& name, const std::string& command) {
        const fs::path file = folder / name;
        EXPECT_TRUE(makeWith(command, file)) << name;
        return KestTest::readText(file);
    };
    const vips::VImage picture = vips::VImage::new_from_file(source.c_str());
    const std::string jpeg = bytesOf(picture.jpegsave_buffer());
    const std::string ico = made("big.ico", "convert " + src + " -resize 256x256! -define icon:auto-resize=256,32 %s");
    const std::string bmp = made("os2.bmp", "convert " + src + " BMP2:%s");

    // An icon whose PNG element is whole by the table but short of rows.
    std::string shortIco = ico;
    const std::uint32_t first = le32(ico, 6 + 12), firstSize = le32(ico, 6 + 8);
    ASSERT_TRUE(ImageBytes::startsWith(ico, "\x89PNG", first));
    const std::string shortPng = withShortImageData(ico.substr(first, firstSize), 0.9);
    ASSERT_LE(shortPng.size(), firstSize);
    shortIco.replace(first, shortPng.size(), shortPng);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"cut.ico", ico.substr(0, ico.size() * 6 / 10)},
        {"short-png.ico", shortIco},
        {"cut-colour-icon.bmp", os2ColourIcon(bmp).substr(0, bmp.size() * 6 / 10)},
        {"cut-array.bmp", os2BitmapArray(bmp).substr(0, bmp.size() * 6 / 10)},
        {"cut-deep12.tif",
         [&] {
             const std::string tiff = made("deep12.tif", "convert " + src + " -depth 12 -compress none %s");
             return tiff.substr(0, tiff.size() * 6 / 10);
         }()},
        {"cut-old-jpeg.tif", oldStyleJpegTiff(jpeg, picture.width(), picture.height()).substr(0, jpeg.size() * 7 / 10)},
        {"cut-junk.jpg", withJunkBetweenMarkers(jpeg).substr(0, jpeg.size() * 6 / 10)},
        {"cut-grey-alpha.jp2",
         [&] {
             const std::string jp2 = bytesOf(picture[0].bandjoin_const({160}).jp2ksave_buffer());
             return jp2.substr(0, jp2.size() * 6 / 10);
         }()},
    };
    for (const Case& c : cases) expectRefused(c.name, c.bytes);
}

// JPEG 2000 decodes progressively: a codestream cut at a packet boundary can
// decode to a blurred picture without any error, so the check looks for the
// whole codestream and its end marker instead of trusting the decoder.
TEST_F(ImageRoad, Jpeg2000IsWholeOnlyWithItsWholeCodestream) {
    const vips::VImage picture = grain(96, 64, 3);
    const fs::path boxed = folder / "boxed.jp2";
    picture.jp2ksave(boxed.c_str());
    const std::string jp2 = KestTest::readText(boxed);
    // The bare codestream is what the file's codestream box holds.
    const std::size_t codestream = jp2.find("jp2c") - 4;
    const std::string j2k = jp2.substr(codestream + 8, be32(jp2, codestream) - 8);
    ASSERT_TRUE(ImageBytes::startsWith(j2k, "\xFF\x4F\xFF\x51", 0));
    std::string longBox = jp2;
    longBox[codestream] = static_cast<char>(0x7F); // the box claims far more than the file holds
    struct Case {
        const char* name;
        std::string bytes;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"whole.jp2", jp2, true},
        {"whole.j2k", j2k, true},
        {"no-end-marker.jp2", jp2.substr(0, jp2.size() - 2), false},
        {"no-end-marker.j2k", j2k.substr(0, j2k.size() - 2), false},
        {"cut.jp2", jp2.substr(0, jp2.size() * 6 / 10), false},
        {"cut-headers.jp2", jp2.substr(0, 30), false},
        {"box-past-the-end.jp2", longBox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.write(c.name, c.bytes);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ImageIntegrity::jpeg2000IsWhole(fd), c.whole);
        ::close(fd);
        if (!c.whole) expectRefused(c.name, c.bytes);
    }
}

namespace {

// An animation of `frames` 1×1 frames along the top row of a `width`×1 canvas, with a second
// header after the frame controls when `shrinkTo` is given.
std::string animation(std::uint32_t width, int frames, std::optional<std::uint32_t> shrinkTo) {
    auto header = [](std::uint32_t w) {
        std::string data;
        putBE32(data, w);
        putBE32(data, 1);
        data += std::string("\x08\x06\x00\x00\x00", 5);
        return pngChunk("IHDR", data);
    };
    const std::string row("\x00\x80\x80\x80\xFF", 5);
    std::string pixels(compressBound(row.size()), '\0');
    uLongf size = pixels.size();
    compress(reinterpret_cast<Bytef*>(pixels.data()), &size, reinterpret_cast<const Bytef*>(row.data()), row.size());
    pixels.resize(size);
    std::string control;
    putBE32(control, static_cast<std::uint32_t>(frames));
    putBE32(control, 0);
    std::string out = std::string("\x89PNG\r\n\x1A\n", 8) + header(width) + pngChunk("acTL", control);
    for (int i = 0; i < frames; ++i) {
        std::string fc;
        for (std::uint32_t v : {std::uint32_t(2 * i), 1u, 1u, std::uint32_t(width - 1 - i), 0u}) putBE32(fc, v);
        fc += std::string("\x00\x01\x00\x64\x00\x00", 6);
        out += pngChunk("fcTL", fc);
        if (i == 0) {
            out += pngChunk("IDAT", pixels);
        } else {
            std::string fd;
            putBE32(fd, std::uint32_t(2 * i + 1));
            out += pngChunk("fdAT", fd + pixels);
        }
        if (i == 0 && shrinkTo) out += header(*shrinkTo);
    }
    return out + pngChunk("IEND", "");
}

} // namespace

TEST_F(ImageRoad, AnimationFramesStayInsideTheCanvasTheyWereCheckedAgainst) {
    // A second header once shrank the canvas under frames already placed, and composing wrote past it.
    struct Case {
        const char* what;
        std::optional<std::uint32_t> shrinkTo;
        bool read;
    };
    for (const Case& c : {Case{"one header", std::nullopt, true}, Case{"a second, smaller header", 1u, false},
                          Case{"a second header of the same size", 8u, false}}) {
        SCOPED_TRACE(c.what);
        const auto file = ApngFile::parse(animation(8, 3, c.shrinkTo));
        ASSERT_EQ(file != nullptr, c.read);
        if (!file) continue;
        EXPECT_EQ(file->count(), 3);
        const vips::VImage last = file->compose(2);
        EXPECT_EQ(last.width(), 8);
        EXPECT_EQ(last.getpoint(5, 0)[3], 255); // the third frame's pixel
    }
}
