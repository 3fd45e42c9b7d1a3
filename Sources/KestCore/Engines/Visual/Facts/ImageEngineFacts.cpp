/*
 * Answers which conversions the two raster engines offer and at what cost, and encodes an unedited
 * picture to WebP straight from its original file. The edge and target tables are built on first
 * use and then shared for the life of the process. The direct road reads the picture's kind and
 * size from its first bytes, runs the encoder on the file itself and puts the result in place.
 * Wherever that road does not apply it gives nothing back, which leaves the work to the whole
 * conversion.
 */
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"

#include <sys/stat.h>
#include <unistd.h>

// What the engine list shows of the two raster engines, and the WebP
// engine's direct road, answered without the image layer they convert with.
namespace KestCore {

namespace {

// The size as the header declares it; encodeOriginal() checks it against its limits before any
// pixel is decoded.
struct Sniffed {
    std::int64_t width = 0, height = 0;
};

// A still JPEG (not CMYK), still PNG or still WebP with its declared size;
// nothing for anything else, or anything this short read cannot tell.
std::optional<Sniffed> sniffOwnEncoderInput(const fs::path& input, const FileIO::OpenedFile& file) {
    using namespace ImageBytes;
    const std::string ext = Paths::lowerExtension(input);
    if (VisualFormats::raw().count(FormatID(ext))) return std::nullopt; // sniffed by name first
    const int fd = file.fd();
    if (fd < 0) return std::nullopt;
    // Every header field below is looked for in these first 64 KiB. A JPEG whose frame header lies
    // further in, behind large metadata, gives nothing.
    const std::string b = FileIO::readAt(fd, 0, 65536);
    if (startsWith(b, "\xFF\xD8\xFF")) {
        // Walks the JPEG segments from just after SOI. The bound of 10 bytes covers the furthest
        // field read from a frame header, the component count at at + 9.
        for (std::size_t at = 2; at + 10 <= b.size();) {
            if (static_cast<unsigned char>(b[at]) != 0xFF) return std::nullopt;
            const unsigned marker = static_cast<unsigned char>(b[at + 1]);
            // A marker may be preceded by any number of 0xFF fill bytes.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic conditioning).
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (static_cast<unsigned char>(b[at + 9]) == 4) return std::nullopt; // CMYK
                // A frame header stores the height before the width.
                return Sniffed{be16(b, at + 7), be16(b, at + 5)};
            }
            // Scan data or the end of the image came before any frame header, so there is no size
            // to trust.
            if (marker == 0xDA || marker == 0xD9) return std::nullopt;
            // The length counts its own two bytes but not the marker: an APP0 of length 16 at
            // offset 2 leads on to offset 20. Even a length of 0 moves the walk forward by 2, so
            // it ends.
            at += 2 + std::size_t(be16(b, at + 2));
        }
        return std::nullopt;
    }
    if (startsWith(b, "\x89PNG\r\n\x1a\n") && startsWith(b, "IHDR", 12)) {
        // Reads through the descriptor rather than from the 64 KiB, because a large colour profile
        // can push later chunks beyond them. An animated PNG has its acTL before the first IDAT.
        auto read = [fd](std::uint64_t offset, std::size_t length) { return FileIO::readAt(fd, offset, length); };
        if (pngChunkBeforeImageData(read, "acTL")) return std::nullopt; // animated
        return Sniffed{be32(b, 16), be32(b, 20)};
    }
    // 30 bytes reach to the end of the last field read below, the three-byte height at 27.
    if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8) && b.size() >= 30) {
        auto byte = [&](std::size_t at) -> std::int64_t { return static_cast<unsigned char>(b[at]); };
        auto le24 = [&](std::size_t at) { return std::int64_t(le16(b, at)) | byte(at + 2) << 16; };
        // Lossy frames keep each side in 14 bits; the two bits above them are a scaling hint and
        // are masked off.
        if (startsWith(b, "VP8 ", 12)) return Sniffed{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
        if (startsWith(b, "VP8L", 12)) {
            // Lossless and extended headers store each side less one, so 1919 means 1920. Here
            // both sides are packed into 32 bits that follow the signature byte at 20.
            const std::uint32_t bits = le32(b, 21);
            return Sniffed{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        }
        // Bit 0x02 of the flags marks an animation, which falls through to nothing.
        if (startsWith(b, "VP8X", 12) && !(byte(20) & 0x02)) return Sniffed{le24(24) + 1, le24(27) + 1};
    }
    return std::nullopt;
}

// The readable formats that name a registry format: the image layer's
// catch-all "raw" is none, and no file is ever planned from it.
// Both engines' edges read it: made once.
const std::vector<FormatID>& plannableSources() {
    static const std::vector<FormatID> sources = [] {
        std::vector<FormatID> out;
        for (const FormatID& format : VisualFormats::readable())
            if (FormatRegistry::shared().canonical(format.raw)) out.push_back(format);
        return out;
    }();
    return sources;
}

} // namespace

