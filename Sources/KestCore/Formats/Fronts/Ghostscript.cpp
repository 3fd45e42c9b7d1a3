/*
 * Builds command-line arguments and a PostScript definition file for Ghostscript as plain strings,
 * and looks on disk for an sRGB profile. A profile path goes two ways: definition escapes it and
 * puts it into a layout's slot, while permitRead passes it on unescaped as an argument. The
 * functions share no changing state, so they can be called in any order.
 */
#include "KestCore/Formats/Fronts/Ghostscript.hpp"

#include "KestCore/Platform/Text/NaturalOrder.hpp"

#include <algorithm>

namespace KestCore {

namespace Ghostscript {

std::vector<std::string> head() { return {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"}; }

std::string outputName(const fs::path& path) {
    std::string out;
    for (char c : fs::absolute(path).string()) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string outputName(const fs::path& folder, std::string_view pattern) {
    // Joining with "" ends the folder in a separator, so "/tmp/out" and "page-%04d.eps" give
    // "/tmp/out/page-%04d.eps". Only the folder has its "%" doubled.
    return outputName(folder / "") + std::string(pattern);
}

// Backslashes are doubled in a pass of their own, before the parentheses; otherwise the ones added
// there would be doubled too. The text a(b\c becomes a\(b\\c.
std::string postscriptString(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    std::string out;
    for (char c : doubled) {
        if (c == '(' || c == ')') out += '\\';
        out += c;
    }
    return out;
}

namespace {

std::optional<fs::path> firstFile(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        // With the error code, an unreadable candidate counts as missing instead of throwing.
        if (!fs::is_regular_file(candidate, error)) continue;
        fs::path real = fs::canonical(candidate, error);
        if (!error) return real;
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> findSRGB(const fs::path& program, const std::vector<fs::path>& fallbacks) {
    std::error_code error;
    fs::path real = fs::canonical(program, error);
    if (error) real = program;
    // The link is resolved first, then two levels go: /usr/bin/gs gives /usr/share/ghostscript.
    const fs::path share = real.parent_path().parent_path() / "share" / "ghostscript";
    std::vector<fs::path> candidates{share / "iccprofiles" / "srgb.icc", share / "iccprofiles" / "default_rgb.icc"};
    // Distributions keep the profiles under the version's own folder.
    std::vector<std::string> versions;
    for (fs::directory_iterator it(share, error), end; !error && it != end; it.increment(error))
        if (fs::is_directory(it->path() / "iccprofiles")) versions.push_back(it->path().filename().string());
    // Directory iteration has no set order, and firstFile takes the first hit, so the order here
    // decides which version wins.
    std::sort(versions.begin(), versions.end(),
              [](const std::string& a, const std::string& b) { return NaturalOrder::compare(a, b) > 0; });
    for (const std::string& version : versions) {
        candidates.push_back(share / version / "iccprofiles" / "srgb.icc");
        candidates.push_back(share / version / "iccprofiles" / "default_rgb.icc");
    }
    for (const fs::path& fallback : fallbacks) candidates.push_back(fallback);
    return firstFile(candidates);
}

std::optional<fs::path> findSRGB(const fs::path& program) {
    return findSRGB(program,
                    {"/usr/share/color/icc/ghostscript/srgb.icc", "/usr/share/color/icc/ghostscript/default_rgb.icc"});
}

const DefinitionLayout pdfaOutputIntent{{
    "%!",
    "/ICCProfile ({profile}) def",
    "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark",
    "[{icc_PDFA} << /N 3 >> /PUT pdfmark",
    "[{icc_PDFA} ICCProfile (r) file /PUT pdfmark",
    "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark",
    "[{OutputIntent_PDFA} << /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA} "
    "/OutputConditionIdentifier (sRGB) >> /PUT pdfmark",
    "[{Catalog} << /OutputIntents [ {OutputIntent_PDFA} ] >> /PUT pdfmark",
}};

std::string definition(const DefinitionLayout& layout, const fs::path& profile) {
    static constexpr std::string_view slot = "{profile}";
    const std::string escaped = postscriptString(profile.string());
    std::string out;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        if (i) out += '\n';
        std::string line(layout.lines[i]);
        // Replaces the first slot of a line only, and does not search the inserted path again.
        if (auto at = line.find(slot); at != std::string::npos) line.replace(at, slot.size(), escaped);
        out += line;
    }
    return out;
}

std::string permitRead(const fs::path& profile) { return "--permit-file-read=" + profile.string(); }

} // namespace Ghostscript

} // namespace KestCore
