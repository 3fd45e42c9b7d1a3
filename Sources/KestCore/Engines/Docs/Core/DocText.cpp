/*
 * Sniffs image types and sizes from raw bytes, builds data URIs, and tidies runs of text. The
 * image checks read fixed header positions and decode no picture; dataURI joins the type found by
 * mime with the Base64 form of the bytes. The functions keep no state between calls, so they can
 * be called in any order.
 */
#include "KestCore/Engines/Docs/Core/DocText.hpp"

#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <ctime>

namespace KestCore::DocText {

std::string imageExt(const std::string& bytes, std::string_view fallback) {
    using ImageBytes::startsWith;
    if (startsWith(bytes, "\x89PNG")) return "png";
    if (startsWith(bytes, "\xFF\xD8")) return "jpg";
    if (startsWith(bytes, "GIF")) return "gif";
    if (startsWith(bytes, "BM")) return "bmp";
    // RIFF is a container that WAV and AVI files use too, so the word at offset 8 has to settle
    // it.
    if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return "webp";
    // The length is given because a plain literal would end at its zero byte.
    if (startsWith(bytes, std::string_view("II\x2A\0", 4)) || startsWith(bytes, std::string_view("MM\0\x2A", 4)))
        return "tiff";
    // SVG has no fixed signature, so its opening tag is looked for in the first 256 bytes; one
    // that starts later gives the fallback.
    const std::string_view head = std::string_view(bytes).substr(0, 256);
    if (Unicode::isValidUTF8(head) && head.find("<svg") != std::string_view::npos) return "svg";
    return std::string(fallback);
}

std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(const std::string& bytes) {
    using namespace ImageBytes;
    // Every read below stays under n, so the bytes past the first MiB are
    // never looked at.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1 << 20);
    if (n >= 25 && startsWith(bytes, "\x89PNG"))
        return std::pair<std::int64_t, std::int64_t>{be32(bytes, 16), be32(bytes, 20)};
    if (n >= 11 && startsWith(bytes, "GIF"))
        return std::pair<std::int64_t, std::int64_t>{le16(bytes, 6), le16(bytes, 8)};
    if (n >= 12 && startsWith(bytes, "\xFF\xD8")) {
        const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        std::size_t p = 2;
        // The bound covers the furthest read, the second width byte at p + 8.
        while (p + 9 < n) {
            // Not at a marker: move on byte by byte until the next 0xFF.
            if (at(p) != 0xFF) {
                ++p;
                continue;
            }
            const unsigned marker = at(p + 1);
            // Frame headers are C0 to CF except C4, C8 and CC, which mean other things. Height is
            // stored before width, at 5 and 7 bytes past the marker, so the two are swapped here.
            if ((marker & 0xF0) == 0xC0 && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return std::pair<std::int64_t, std::int64_t>{be16(bytes, p + 7), be16(bytes, p + 5)};
            // Fill bytes are taken for markers with a length too; the step is
            // at least 2, so the walk always ends.
            p += 2 + be16(bytes, p + 2);
        }
    }
    return std::nullopt;
}

std::string dataURI(std::string_view bytes, std::string_view ext) {
    return "data:" + mime(ext) + ";base64," + Base64::encode(bytes);
}

std::string mime(std::string_view ext) {
    struct Entry {
        std::string_view ext, type;
    };
    static constexpr std::array<Entry, 19> table{{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"css", "text/css"},
        {"xhtml", "application/xhtml+xml"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
    }};
    // The table holds lower-case names only.
    const std::string lower = Unicode::lowercase(ext);
    for (const auto& entry : table)
        if (entry.ext == lower) return std::string(entry.type);
    return "application/octet-stream";
}

std::vector<DocInline> normalize(const std::vector<DocInline>& runs) {
    std::vector<DocInline> result;
    for (const auto& run : runs) {
        // Dropped before the comparison, so an empty run cannot keep two equal neighbours apart:
        // bold "a", an empty run and bold "b" become one bold "ab".
        if (run.text.empty()) continue;
        if (!result.empty()) {
            auto& last = result.back();
            if (last.bold == run.bold && last.italic == run.italic && last.code == run.code && last.link == run.link) {
                last.text += run.text;
                continue;
            }
        }
        result.push_back(run);
    }
    return result;
}

std::string plain(const std::vector<DocInline>& runs) {
    std::string text;
    for (const auto& run : runs) text += run.text;
    return text;
}

std::string collapse(std::string_view text) { return Unicode::collapseWhitespace(text); }

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // Fills a local struct, unlike gmtime, whose shared buffer another thread could overwrite.
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

} // namespace KestCore::DocText