const std::vector<ConversionEdge>& ImageEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        const std::set<FormatID> heavier{"ico", "icns", "tga", "psd", "exr"};
        // These formats get no edge to themselves.
        const std::set<FormatID> noSelf{"pdf", "ico", "icns"};
        // Each side's share of the cost is known per format, not per edge.
        struct Target {
            // Points into the static list of targets(), which outlives this table.
            const FormatID* id;
            int cost;
            bool self;
        };
        std::vector<Target> to;
        // Costs add up from both sides: a raw source to psd is 10 + 2 + 2 = 14, a plain one to
        // apng 10 + 3 = 13.
        for (const FormatID& id : targets())
            to.push_back({&id, 10 + (heavier.count(id) ? 2 : 0) + (id.raw == "apng" ? 3 : 0), !noSelf.count(id)});
        const auto& sources = plannableSources();
        out.reserve(sources.size() * to.size());
        for (const FormatID& from : sources) {
            const int fromCost = VisualFormats::raw().count(from) ? 2 : 0;
            for (const Target& target : to) {
                if (!target.self && from == *target.id) continue;
                ConversionEdge edge;
                edge.from = from;
                edge.to = *target.id;
                edge.cost = target.cost + fromCost;
                out.push_back(std::move(edge));
            }
        }
        return out;
    }();
    return edges;
}

const std::vector<FormatID>& ImageEngine::targets() {
    static const std::vector<FormatID> list = [] {
        std::vector<FormatID> out;
        for (const char* name : {"jpg", "png", "tiff", "bmp", "gif", "heic", "jp2", "ico", "icns", "pdf", "tga", "psd",
                                 "avif", "apng", "exr"}) {
            const std::string_view n(name);
            // pdf and apng are offered without asking; the others need a known type and a writer.
            // The answer is taken once, so a writer that turns up later is not seen until the next
            // start.
            if (n == "pdf" || n == "apng" || (VisualKit::utType(name) && VisualKit::canWrite(name)))
                out.emplace_back(name);
        }
        return out;
    }();
    return list;
}

const std::vector<ConversionEdge>& WebPImageEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        for (const FormatID& from : plannableSources()) {
            ConversionEdge edge;
            edge.from = from;
            edge.to = FormatID("webp");
            edge.cost = from.raw == "webp" ? 10 : 11;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return edges;
}

EngineStatus WebPImageEngine::encoderStatus() {
    if (VisualKit::tool({"cwebp"})) return EngineStatus::ready();
    return EngineStatus::missing("webp", "설치 필요: WebP 인코더(kestrand-webp 또는 cwebp)가 없어요.");
}

// Rounded rather than cut, since 0.29 × 100 is 28.999… in binary and would become 28. The clamp
// turns a quality of 0 into 1.
std::string WebPImageEngine::qualityText(double quality) {
    return std::to_string(std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100));
}

