/*
 * Offers the table of archive conversions and carries out one per call, in one of two ways. A gz,
 * bz2 or xz stream going to another of these is decoded to a plain file in the work folder and
 * compressed again. Everything else goes through a folder: an archive is unpacked first, then that
 * folder is the result or is packed into the target kind. Reading ends in a sink or in the kit's
 * extraction, both under the same fixed bounds, and writing goes through the library held by the
 * engine. What was left out on the way is added to the request's notes.
 */
#include "KestCore/Engines/Docs/Tools/DocArchiveEngine.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveExtract.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace KestCore {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t maxBytes = 17179869184LL;
constexpr std::int64_t maxEntries = 200000;
// Up to an input of about 65.5 MiB this ratio is the tighter bound (65.5 MiB × 250 is about 16
// GiB); above that maxBytes is reached first.
constexpr std::int64_t maxRatio = 250;
// Spares small inputs that compress very well: 1 MiB would hit the ratio at 250 MiB, but the ratio
// is not tested before 256 MiB.
constexpr std::uint64_t ratioFrom = 256ULL << 20;

// The three fields share one type, so a swapped order would still compile; keep it as in Limits.
const DocArchiveKit::Limits extractLimits{maxBytes, maxEntries, maxRatio};

bool isFolder(const FormatID& id) { return id == FormatID::folder; }

// A list under the raw names the rules below compare and under the
// registry's own ids the edges carry (an alias such as "tbz" is "tbz2").
struct Names {
    std::vector<FormatID> raw, named;
};

// Both lists keep the order of the text, so index i means the same format in each; the loops of
// everyEdge rely on that.
Names names(std::string_view text) {
    const auto& registry = FormatRegistry::shared();
    Names out{DocEdges::f(text), {}};
    out.named.reserve(out.raw.size());
    for (const FormatID& id : out.raw) out.named.push_back(registry.normalize(id.raw));
    return out;
}

bool listed(const Names& list, const FormatID& id) {
    return std::find(list.raw.begin(), list.raw.end(), id) != list.raw.end();
}

// The four families of the archive engine: archives to archives, folders and
// images; recompression of gz, bz2 and xz; other lone streams; folders. One
// edge per pair at its first place, the cheaper kept.
std::vector<ConversionEdge> everyEdge() {
    std::vector<ConversionEdge> edges;
    auto add = [&](const FormatID& from, const FormatID& to, int cost) {
        // An alias's edge to its own format ("tbz" to "tbz2") is no conversion.
        if (from != to) edges.push_back({from, to, cost});
    };
    // These four are skipped as sources in the first loop and get only the shorter target list
    // further down.
    const Names notRecompressible = names("lzma zst lz z");
    const Names targets = names("zip 7z tar tgz tbz2 txz folder iso");
    const Names sources = names("zip 7z rar tar gz bz2 xz lzma zst lz z tgz tbz2 tbz txz tlz tzst cab iso cpio xar "
                                "pkg ar deb rpm apk jar war ear ipa xpi lha lzh warc appx msix vsix nupkg whl aar");
    edges.reserve(sources.raw.size() * targets.raw.size());
    for (std::size_t i = 0; i < sources.raw.size(); ++i) {
        if (listed(notRecompressible, sources.raw[i])) continue;
        for (std::size_t j = 0; j < targets.raw.size(); ++j)
            if (targets.raw[j] != sources.raw[i]) add(sources.named[i], targets.named[j], 12);
    }
    const Names streams = names("gz bz2 xz");
    for (std::size_t i = 0; i < streams.raw.size(); ++i)
        for (std::size_t j = 0; j < streams.raw.size(); ++j)
            if (j != i) add(streams.named[i], streams.named[j], 8);
    const Names unpacked = names("folder zip 7z tar");
    for (const FormatID& from : notRecompressible.named)
        for (const FormatID& to : unpacked.named) add(from, to, 12);
    const FormatID folder = FormatRegistry::shared().normalize(FormatID::folder.raw);
    for (const FormatID& to : names("zip 7z tar tgz tbz2 txz iso").named) add(folder, to, 8);
    return DocEdges::unique(edges);
}

