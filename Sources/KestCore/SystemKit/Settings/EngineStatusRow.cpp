/*
 * Turns an engine snapshot into display rows in two passes. The first merges engines that share a
 * package into one row, using a key-to-index map; the second sorts row indexes by availability and
 * normalised name, then moves the rows out in that order. Package titles come from a fixed table,
 * with the snapshot's names and the engine id as fallbacks.
 */
#include "KestCore/SystemKit/Settings/EngineStatusRow.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace KestCore {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> packageTitles{{
    {"ffmpeg", "FFmpeg (영상·오디오)"},
    {"ollama", "Ollama (번역)"},
    {"whisper", "Whisper (자막 만들기)"},
    {"whisper-model", "Whisper 음성 인식 모델"},
    {"upscayl", "Real-ESRGAN (AI 업스케일)"},
    {"exiftool", "ExifTool (메타데이터)"},
    {"tesseract", "Tesseract (OCR)"},
    {"libreoffice", "LibreOffice (문서·표·발표)"},
    {"calibre", "Calibre (전자책)"},
    {"pandoc", "Pandoc (문서 마크업)"},
    {"ghostscript", "Ghostscript (PDF/A·벡터)"},
    {"gdal", "GDAL (지도)"},
    {"libredwg", "LibreDWG (DWG)"},
    {"assimp", "Assimp (3D)"},
    {"rhwp", "rhwp (한글)"},
    {"webp", "WebP"},
}};

// Code-point order of UTF-8 text is its byte order.
bool codePointLess(const std::string& a, const std::string& b) {
    // Compared as unsigned because plain char may be signed, which would put Korean text before
    // ASCII.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

} // namespace

std::optional<std::string_view> EngineStatusRow::packageTitle(std::string_view package) {
    for (const auto& [id, title] : packageTitles)
        if (id == package) return title;
    return std::nullopt;
}

std::vector<EngineStatusRow> EngineStatusRow::rows(const EngineSnapshot& snapshot) {
    std::vector<EngineStatusRow> rows;
    std::map<std::string, std::size_t> byKey;
    for (const auto& [engineID, status] : snapshot.conversion) { // std::map: id order
        const std::string key = status.package.value_or(engineID);
        if (auto found = byKey.find(key); found != byKey.end()) {
            auto& row = rows[found->second];
            // One missing engine makes the whole row missing. The first reason found is kept: if
            // engine a is available and b and c are not, the row shows b's reason, or c's when b
            // has none.
            if (!status.available) {
                row.available = false;
                if (!row.reason) row.reason = status.reason;
            }
            continue;
        }
        EngineStatusRow row;
        row.id = key;
        std::optional<std::string_view> title;
        if (status.package) title = packageTitle(*status.package);
        // Without a table title, the row is named after the first engine in id order that uses its
        // key.
        if (title) row.name = std::string(*title);
        else if (auto named = snapshot.names.find(engineID); named != snapshot.names.end()) row.name = named->second;
        else row.name = engineID;
        row.available = status.available;
        if (!status.available) row.reason = status.reason;
        byKey.emplace(key, rows.size());
        rows.push_back(std::move(row));
    }
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(rows.size());
    // Sort keys are in NFC so that composed and decomposed Hangul compare equal; the displayed
    // name is left as it was.
    for (std::size_t i = 0; i < rows.size(); ++i) order.emplace_back(Unicode::nfc(rows[i].name), i);
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (rows[a.second].available != rows[b.second].available) return !rows[a.second].available;
        return codePointLess(a.first, b.first);
    });
    std::vector<EngineStatusRow> sorted;
    sorted.reserve(rows.size());
    // The comparator reads rows, so they can be moved out only once sorting is done; each index
    // occurs once.
    for (const auto& [name, index] : order) sorted.push_back(std::move(rows[index]));
    return sorted;
}

} // namespace KestCore
