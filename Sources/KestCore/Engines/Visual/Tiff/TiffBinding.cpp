/*
 * Binds the pages of several TIFF files into one, reading their samples straight through libtiff a
 * row at a time instead of decoding whole pages. bindHere first surveys every input: kindOf judges
 * each page taken, and a single unsuitable page makes the whole job return nothing before the
 * output file is started. Only then does write hand TiffPages::write a callback that reopens the
 * scans in turn and gives each page a PageRows, which pulls rows while the strips are being
 * written. Callback and PageRows share one TIFF handle and its current directory, so a page's rows
 * must be read before the next page is asked for.
 */
#include "KestCore/Engines/Visual/Modules/TiffModule.hpp"

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Engines/Visual/Tiff/TiffPages.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <system_error>
#include <tiffio.h>

namespace KestCore {

namespace {

namespace fs = std::filesystem;

// As the image module's batch takes frames: at most this many pages a file.
constexpr int pageCap = 1000;

// Non-zero tells libtiff the message has been dealt with, so its global handler stays silent;
// failures are noticed through return values instead.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

// Null when libtiff cannot open the file; callers must test for it.
Tiff open(const fs::path& file) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    // Read, not mapped: a mapped scan's pages stay resident as they are read,
    // which tripled the binding's peak.
    Tiff tiff(TIFFOpenExt(file.c_str(), "rm", options));
    // The options matter only during the open call, so they are freed whether or not it succeeded.
    TIFFOpenOptionsFree(options);
    return tiff;
}

// A page this road reads itself, and how its samples become 8-bit RGB(A).
struct Kind {
    // In pixels.
    std::uint32_t width = 0, height = 0;
    // Bits of one sample; colours is 1 for grey or 3 for RGB, and samples is one more than that
    // when there is alpha.
    std::uint16_t bits = 8, colours = 3, samples = 3;
    // invert means that zero stands for white.
    bool alpha = false, invert = false, tiled = false;
    // Filled only for a tiled page, and then never zero.
    std::uint32_t tileWidth = 0, tileHeight = 0;
};

// The current directory's page, or nothing when it is one for the image
// module: what that module would turn, recolour or read another way.
std::optional<Kind> kindOf(TIFF* tiff) {
    Kind k;
    std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, compression = 0,
                  orientation = ORIENTATION_TOPLEFT;
    // These three tags have no default to fall back on, so a page lacking one is refused.
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &k.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &k.height) ||
        !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;
    // Absent tags get the TIFF defaults here, such as one bit and one sample, so the initial
    // values in Kind do not stand in for them.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &k.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &k.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    std::uint32_t profileBytes = 0;
    void* profile = nullptr;
    // Samples are copied without any colour conversion, which would be wrong for a page with a
    // profile of its own.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile)) return std::nullopt;
    if (orientation != ORIENTATION_TOPLEFT || format != SAMPLEFORMAT_UINT) return std::nullopt;
    if (!ImageLayer::withinPixelLimit(k.width, k.height)) return std::nullopt;
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: break;
    // The fax codings describe black and white pixels only.
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        if (k.bits != 1) return std::nullopt;
        break;
    default: return std::nullopt;
    }
    // A known compression may still be left out of the libtiff in use.
    if (!TIFFIsCODECConfigured(compression)) return std::nullopt;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
        k.colours = 1;
        k.invert = photometric == PHOTOMETRIC_MINISWHITE;
    } else if (photometric == PHOTOMETRIC_RGB) {
        k.colours = 3;
    } else {
        return std::nullopt;
    }
    // Grey has 1 or 2 samples, RGB 3 or 4; anything more is not alpha alone.
    if (k.samples != k.colours && k.samples != k.colours + 1) return std::nullopt;
    k.alpha = k.samples == k.colours + 1;
    std::uint16_t extras = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &extra);
    // The declared extras must match the samples left over; this also guarantees that extra[0]
    // exists when it is read below.
    if (extras != k.samples - k.colours) return std::nullopt;
    // Only straight alpha can be passed on as it is. Refusing alpha on white-is-zero pages means
    // convert never meets the two together.
    if (k.alpha && (extra[0] != EXTRASAMPLE_UNASSALPHA || k.invert)) return std::nullopt;
    // convert unpacks single bits as one bit a pixel, so a 1-bit page may have no second sample;
    // otherwise only 8 and 16 bits are understood.
    if (k.bits == 1 ? k.samples != 1 : k.bits != 8 && k.bits != 16) return std::nullopt;
    // With one sample a pixel, separate planes and interleaved samples are laid out alike, so such
    // a page is still taken.
    if (planar != PLANARCONFIG_CONTIG && k.samples > 1) return std::nullopt;
    k.tiled = TIFFIsTiled(tiff);
    // A tile width divisible by 8 makes each tile start on a whole byte even at 1 bit a pixel,
    // which the byte copies in PageRows::row depend on: x = 16 lands on byte 2.
    if (k.tiled && (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &k.tileWidth) ||
                    !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &k.tileHeight) || k.tileWidth == 0 || k.tileHeight == 0 ||
                    k.tileWidth % 8 != 0))
        return std::nullopt;
    return k;
}