// Writes the one raw entry of a stream to a file made anew.
class StreamSink : public ArchiveReader::Sink {
public:
    // Keeps a reference to the token, which must outlive the sink.
    StreamSink(const fs::path& output, const CancelToken& cancel) : output_(output), cancel_(cancel) {}
    ~StreamSink() override {
        // Closes the descriptor when reading stops midway; the partial file stays for the caller
        // to deal with.
        if (fd_ >= 0) ::close(fd_);
    }
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    bool begin(const ArchiveReader::Entry&) override {
        if (fd_ >= 0) return false;
        // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so
        // nothing is written through it. An existing regular file is emptied.
        fd_ = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) throw DocError("파일을 만들 수 없어요.");
        cancel_.check();
        return true;
    }
    void write(std::string_view chunk) override {
        if (int error = FileIO::writeAll(fd_, chunk)) throw FileError(FileIO::describe(output_, error), error);
        cancel_.check();
    }
    bool end() override {
        // Taken out of fd_ before the close: if close fails and throws, the destructor must not
        // close the same number again, as it may belong to another file by then.
        int fd = fd_;
        fd_ = -2; // the stream has one entry; a second is not written
        if (::close(fd) != 0) {
            // Saved first, because building the message may change errno.
            int error = errno;
            throw FileError(FileIO::describe(output_, error), error);
        }
        return true;
    }

private:
    fs::path output_;
    const CancelToken& cancel_;
    int fd_ = -1;
};

// A missing or unreadable folder counts as having no items.
bool hasItems(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    return !error && it != fs::directory_iterator();
}

bool isStream(const FormatID& id) { return id.raw == "gz" || id.raw == "bz2" || id.raw == "xz"; }

} // namespace

DocArchiveEngine::DocArchiveEngine(const DocLibArchive& library)
    : TableEngine("doc.archive", "압축", &edgeList, 2), library_(library) {}

const std::vector<ConversionEdge>& DocArchiveEngine::edgeList() {
    // Built at the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const std::vector<ConversionEdge> list = everyEdge();
    return list;
}

EngineStatus DocArchiveEngine::status() const { return DocArchiveKit::writeStatus(library_); }

void DocArchiveEngine::decompressStream(const fs::path& input, const fs::path& output, const CancelToken& cancel) {
    ArchiveReader::Options options;
    // With only the raw format on, the decoded bytes arrive as one entry and are not looked into:
    // a gzipped tar comes out as the tar itself.
    options.kinds.allFormats = false;
    options.kinds.raw = true;
    options.kinds.rawNeedsFilter = true;
    options.acceptWarnings = false;
    options.cancel = &cancel;
    options.limits.totalBytes = static_cast<std::uint64_t>(maxBytes);
    options.limits.ratio = static_cast<std::uint64_t>(maxRatio);
    options.limits.ratioFrom = ratioFrom;
    StreamSink sink(output, cancel);
    try {
        ArchiveReader::read(input, options, sink);
    } catch (const ArchiveReader::Error& error) {
        using R = ArchiveReader::Reason;
        switch (error.reason()) {
        case R::noReader: throw DocError("압축 읽기 실패");
        case R::cannotOpen: throw DocError("손상된 압축 파일이에요.");
        case R::badHeader:
        case R::noName:
        case R::tooManyEntries: throw DocError("압축 데이터를 읽지 못했어요.");
        case R::badData: throw DocError("압축 데이터가 손상됐어요.");
        case R::tooLarge: throw DocError("압축 해제 크기가 비정상적으로 커요 (압축 폭탄 의심).");
        }
        // Reached only for a reason that no case names, since every case throws.
        throw;
    }
}

