// test-label: mends
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <functional>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Compared as a whole in expectRefused, and searched for in the program's output by the last test.
const char* const unreadable = "이미지를 읽을 수 없어요.";

// Runs `command` with %s standing for the quoted file.
bool makeWith(std::string command, const fs::path& file) {
    // The command must contain %s: without it find returns npos and replace throws. Only the first
    // occurrence is filled in.
    command.replace(command.find("%s"), 2, KestTest::quoted(file));
    // An exit status of 0 isn't enough, since a tool may succeed and write under another name; the
    // file must be there too.
    return KestTest::runShell(command + " >/dev/null 2>&1").status == 0 && fs::exists(file);
}

// Lowest byte first: 45 in two bytes becomes 2D 00. As v has 32 bits, bytes may be at most 4.
void putLE(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t be16(const std::string& b, std::size_t at) {
    // The casts stop bytes from 0x80 up from turning negative where char is signed: 01 A2 must
    // give 418. The caller makes sure that at + 1 lies inside the string.
    return std::uint32_t(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}

using KestTest::bytesOf;

// Ramps in every band, so that a swapped band, a lost plane or a turned
// picture all show.
vips::VImage ramps(int width, int height, int bands) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    std::vector<vips::VImage> parts;
    // Each band has slopes and an offset of its own: at x = 1, y = 2 the bands hold 13, 52 and 91.
    // The remainder wraps the ramps, so the cast to 8 bits has nothing to clip.
    for (int i = 0; i < bands; ++i) parts.push_back((xy[0] * (3 + i) + xy[1] * (5 - i) + 40 * i) % 256);
    return vips::VImage::bandjoin(parts)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation",
                                          bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

// A little-endian TIFF of one directory; `value` of an entry past 4 bytes
// is an offset that `payload` fills in after the directory.
struct TiffEntry {
    // On disk an entry takes 12 bytes: tag and type with 2 each, count and value with 4 each. The
    // types used here are 3 for a 16-bit and 4 for a 32-bit number.
    std::uint16_t tag, type;
    std::uint32_t count;
    // A function, because the place where the payload starts depends on the number of entries and
    // is known only once the list is complete.
    std::function<std::uint32_t(std::uint32_t dataAt)> value;
};
std::string tiffOf(const std::vector<TiffEntry>& entries, const std::string& payload) {
    // 8 bytes of file header, 2 for the entry count, 12 per entry and 4 for the next-directory
    // offset. With 13 entries the payload starts at 170.
    const std::uint32_t dataAt = 8 + 2 + 12 * std::uint32_t(entries.size()) + 4;
    // The length is given because the literal contains a zero byte, at which a plain string
    // constructor would stop.
    std::string out("II*\0", 4);
    putLE(out, 8, 4);
    putLE(out, std::uint32_t(entries.size()), 2);
    for (const TiffEntry& e : entries) {
        putLE(out, e.tag, 2);
        putLE(out, e.type, 2);
        putLE(out, e.count, 4);
        // Writing a 16-bit value as four little-endian bytes puts it in the first two, where a
        // reader of type 3 looks for it, so one call serves both types.
        putLE(out, e.value(dataAt), 4);
    }
    // A next-directory offset of 0 marks this directory as the last.
    putLE(out, 0, 4);
    return out + payload;
}
// For values stored in the entry itself; the payload position is ignored.
std::function<std::uint32_t(std::uint32_t)> fixed(std::uint32_t v) {
    return [v](std::uint32_t) { return v; };
}
// For values that point into the payload: with the payload at 170, at(64) gives 234.
std::function<std::uint32_t(std::uint32_t)> at(std::uint32_t offset) {
    return [offset](std::uint32_t dataAt) { return dataAt + offset; };
}

struct JpegParts {
    std::string quant, dc, ac; // one table each, as the old TIFF tags hold them
    std::size_t scanAt = 0;    // where the start-of-scan marker is
    std::string scan;          // the entropy-coded data, up to the end marker
};
// The tables and scan of a one-component baseline JPEG.
JpegParts partsOf(const std::string& jpeg) {
    JpegParts parts;
    // Starts at 2, behind the start-of-image marker, which has no length. Every later step relies
    // on i standing at a marker followed by its two-byte length.
    for (std::size_t i = 2; i + 4 <= jpeg.size();) {
        const unsigned marker = static_cast<unsigned char>(jpeg[i + 1]);
        const std::size_t length = be16(jpeg, i + 2);
        // The stored length counts its own two bytes but not the marker, hence length - 2 here and
        // the step of 2 + length at the end of the loop.
        const std::string segment = jpeg.substr(i + 4, length - 2);
        // Skips the byte with precision and table number and keeps 64 one-byte entries. A second
        // quantisation table would replace the first, which is fine for one component.
        if (marker == 0xDB) parts.quant = segment.substr(1, 64);
        if (marker == 0xC4)
            for (std::size_t k = 0; k < segment.size();) {
                // One segment may hold several Huffman tables. Each has a class byte, 16 counts of
                // codes per length, and as many values as the counts add up to: with 12 values the
                // next table starts 29 bytes on.
                std::size_t values = 0;
                for (int n = 1; n <= 16; ++n) values += static_cast<unsigned char>(segment[k + n]);
                const std::string table = segment.substr(k + 1, 16 + values);
                (static_cast<unsigned char>(segment[k]) >> 4 ? parts.ac : parts.dc) = table;
                k += 17 + values;
            }
        if (marker == 0xDA) {
            parts.scanAt = i;
            // The coded data starts behind the scan header and ends before the last end-of-image
            // marker. The walk must stop here, because this data isn't divided into segments with
            // lengths.
            parts.scan = jpeg.substr(i + 2 + length, jpeg.rfind("\xFF\xD9") - (i + 2 + length));
            break;
        }
        i += 2 + length;
    }
    return parts;
}

// Old-style JPEG grey TIFFs: the tables in their own tags and the bare scan
// in the strip, or the stream's header (tables, no scan) at the interchange
// offset and the scan with its marker in the strip.
std::string oldJpegTablesInTags(const std::string& jpeg, int width, int height) {
    const JpegParts p = partsOf(jpeg);
    // Offsets within the payload, in the order in which the parts are joined below: 64 bytes of
    // quantisation come first, so with a DC table of 28 bytes the AC table starts at 92.
    const std::uint32_t q = 0, dc = 64, ac = dc + std::uint32_t(p.dc.size()), scan = ac + std::uint32_t(p.ac.size());
    // Tags must be in ascending order. Compression 6 is the old JPEG scheme, 519 to 521 point to
    // the three tables, and rows per strip equals the height, so the single strip at tag 273 holds
    // the whole scan.
    return tiffOf({{256, 3, 1, fixed(width)},
                   {257, 3, 1, fixed(height)},
                   {258, 3, 1, fixed(8)},
                   {259, 3, 1, fixed(6)},
                   {262, 3, 1, fixed(1)},
                   {273, 4, 1, at(scan)},
                   {277, 3, 1, fixed(1)},
                   {278, 3, 1, fixed(height)},
                   {279, 4, 1, fixed(std::uint32_t(p.scan.size()))},
                   {512, 3, 1, fixed(1)},
                   {519, 4, 1, at(q)},
                   {520, 4, 1, at(dc)},
                   {521, 4, 1, at(ac)}},
                  p.quant + p.dc + p.ac + p.scan);
}
std::string oldJpegHeaderApart(const std::string& jpeg, int width, int height) {
    const JpegParts p = partsOf(jpeg);
    // The cut falls right before the start-of-scan marker, so the strip begins with that marker
    // and still has the end marker.
    const std::string header = jpeg.substr(0, p.scanAt), strip = jpeg.substr(p.scanAt);
    // Tags 513 and 514 describe only the header at the start of the payload; the strip offset
    // leads to the rest directly behind it, so a reader has to join the two.
    return tiffOf({{256, 3, 1, fixed(width)},
                   {257, 3, 1, fixed(height)},
                   {258, 3, 1, fixed(8)},
                   {259, 3, 1, fixed(6)},
                   {262, 3, 1, fixed(1)},
                   {273, 4, 1, at(std::uint32_t(header.size()))},
                   {277, 3, 1, fixed(1)},
                   {278, 3, 1, fixed(height)},
                   {279, 4, 1, fixed(std::uint32_t(strip.size()))},
                   {513, 4, 1, at(0)},
                   {514, 4, 1, fixed(std::uint32_t(header.size()))}},
                  header + strip);
}

// An OS/2 bitmap with the short 16-byte header: rows bottom up, padded to
// four bytes, palette entries of four bytes.
std::string shortHeaderBitmap(int width, int height, int bits, const std::vector<std::uint32_t>& palette,
                              const std::function<std::uint32_t(int x, int y)>& value) {
    std::string rows;
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        std::uint32_t pending = 0;
        int filled = 0;
        for (int x = 0; x < width; ++x) {
            // At 24 bits value gives a 0xRRGGBB colour, stored as blue, green, red. At fewer bits
            // it gives a palette index.
            if (bits == 24) {
                const std::uint32_t rgb = value(x, y);
                row.push_back(char(rgb & 0xFF)), row.push_back(char(rgb >> 8 & 0xFF)), row.push_back(char(rgb >> 16));
                continue;
            }
            // The leftmost pixel ends up in the highest bits: at 4 bits, 3 followed by 5 gives
            // 0x35. This needs a depth that divides 8 and indices that fit it.
            pending = pending << bits | value(x, y);
            if ((filled += bits) == 8) row.push_back(char(pending)), pending = 0, filled = 0;
        }
        // A last byte that isn't full is moved to the high end: 13 pixels of 1 bit leave 5 bits,
        // which shift up by 3.
        if (filled) row.push_back(char(pending << (8 - filled)));
        while (row.size() % 4) row.push_back('\0');
        rows += row;
    }
    std::string colours;
    for (std::uint32_t rgb : palette) putLE(colours, rgb & 0xFFFFFF, 4); // blue, green, red, 0
    // 14 bytes of file header, 16 of bitmap header and 4 per colour: a palette of eight puts the
    // rows at byte 62.
    const std::uint32_t dataAt = 14 + 16 + std::uint32_t(colours.size());
    std::string out = "BM";
    putLE(out, dataAt + std::uint32_t(rows.size()), 4);
    putLE(out, 0, 4);
    putLE(out, dataAt, 4);
    // This size field tells a reader that the short header follows; the width and height after it
    // take four bytes each.
    putLE(out, 16, 4);
    putLE(out, std::uint32_t(width), 4);
    putLE(out, std::uint32_t(height), 4);
    putLE(out, 1, 2);
    putLE(out, std::uint32_t(bits), 2);
    return out + colours + rows;
}

// The expected picture of a bitmap: each pixel's colour as 0xRRGGBB.
vips::VImage pictureOf(int width, int height, const std::function<std::uint32_t(int x, int y)>& rgb) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = rgb(x, y);
            bytes.insert(bytes.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        }
    // The copying variant is needed because the byte vector ends with this function, while the
    // returned image lives on.
    VipsImage* image = vips_image_new_from_memory_copy(bytes.data(), bytes.size(), width, height, 3, VIPS_FORMAT_UCHAR);
    return vips::VImage(image).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Largest difference of two pictures per band; -1 when their size or
// band count differ.
double largestDifference(const vips::VImage& a, const vips::VImage& b) {
    // Since -1 would pass a check for "at most the tolerance", a caller with a tolerance must also
    // check that the result isn't negative.
    if (a.width() != b.width() || a.height() != b.height() || a.bands() != b.bands()) return -1;
    return (a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().max();
}

std::string describe(const vips::VImage& image) {
    return std::to_string(image.width()) + "x" + std::to_string(image.height()) + "x" + std::to_string(image.bands());
}

} // namespace

class ImageLoaderMends : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;

    fs::path made(const std::string& name, const std::string& command) {
        const fs::path file = folder / name;
        // The failure doesn't end the test, and the path is returned even when no file exists, so
        // the reason stands in the log before any later error.
        if (!makeWith(command, file)) ADD_FAILURE() << "could not make " << name << " with: " << command;
        return file;
    }

    void expectRefused(const std::string& name, const std::string& bytes) {
        SCOPED_TRACE(name);
        // Writes the damaged bytes and requires the exact message from loading, so a refusal for
        // another reason, or a picture that loads after all, fails.
        const fs::path file = folder.write(name, bytes);
        EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::loadImage(file); }), unreadable);
    }

    struct Case {
        std::string name;
        std::function<std::string()> bytes; // the file, made when the case runs
        vips::VImage expected;              // 8-bit sRGB, alpha where the file has it
        // Largest allowed difference of any sample; 0 demands identical pixels.
        double tolerance;
        // A few bytes off the end, where the end is part of the picture.
        std::size_t shortBy = 2;
    };
};