// The pages of one file this road reads itself, or nothing.
std::optional<int> pageCount(const fs::path& file) {
    // With an error code, a file whose size cannot be read gives nothing rather than an exception.
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error || bytes > std::uintmax_t(VisualKit::maxInputBytes)) return std::nullopt;
    const Tiff tiff = open(file);
    if (!tiff) return std::nullopt;
    int pages = 0;
    // Opening has already read the first directory, so it is judged before moving on. Pages past
    // the cap are neither judged nor bound: of 1200 pages the first 1000 are taken.
    do {
        if (!kindOf(tiff.get())) return std::nullopt;
        ++pages;
    } while (pages < pageCap && TIFFReadDirectory(tiff.get()));
    return pages;
}

// One page read from its file a row at a time, in order: strips a line at a
// time, tiles a row of tiles at a time.
class PageRows {
public:
    PageRows(std::shared_ptr<TIFF> tiff, const Kind& kind) : tiff_(std::move(tiff)), k_(kind) {
        // Rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes, 10 pixels of
        // 8-bit RGB need 30.
        rowBytes_ = (std::size_t(k_.width) * k_.bits * k_.samples + 7) / 8;
        if (k_.tiled) {
            // The band holds one row of tiles put together as full page rows, without the padding
            // beyond the right edge.
            band_.resize(rowBytes_ * k_.tileHeight);
            tile_.resize(static_cast<std::size_t>(TIFFTileSize64(tiff_.get())));
        } else {
            // libtiff fills a whole scanline by its own reckoning, so the buffer must never be
            // smaller than that.
            line_.resize(std::max<std::size_t>(rowBytes_, static_cast<std::size_t>(TIFFScanlineSize64(tiff_.get()))));
        }
    }

    // Writes count rows of 3 or 4 bytes a pixel; `into` must have room for them all, and y + count
    // must not pass the page's height. Rising y keeps this cheap: scanlines decode onwards, and a
    // band of tiles serves all its rows.
    void rows(std::uint32_t y, std::uint32_t count, std::uint8_t* into) {
        const std::size_t out = std::size_t(k_.width) * (k_.alpha ? 4 : 3);
        for (std::uint32_t r = 0; r < count; ++r) convert(row(y + r), into + out * r);
    }

private:
    // The pointer is into line_ or band_ and holds good only until the next call.
    const std::uint8_t* row(std::uint32_t y) {
        if (!k_.tiled) {
            if (TIFFReadScanline(tiff_.get(), line_.data(), y, 0) < 0) unreadable();
            return line_.data();
        }
        // The first row of the tiles holding y: with tiles 256 high, y = 300 gives 256, and the
        // row returned is number 44 of the band.
        const std::uint32_t top = y / k_.tileHeight * k_.tileHeight;
        if (top != bandTop_) {
            const std::size_t tileRow = static_cast<std::size_t>(TIFFTileRowSize64(tiff_.get()));
            // The last band may be cut short by the page: height 600 and top 512 leave 88 rows.
            const std::uint32_t rows = std::min(k_.tileHeight, k_.height - top);
            for (std::uint32_t x = 0; x < k_.width; x += k_.tileWidth) {
                if (TIFFReadTile(tiff_.get(), tile_.data(), x, top, 0, 0) < 0) unreadable();
                const std::size_t at = std::size_t(x) * k_.bits * k_.samples / 8;
                // The last tile may reach past the right edge. For 8-bit RGB 600 wide with tiles
                // of 256, the tile at x = 512 starts at byte 1536 of 1800, so 264 of its 768 bytes
                // are copied.
                const std::size_t take = std::min(tileRow, rowBytes_ - at);
                for (std::uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band_.data() + rowBytes_ * r + at, tile_.data() + tileRow * r, take);
            }
            bandTop_ = top;
        }
        return band_.data() + rowBytes_ * (y - top);
    }