std::vector<std::string> WebPImageEngine::arguments(const fs::path& program, const fs::path& input,
                                                    const fs::path& output, double quality,
                                                    const ImageOptions& options) {
    // Our own encoder takes three plain arguments and has no switch for lossless, which is why
    // encodeOriginal() turns lossless requests away first.
    if (program.filename() == ownEncoder) return {input.string(), output.string(), qualityText(quality)};
    const std::string metadata = options.stripMetadata ? "none" : "icc";
    // -exact keeps the colours beneath fully transparent pixels, which cwebp otherwise changes to
    // compress better.
    if (options.losslessWebP)
        return {"-quiet", "-lossless", "-exact", "-metadata", metadata, input.string(), "-o", output.string()};
    return {"-quiet", "-q", qualityText(quality), "-metadata", metadata, input.string(), "-o", output.string()};
}

// True when the original file can be encoded as it stands. Full turns such as 360 or -720 count as
// no rotation; a byte limit rules it out, since one pass at a fixed quality cannot aim for a size.
bool WebPImageEngine::untouched(const ImageOptions& options) {
    return options.resize == ResizeMode::none && options.rotate % 360 == 0 && !options.flipH && !options.flipV &&
           !options.grayscale && !options.trimTransparent && !options.removeBackground && options.keepColorProfile &&
           !options.maxBytes && !options.minBytes;
}

bool WebPImageEngine::placeEncoded(const fs::path& written, const fs::path& result) {
    // The encoder writes a whole file or none and says which by its exit
    // status; a name that is no plain file with bytes in it is no result.
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused even when it points to a good
    // file.
    if (::lstat(written.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1) return false;
    // A second name on the same volume; the attempt stays where it was written, for the record.
    if (::link(written.c_str(), result.c_str()) == 0) {
        ::chmod(result.c_str(), 0644);
        // Both names share one inode, so the mode set here also applies to the file in the work
        // folder.
        return true;
    }
    // Linking fails across volumes, on file systems without hard links and when the name is taken;
    // the bytes are then copied instead.
    auto read = FileIO::read(written);
    if (read.status != FileIO::ReadStatus::ok || read.bytes.empty()) return false;
    FileIO::writeAtomically(result, read.bytes, 0644, 0755, FileIO::Durability::whenPlaced);
    return true;
}

std::optional<std::vector<fs::path>>
WebPImageEngine::encodeOriginal(ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
    const std::optional<fs::path> program = VisualKit::tool({"cwebp"});
    if (!program || program->filename() != ownEncoder) return std::nullopt;
    const ImageOptions options = request.options.image.value_or(ImageOptions{});
    if (!untouched(options) || options.losslessWebP) return std::nullopt;
    // Stands outside the try block, so a refusal here reaches the caller and is not taken as a
    // reason to try the other road.
    VisualKit::guardFiles(request.input, request.output);
    // Kept in the request, so that whoever handles it next can use the file already opened.
    if (!request.opened) request.opened = std::make_shared<const FileIO::OpenedFile>(request.input);
    const std::optional<Sniffed> sniffed = sniffOwnEncoderInput(request.input, *request.opened);
    if (!sniffed || sniffed->width < 1 || sniffed->height < 1 || sniffed->width > maxSide || sniffed->height > maxSide)
        return std::nullopt;
    try {
        VisualKit::ensureFolder(request.work);
        const fs::path output = request.work / "webp-1.webp";
        if (progress) progress(0.1);
        // The quality goes from percent to a fraction and back: 80 becomes 0.8, then the text
        // "80". The input is made absolute so that it does not depend on the folder the program
        // runs in.
        VisualKit::run(*program,
                       arguments(*program, fs::absolute(request.input), output,
                                 ImageRules::quality(options.quality) / 100.0, options),
                       cancel, request.work, false, std::nullopt, encoderTimeout, {{ProcessSafety::parentEntry()}},
                       std::string("WebP 인코더"));
        if (!placeEncoded(output, request.output)) return std::nullopt;
        if (progress) progress(1.0);
        return std::vector<fs::path>{request.output};
    } catch (const VisualError&) {
        return std::nullopt; // the whole conversion tells what went wrong
    } catch (const std::bad_alloc&) {
        throw VisualError(VisualKit::noMemoryText);
    }
}

} // namespace KestCore