std::vector<fs::path> DocArchiveEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                CancelToken& cancel) const {
    DocRun::check(request, true);
    DocProgress relay(progress);
    const std::optional<ArchiveOptions>& options = request.options.archive;
    const std::optional<int> level = options ? options->level : std::nullopt;
    const std::optional<std::string> password = options ? options->password : std::nullopt;
    const FormatID& from = request.edge.from;
    const FormatID& to = request.edge.to;

    if (isStream(from) && isStream(to)) {
        // Both halves stay in the work folder; only a whole stream reaches the output.
        const fs::path plain = request.work / "stream" / DocFiles::safeName(request.input.stem().string(), "data");
        // The subfolder keeps the plain file apart from the result: "result.xz.gz" has the stem
        // "result.xz", which could otherwise be the very path written next.
        DocFiles::ensureFolder(plain.parent_path());
        decompressStream(request.input, plain, cancel);
        relay.report(0.5);
        const fs::path result = request.work / ("result." + to.raw);
        DocArchiveKit::compressStream(plain, result, to.raw, level, &cancel, library_);
        DocRun::place(result, request.output);
        relay.report(1);
        return {request.output};
    }

    // The folder to pack or fill: the input itself, the output, or a scratch folder between
    // unpacking and repacking.
    const fs::path folder = isFolder(from) ? request.input : isFolder(to) ? request.output : request.work / "unpacked";
    if (!isFolder(from)) {
        // Must come before the extraction, whose failure path deletes the whole output folder;
        // this check keeps a user's existing files out of its reach. A missing or empty folder
        // passes.
        if (isFolder(to) && hasItems(request.output)) throw DocError("같은 이름의 폴더가 이미 있어요.");
        // Unpacking fills the whole bar when it is the only step, else the first half: x = 0.5
        // reports 0.25, and packing goes on from 0.5.
        const double share = isFolder(to) ? 1.0 : 0.5;
        DocArchiveKit::LeftOut skipped;
        try {
            DocArchiveKit::extract(
                request.input, folder, password, cancel, [&](double x) { relay.report(x * share); }, extractLimits,
                &skipped);
        } catch (...) {
            // Extraction leaves finished files behind when it fails, so the output is removed
            // here. The error code keeps a failed removal from replacing the exception being
            // passed on.
            if (isFolder(to)) {
                std::error_code ignored;
                fs::remove_all(request.output, ignored);
            }
            throw;
        }
        if (auto note = DocArchiveKit::leftOutNote(DocArchiveKit::unpackLeftOutKey, skipped); note && request.notes)
            request.notes->push_back(std::move(*note));
        if (isFolder(to)) {
            relay.report(1);
            return {request.output};
        }
    }

    std::error_code error;
    const fs::path base = fs::canonical(folder, error);
    const fs::path target = fs::weakly_canonical(request.output, error);
    // An output inside the packed folder could end up among its own contents. The added slash
    // limits the match to paths below it: for "/a/docs", "/a/docs/x.zip" is refused and
    // "/a/docs2/x.zip" is not. If the folder cannot be resolved, base is empty and the test is
    // skipped.
    if (!base.empty() && target.string().starts_with(base.string() + "/"))
        throw DocError("압축할 폴더 밖에 저장하세요.");

    if (to.raw == "iso") {
        // A label is given in every case; without one the volume would take the folder's name,
        // which is "unpacked" for a repacked archive.
        const std::optional<std::string> label =
            options && options->volumeLabel ? options->volumeLabel : std::optional(request.output.stem().string());
        DocArchiveKit::makeISO(folder, request.output, label, &cancel, library_);
        relay.report(1);
        return {request.output};
    }
    const auto kind = DocArchiveKit::kind(to);
    if (!kind) throw DocError("지원하지 않는 압축 형식이에요.");
    // A packed folder keeps its own name as the one top-level folder; a
    // repacked archive keeps its former top level.
    const std::string prefix = isFolder(from) ? DocFiles::safeName(folder.filename().string(), "folder") : "";
    const fs::path result = request.work / ("result." + to.raw);
    DocArchiveKit::LeftOut leftOut;
    // items() fills leftOut while the arguments are evaluated, so the names are complete before
    // packing starts.
    DocArchiveKit::pack(
        DocArchiveKit::items(folder, prefix, &leftOut), result, *kind, level, password, &cancel,
        [&](double x) { relay.report(0.5 + x * 0.5); }, library_);
    DocRun::place(result, request.output);
    // Comes after place, so a packing that fails adds no note about left-out entries.
    if (auto note = DocArchiveKit::leftOutNote(DocArchiveKit::packLeftOutKey, leftOut); note && request.notes)
        request.notes->push_back(std::move(*note));
    relay.report(1);
    return {request.output};
}

} // namespace KestCore