    [[noreturn]] static void unreadable() { throw VisualError(VisualBatchKit::unreadableImageText); }

    // As the image module's sRGB step takes them: grey repeated in each
    // colour, white-is-zero turned round (alpha never), 16 bits to their top 8.
    void convert(const std::uint8_t* in, std::uint8_t* out) const {
        const std::uint32_t w = k_.width;
        if (k_.bits == 1) {
            for (std::uint32_t x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                const bool set = (in[x >> 3] >> (7 - (x & 7))) & 1;
                // A set bit is white, or black when the page is white-is-zero.
                const std::uint8_t v = set != k_.invert ? 255 : 0;
                out[0] = out[1] = out[2] = v;
                out += 3;
            }
            return;
        }
        // Already in the output's layout, with or without alpha.
        if (k_.bits == 8 && k_.colours == 3) {
            std::memcpy(out, in, std::size_t(w) * k_.samples);
            return;
        }
        // Takes a sample without inverting it: the 16-bit RGB colours, and alpha at either depth.
        const auto sample = [&](std::uint32_t i) -> std::uint8_t {
            if (k_.bits == 8) return in[i];
            std::uint16_t v;
            // Copied out rather than read through a cast pointer, which would break alignment and
            // aliasing rules. libtiff has already put the value in the machine's byte order, so
            // the shift keeps the high byte: 0xABCD becomes 0xAB.
            std::memcpy(&v, in + 2 * std::size_t(i), 2);
            return static_cast<std::uint8_t>(v >> 8);
        };
        const auto colour = [&](std::uint32_t i) -> std::uint8_t {
            if (k_.bits == 8) return k_.invert ? std::uint8_t(255 - in[i]) : in[i];
            std::uint16_t v;
            std::memcpy(&v, in + 2 * std::size_t(i), 2);
            // Turned round at full depth before the cut: 0x1234 becomes 0xEDCB, then 0xED.
            if (k_.invert) v = std::uint16_t(65535 - v);
            return static_cast<std::uint8_t>(v >> 8);
        };
        for (std::uint32_t x = 0; x < w; ++x) {
            // Index in samples, not bytes: for grey with alpha, pixel 5 has its grey at 10 and its
            // alpha at 11.
            const std::uint32_t at = x * k_.samples;
            if (k_.colours == 1) {
                out[0] = out[1] = out[2] = colour(at);
            } else {
                out[0] = sample(at);
                out[1] = sample(at + 1);
                out[2] = sample(at + 2);
            }
            out += 3;
            if (k_.alpha) *out++ = sample(at + k_.colours);
        }
    }

    // Shared with the callback in write, so the file stays open as long as these rows can be asked
    // for.
    std::shared_ptr<TIFF> tiff_;
    Kind k_;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> line_, band_, tile_;
    // The largest value means no band is loaded yet; no row's top can equal it.
    std::uint32_t bandTop_ = std::numeric_limits<std::uint32_t>::max();
};

// Nothing the image module's pipeline would do to a page: no turn, size,
// trim, grey or background. The resolution is the writer's; quality, profile
// and metadata choices mean nothing to these pages.
bool plain(const PresetOptions& options) {
    // Choices without effect here are set to neutral values; whatever else the comparison covers
    // must then be at its default.
    ImageOptions asked = options.image.value_or(ImageOptions{});
    asked.quality.reset();
    asked.dpi.reset();
    asked.stripMetadata = false;
    asked.keepColorProfile = ImageOptions{}.keepColorProfile;
    return asked == ImageOptions{};
}