// Layouts that vips or ImageMagick read and the loader used to refuse, each
// compared with the picture it was made from, and refused again when cut.
TEST_F(ImageLoaderMends, NewlyReadLayoutsDecodeToTheirPictureAndAreRefusedWhenCut) {
    for (const char* program : {"tiffcp", "convert", "opj_compress"}) KEST_REQUIRE_PROGRAM(program);
    // 70 and 45 aren't multiples of the 32-pixel tiles used below: 70 = 2 * 32 + 6 and 45 = 32 +
    // 13. The tiles at the right and bottom edges are partly padding, which must not reach the
    // picture.
    const vips::VImage rgb = ramps(70, 45, 3), grey = ramps(70, 45, 1);
    const vips::VImage rgba =
        rgb.bandjoin_const({200}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const fs::path rgbTiff = folder / "rgb.tif", rgbaTiff = folder / "rgba.tif", rgbPng = folder / "rgb.png";
    rgb.tiffsave(rgbTiff.c_str());
    rgba.tiffsave(rgbaTiff.c_str());
    rgb.pngsave(rgbPng.c_str());
    const fs::path greyPgm = folder / "grey.pgm", greyAlphaPng = folder / "grey-alpha.png";
    grey.ppmsave(greyPgm.c_str());
    grey.bandjoin_const({120}).pngsave(greyAlphaPng.c_str());
    // Nine bits in a 16-bit PGM: every sample below 512.
    const fs::path nineBitPgm = folder / "nine.pgm";
    // 2g + 1 maps 0 to 255 onto 1 to 511, the largest value that nine bits hold.
    const vips::VImage nine = (grey * 2 + 1)
                                  .cast(VIPS_FORMAT_USHORT)
                                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    {
        std::string pgm = "P5\n70 45\n511\n";
        const auto* samples = static_cast<const std::uint16_t*>(nine.write_to_memory(nullptr));
        // A PGM with a maximum above 255 stores two bytes per sample, the high one first, whatever
        // the byte order of the machine.
        for (int i = 0; i < 70 * 45; ++i) pgm += std::string{char(samples[i] >> 8), char(samples[i] & 0xFF)};
        // write_to_memory hands its buffer over to the caller, so it has to be freed here.
        g_free(const_cast<std::uint16_t*>(samples));
        folder.write("nine.pgm", pgm);
    }
    auto file = [&](const std::string& name, const std::string& command) {
        // Name and command are captured by value, because the tool runs only when the case is
        // reached, long after the argument strings are gone.
        return [this, name, command] { return KestTest::readText(made(name, command)); };
    };
    const std::string jpeg = bytesOf(grey.jpegsave_buffer(vips::VImage::option()->set("Q", 95)));
    // JPEG loses detail, so the old-style TIFFs are compared with this decoded picture, not with
    // the ramps. The image reads from the string's memory, so jpeg must outlive it.
    const vips::VImage jpegPicture = vips::VImage::new_from_buffer(jpeg.data(), jpeg.size(), "");
    const std::string pixmap =
        KestTest::readText(made("ramps.xpm", "convert " + KestTest::quoted(rgbPng) + " -colors 12 %s"));
    // Cutting down to 12 colours changes the pixels, so the reference is the finished pixmap
    // converted back. The pixmap must therefore be made first.
    const vips::VImage pixmapPicture = vips::VImage::new_from_file(
        made("xpm.png", "convert " + KestTest::quoted(folder / "ramps.xpm") + " PNG24:%s").c_str());
    const std::vector<std::uint32_t> palette = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF,
                                                0x123456, 0x808080, 0xABCDEF, 0x000000};
    // The index shifts with both x and y, so rows in the wrong order show: at x = 5, y = 3 it is
    // 11 % 8 = 3, the white entry.
    auto index = [](int x, int y) { return std::uint32_t((x + 2 * y) % 8); };
    auto coloured = [&](int x, int y) { return palette[index(x, y)]; };
    auto twoColours = [](int x, int y) { return std::uint32_t((x ^ y) & 1); };
    // On the 5 by 4 picture the channels reach at most 80, 90 and 63, so none spills into its
    // neighbour.
    auto deep = [](int x, int y) { return std::uint32_t(x * 20 << 16 | y * 30 << 8 | (x + y) * 9); };

    const std::string rgbT = KestTest::quoted(rgbTiff);
    // ImageMagick writes its directory after the tiles and the colour
    // tags after the directory: the end of its files is no part of the picture.
    const std::vector<Case> cases = {
        {"separate-tiles-8-raw.tif", file("separate-tiles-8-raw.tif", "tiffcp -p separate -t -c none " + rgbT + " %s"),
         rgb, 0},
        {"separate-tiles-8-lzw.tif", file("separate-tiles-8-lzw.tif", "tiffcp -p separate -t -c lzw " + rgbT + " %s"),
         rgb, 0},
        {"separate-tiles-16-raw.tif",
         file("separate-tiles-16-raw.tif", "convert " + rgbT +
                                               " -depth 16 -interlace plane -define tiff:tile-geometry=32x32 "
                                               "-compress None %s"),
         rgb, 0, 0},
        {"separate-tiles-16-lzw.tif",
         file("separate-tiles-16-lzw.tif", "convert " + rgbT +
                                               " -depth 16 -interlace plane -define tiff:tile-geometry=32x32 "
                                               "-compress LZW %s"),
         rgb, 0, 0},
        // libtiff hands alpha over premultiplied: undoing it may round by one.
        {"separate-tiles-alpha.tif",
         file("separate-tiles-alpha.tif", "tiffcp -p separate -t -c lzw " + KestTest::quoted(rgbaTiff) + " %s"), rgba,
         1},
        {"old-jpeg-tables-in-tags.tif", [&] { return oldJpegTablesInTags(jpeg, 70, 45); }, jpegPicture, 1},
        {"old-jpeg-header-apart.tif", [&] { return oldJpegHeaderApart(jpeg, 70, 45); }, jpegPicture, 1},
        {"grey.jp2", file("grey.jp2", "opj_compress -n 3 -i " + KestTest::quoted(greyPgm) + " -o %s"), grey, 0},
        {"grey-alpha.jp2", file("grey-alpha.jp2", "opj_compress -n 3 -i " + KestTest::quoted(greyAlphaPng) + " -o %s"),
         grey.bandjoin_const({120}), 0},
        // Nine-bit samples 2g + 1 are the 8-bit g, give or take rounding.
        {"nine-bit.j2k", file("nine-bit.j2k", "opj_compress -n 3 -i " + KestTest::quoted(nineBitPgm) + " -o %s"), grey,
         1},
        {"padded-after-end.j2k",
         [&] {
             // Three zero bytes follow the end of the stream and must be tolerated. The case is
             // shortened by 5 to remove them and also the last two bytes of the stream itself.
             return KestTest::readText(
                        made("padded.j2k", "opj_compress -n 3 -i " + KestTest::quoted(greyPgm) + " -o %s")) +
                    std::string(3, '\0');
         },
         grey, 0, 5},
        {"pixmap.xpm", [&] { return pixmap; }, pixmapPicture, 0, 3}, // "};\n" ends it
        {"short-header-8.bmp", [&] { return shortHeaderBitmap(13, 7, 8, palette, index); }, pictureOf(13, 7, coloured),
         0},
        {"short-header-4.bmp", [&] { return shortHeaderBitmap(13, 7, 4, palette, index); }, pictureOf(13, 7, coloured),
         0},
        {"short-header-1.bmp",
         [&] {
             return shortHeaderBitmap(13, 7, 1, {0x000000, 0xFFFFFF}, twoColours);
         },
         pictureOf(13, 7, [&](int x, int y) { return twoColours(x, y) ? 0xFFFFFFu : 0u; }), 0},
        {"short-header-24.bmp", [&] { return shortHeaderBitmap(5, 4, 24, {}, deep); }, pictureOf(5, 4, deep), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.bytes();
        // Keeps an empty or tiny file from a failed tool out of the refusal checks, which it would
        // pass for the wrong reason.
        ASSERT_GT(bytes.size(), 40u);
        const fs::path path = folder.write(c.name, bytes);
        // Catching the error here puts its message in the log and lets the remaining layouts run.
        try {
            const vips::VImage image = ImageLayer::toSRGB8(VisualKit::loadImage(path));
            const vips::VImage expected = ImageLayer::toSRGB8(c.expected);
            EXPECT_EQ(describe(image), describe(expected));
            EXPECT_LE(largestDifference(image, expected), c.tolerance);
            // Rejects the -1 of differing shapes, which the check above would let through.
            EXPECT_GE(largestDifference(image, expected), 0);
        } catch (const VisualError& e) {
            ADD_FAILURE() << e.message();
        }
        // Cuts deep into the file: the 66 bytes of the one-bit bitmap become 39, just one byte
        // past its headers and palette.
        expectRefused("cut-" + c.name, bytes.substr(0, bytes.size() * 6 / 10));
        // Takes off only the last bytes, the harder damage to notice; a shortBy of 0 leaves this
        // check out.
        if (c.shortBy > 0) expectRefused("short-" + c.name, bytes.substr(0, bytes.size() - c.shortBy));
    }
}

TEST_F(ImageLoaderMends, DamageInsideAnOldJpegStripIsRefusedNotShownAsBlackRows) {
    const vips::VImage grey = ramps(70, 45, 1);
    const std::string jpeg = bytesOf(grey.jpegsave_buffer());
    std::string tiff = oldJpegTablesInTags(jpeg, 70, 45);
    // The scan is the last part of the payload, so zeros written from the back hit the coded data
    // while all the offsets, lengths and tables stay right. Only decoding can reveal the damage.
    std::fill(tiff.end() - 120, tiff.end(), '\0');
    expectRefused("zeroed-scan.tif", tiff);
}

// The size is refused from the header alone, before any pixel is allocated.
TEST_F(ImageLoaderMends, OversizedHeadersOfTheNewRoadsAreRefusedBeforeDecoding) {
    std::string bitmap = shortHeaderBitmap(4, 4, 24, {}, [](int, int) { return 0u; });
    // The width sits at byte 18, behind 14 bytes of file header and the 4-byte header size, and
    // the height at 22. 20001 * 10000 is 200,010,000 pixels, just above the limit of 200 million.
    for (int i = 0; i < 4; ++i)
        bitmap[18 + i] = char((20001u >> (8 * i)) & 0xFF), bitmap[22 + i] = char((10000u >> (8 * i)) & 0xFF);
    // A single 16x16 tile of 256 bytes stands behind a size that would need 1251 by 625 tiles, so
    // the data can't match the header.
    const std::string tiles = tiffOf({{256, 4, 1, fixed(20001)},
                                      {257, 4, 1, fixed(10000)},
                                      {258, 3, 1, fixed(8)},
                                      {259, 3, 1, fixed(1)},
                                      {262, 3, 1, fixed(1)},
                                      {277, 3, 1, fixed(1)},
                                      {284, 3, 1, fixed(2)},
                                      {322, 3, 1, fixed(16)},
                                      {323, 3, 1, fixed(16)},
                                      {324, 4, 1, at(0)},
                                      {325, 4, 1, fixed(256)}},
                                     std::string(256, '\0'));
    // Announces the same size with one colour and has no pixel rows at all.
    const std::string pixmap = "/* XPM */\nstatic char *p[] = {\n\"20001 10000 1 1\",\n\"a c #000000\",\n};\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"huge.bmp", bitmap}, Case{"huge.tif", tiles}, Case{"huge.xpm", pixmap}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.write(c.name, c.bytes);
        // The files also lack most of their pixels, so getting the message about size instead of
        // the unreadable one shows that the size is checked first.
        EXPECT_EQ(KestTest::errorMessage([&] { VisualKit::loadImage(path); }), "2억 픽셀 이하의 이미지를 선택하세요.");
    }
}

