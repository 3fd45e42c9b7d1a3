/*
 * Unpacks an archive into member names and bytes held in memory, then answers lookups, pattern
 * searches and link resolution from them. The constructor passes a memory sink to the static read,
 * which sets the limits and turns archive errors into messages for the user. normalize is the one
 * rule for paths: members are stored through it, and data and resolve apply it again, so different
 * spellings of a path meet at one key. Views returned by data point into the reader's own map and
 * must not outlive it.
 */
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/ZipPackage.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/PercentCoding.hpp"
#include "KestCore/Platform/Text/Regex.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <new>

namespace KestCore {

namespace {

constexpr const char* bombMessage = "압축 해제 크기가 비정상적으로 커요 (압축 폭탄 의심).";

std::string messageFor(ArchiveReader::Reason reason) {
    using R = ArchiveReader::Reason;
    switch (reason) {
    case R::noReader: return "압축 읽기 실패";
    case R::cannotOpen: return "ZIP 형식 문서를 열 수 없어요.";
    case R::badHeader:
    case R::noName: return "문서 내부 항목을 읽지 못했어요.";
    case R::tooManyEntries: return "항목이 너무 많은 문서예요.";
    case R::badData: return "문서 내부 데이터가 손상됐어요.";
    case R::tooLarge: return bombMessage;
    }
    return "문서 내부 항목을 읽지 못했어요.";
}

// Empty pieces are skipped, so "/a//b/" gives "a" and "b". The views point into the text behind
// `path`, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string_view>& parts) {
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    return out;
}

// A search that fails counts as no match, the same as one that finds nothing.
bool finds(const Regex& regex, std::string_view text) {
    auto matches = regex.findAll(text);
    return matches && !matches->empty();
}

} // namespace

DocZipReader::DocZipReader(const std::filesystem::path& file, const CancelToken* cancel, std::int64_t maxTotal) {
    ArchiveReader::MemorySink sink([](std::string_view name) { return normalize(name); });
    read(file, cancel, maxTotal, sink);
    names_ = sink.names();
    members_ = std::move(sink.members());
}

void DocZipReader::read(const std::filesystem::path& file, const CancelToken* cancel, std::int64_t maxTotal,
                        ArchiveReader::Sink& sink) {
    ArchiveReader::Options options;
    options.cancel = cancel;
    options.limits.entries = 200000;
    // 512 MiB for one member. The total below is clamped before its cast, since a negative value
    // made unsigned would become a huge limit.
    options.limits.memberBytes = 512ull << 20;
    // A total of 0 or less lets only empty members through.
    options.limits.totalBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(maxTotal, 0));
    options.limits.ratioFrom = 256ull << 20;
    options.limits.ratio = 200;
    // Only archive errors and exhausted memory are translated; a cancellation passes through
    // unchanged.
    try {
        ArchiveReader::read(file, options, sink);
    } catch (const ArchiveReader::Error& error) {
        throw DocError(messageFor(error.reason()));
    } catch (const std::bad_alloc&) {
        // Within the limits but past what this machine can hold.
        throw DocError(bombMessage);
    }
}

std::optional<std::string_view> DocZipReader::data(std::string_view name) const {
    auto found = members_.find(normalize(name));
    if (found == members_.end()) return std::nullopt;
    return std::string_view(found->second);
}

std::vector<std::string> DocZipReader::matching(std::string_view pattern) const {
    std::vector<std::string> kept;
    auto regex = Regex::compile(pattern);
    if (!regex) return kept;
    for (const auto& name : names_)
        if (finds(*regex, name)) kept.push_back(name);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const std::string& a, const std::string& b) { return NaturalOrder::less(a, b); });
    return kept;
}

// The writer's rule, so a name written is the name read back.
std::string DocZipReader::normalize(std::string_view path) { return ZipPackage::normalizeMemberPath(path); }

std::string DocZipReader::lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DocZipReader::lowerExtension(std::string_view path) {
    const std::string name = lastComponent(path);
    // Searching the last segment alone keeps a dotted folder out of it: "a.b/c" has no extension,
    // while "_rels/.rels" gives "rels".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : Unicode::lowercase(name.substr(dot + 1));
}

// Target "../media/a%20b.png#x" in base "ppt/slides/slide1.xml" is decoded, loses "#x", is put
// behind the base's folder "ppt/slides" and normalises to "ppt/media/a b.png". A target that
// cannot be decoded is used as written.
std::string DocZipReader::resolve(std::string_view target, std::string_view base) {
    std::string path = PercentCoding::decode(target).value_or(std::string(target));
    if (std::size_t hash = path.find('#'); hash != std::string::npos) path.resize(hash);
    // A leading slash counts from the top of the package, so the base plays no part.
    if (!path.empty() && path.front() == '/') return normalize(path);
    std::vector<std::string_view> folder = segments(base);
    if (!folder.empty()) folder.pop_back();
    std::string prefix = joined(folder);
    if (!prefix.empty()) path = prefix + "/" + path;
    return normalize(path);
}

} // namespace KestCore