// An empty action is allowed and reports nothing.
void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// Every page in order, each scan opened when its first page is asked for.
void write(const std::vector<fs::path>& inputs, const std::vector<std::pair<int, int>>& pages,
           const std::vector<int>& counts, std::optional<double> dpi, const fs::path& output,
           const ProgressAction& progress, CancelToken& cancel) {
    const int count = int(inputs.size());
    int current = -1;
    std::shared_ptr<TIFF> tiff;
    TiffPages::write(
        int(pages.size()),
        [&](int k) {
            const auto [position, index] = pages[std::size_t(k)];
            if (position != current) {
                // TiffPages::write drops each Page before asking for the next, so no PageRows
                // holds the old handle and this closes the previous scan before another is opened.
                tiff.reset();
                tiff = std::shared_ptr<TIFF>(open(inputs[std::size_t(position)]).release(), Closer{});
                if (!tiff) throw VisualError(VisualBatchKit::unreadableImageText);
                current = position;
            }
            // Moves the shared handle to this page; the PageRows made below reads from whichever
            // directory is current.
            if (!TIFFSetDirectory(tiff.get(), tdir_t(index))) throw VisualError(VisualBatchKit::unreadableImageText);
            const std::optional<Kind> kind = kindOf(tiff.get());
            // The file changed under us since it was looked at.
            if (!kind) throw VisualError(VisualBatchKit::unreadableImageText);
            auto rows = std::make_shared<PageRows>(tiff, *kind);
            TiffPages::Page page;
            page.width = kind->width;
            page.height = kind->height;
            page.samples = kind->alpha ? 4 : 3;
            page.rows = [rows](std::uint32_t y, std::uint32_t n, std::uint8_t* into) { rows->rows(y, n, into); };
            // Told once a file, as its last page is handed over: the second of 4 files gives 2 / 4
            // * 0.8 = 0.4. The last fifth waits until the output is saved.
            if (index == counts[std::size_t(position)] - 1) report(progress, (position + 1.0) / count * 0.8);
            return page;
        },
        dpi, output, cancel);
}

// Nothing means the job is not for this road; a job that is taken but fails throws.
ModuleRoad::Made bindHere(const std::vector<fs::path>& given, const fs::path& output, const PresetOptions& options,
                          const ProgressAction& progress, CancelToken& cancel) {
    if (given.empty() || !plain(options)) return std::nullopt;
    VisualKit::ensureFolder(fs::absolute(output).parent_path());
    const std::vector<fs::path> inputs = VisualBatchKit::sorted(given, options.merge.value_or(MergeOptions{}).sort);
    std::vector<std::pair<int, int>> pages; // input, page
    std::vector<int> counts;
    for (std::size_t position = 0; position < inputs.size(); ++position) {
        cancel.check();
        // Writing over an input is an error in itself, not a reason to decline.
        if (FileIdentity::sameFile(inputs[position], output)) throw VisualError(VisualBatchKit::overwriteText);
        const std::optional<int> n = pageCount(inputs[position]);
        if (!n) return std::nullopt;
        // Files of 2 pages and 1 page give (0,0), (0,1), (1,0).
        for (int i = 0; i < *n; ++i) pages.emplace_back(int(position), i);
        counts.push_back(*n);
    }

    std::optional<double> dpi;
    if (options.image && options.image->dpi) dpi = double(*options.image->dpi);
    try {
        write(inputs, pages, counts, dpi, output, progress, cancel);
    } catch (const std::bad_alloc&) {
        throw VisualError(VisualKit::noMemoryText);
    }
    report(progress, 1);
    return std::vector<fs::path>{output};
}

} // namespace

ModuleRoad::Made TiffModule::bind(const std::vector<fs::path>& inputs, const fs::path& output,
                                  const PresetOptions& options, const ProgressAction& progress, CancelToken& cancel) {
    return bindHere(inputs, output, options, progress, cancel);
}

} // namespace KestCore

// Returns 1 with *made filled, or 0 with it untouched when bindHere declines. Failures leave as
// C++ exceptions, so the caller must be C++ built with the same types despite the C name. The
// pointers are used unchecked and must not be null.
extern "C" __attribute__((visibility("default"))) int
kestrand_tiff_bind(const std::vector<std::filesystem::path>* inputs, const std::filesystem::path* output,
                   const KestCore::PresetOptions* options, const KestCore::ProgressAction* progress,
                   KestCore::CancelToken* cancel, std::vector<std::filesystem::path>* made) {
    KestCore::ModuleRoad::Made done = KestCore::bindHere(*inputs, *output, *options, *progress, *cancel);
    if (!done) return 0;
    *made = std::move(*done);
    return 1;
}