TEST(ImageFormatMends, PixmapsAreOfferedAsASourceOnly) {
    const auto& readable = VisualFormats::readable();
    EXPECT_NE(std::find(readable.begin(), readable.end(), FormatID("xpm")), readable.end());
    // The upper-case spelling also checks that the name is matched regardless of case.
    EXPECT_TRUE(VisualKit::canRead("XPM"));
    EXPECT_FALSE(VisualKit::canWrite("xpm"));
    const auto& targets = ImageEngine::targets();
    EXPECT_EQ(std::find(targets.begin(), targets.end(), FormatID("xpm")), targets.end());
    bool toPng = false;
    // Looks at the conversion edges as well as the lists: none may lead to xpm, and at least the
    // one from xpm to png must exist.
    for (const auto& edge : ImageEngine::shared()->edges()) {
        EXPECT_NE(edge.to, FormatID("xpm"));
        toPng = toPng || (edge.from == FormatID("xpm") && edge.to == FormatID("png"));
    }
    EXPECT_TRUE(toPng);
}

// Through the built program (KEST_PROGRAM): the picture arrives whole, a cut copy fails
// with the message and leaves nothing behind.
TEST_F(ImageLoaderMends, TheProgramConvertsTheNewLayoutsAndRefusesCutOnes) {
    for (const char* program : {"tiffcp", "convert"}) KEST_REQUIRE_PROGRAM(program);
    const vips::VImage rgb = ramps(64, 40, 3);
    const fs::path contiguous = folder / "contiguous.tif";
    rgb.tiffsave(contiguous.c_str());
    const std::string tiled = KestTest::readText(made("tiles.tif", "convert " + KestTest::quoted(contiguous) +
                                                                       " -depth 16 -interlace plane -define "
                                                                       "tiff:tile-geometry=16x16 -compress LZW %s"));
    // Across 64 by 40 pixels red reaches 189 and green 195, so each fits its byte. The same
    // formula is repeated below for the expected picture, and the two must stay alike.
    const std::string bitmap =
        shortHeaderBitmap(64, 40, 24, {}, [](int x, int y) { return std::uint32_t(x * 3 << 16 | y * 5 << 8 | 77); });
    struct Case {
        std::string name, bytes;
        bool whole;
    };
    // The names bring in a leading dash, a space and letters beyond ASCII. The bitmap's rows are
    // 192 bytes without padding, so removing 7 bytes takes real pixels from the last row.
    const std::vector<Case> cases = {
        {"-다른 tiles.tif", tiled, true},
        {"short header.bmp", bitmap, true},
        {"cut tiles.tif", tiled.substr(0, tiled.size() / 2), false},
        {"cut header.bmp", bitmap.substr(0, bitmap.size() - 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An output folder for each case means the listing below counts only what this run
        // produced.
        const fs::path input = folder.write(c.name, c.bytes), out = folder / ("out-" + c.name);
        fs::create_directories(out);
        const auto result = KestTest::runProgram({"convert", input.string(), "--to", "png", "-o", out.string()});
        std::vector<fs::path> produced;
        for (const auto& entry : fs::directory_iterator(out)) produced.push_back(entry.path());
        if (!c.whole) {
            EXPECT_NE(result.exit, 0);
            // The message may come on either stream, so both are searched.
            EXPECT_NE((result.out + result.err).find(unreadable), std::string::npos) << result.out << result.err;
            EXPECT_TRUE(produced.empty());
            continue;
        }
        ASSERT_EQ(result.exit, 0) << result.out << result.err;
        ASSERT_EQ(produced.size(), 1u);
        const vips::VImage png = vips::VImage::new_from_file(produced[0].c_str());
        const vips::VImage expected =
            c.name.ends_with(".bmp")
                ? pictureOf(64, 40, [](int x, int y) { return std::uint32_t(x * 3 << 16 | y * 5 << 8 | 77); })
                : rgb;
        // Requiring exactly 0 also catches the -1 of a wrong shape. The tiled file holds 16-bit
        // samples, so matching the 8-bit ramps also shows they were brought back to 8 bits without
        // loss.
        EXPECT_EQ(largestDifference(png, expected), 0);
    }
}
