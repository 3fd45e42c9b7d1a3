/*
 * Finds the ffmpeg programs, runs them, and remembers what an installed build can encode.
 * `encoders` and `encoderSampleRates` look first in memory, then in a cache file tied to the exact
 * build, and start ffmpeg only when both miss. `run` and `stream` differ in how they treat
 * standard output and share `runRequest` for error output, cancellation and start failures.
 * MediaProgress passes on progress that only moves forward, and the last helpers measure and
 * remove files.
 */
#include "KestCore/Engines/Media/Video/MediaTools.hpp"

#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/StoredFile.hpp"
#include "KestCore/Platform/Processes/ProcessFailure.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace KestCore {

namespace MediaTools {

fs::path enginesFolder(const ProgramLocator& locator) { return locator.places().engines; }

// Builds the candidates in order of preference: the engines folder itself, then the package's
// folder and its "bin", then the same under the program's own name, and the system folders last.
// For ffprobe the package is ffmpeg, so "ffmpeg/ffprobe" and "ffmpeg/bin/ffprobe" come before
// "ffprobe/ffprobe". When package and name are equal the same places are listed twice, which
// changes nothing.
std::optional<fs::path> locate(const std::string& name, const std::optional<std::string>& package,
                               const ProgramLocator& locator) {
    std::vector<ProgramLocator::Candidate> candidates{locator.engines(name)};
    std::vector<std::string> folders;
    if (package) folders.push_back(*package);
    folders.push_back(name);
    for (const std::string& folder : folders) {
        candidates.push_back(locator.engines(fs::path(folder) / name));
        candidates.push_back(locator.engines(fs::path(folder) / "bin" / name));
    }
    // Debian installs the tools in /usr/bin, so the fixed folders are the system's.
    for (ProgramLocator::Candidate& c : locator.inFolders(ProgramLocator::systemFolders(), name)) {
        c.resolveLinks = true;
        candidates.push_back(std::move(c));
    }
    return locator.first(candidates);
}

std::optional<fs::path> ffmpeg(const ProgramLocator& locator) { return locate("ffmpeg", "ffmpeg", locator); }

std::optional<fs::path> ffprobe(const ProgramLocator& locator) { return locate("ffprobe", "ffmpeg", locator); }

fs::path requireFFmpeg(const ProgramLocator& locator) {
    if (auto found = ffmpeg(locator)) return *found;
    throw MediaFailure(InstallGuide::decorate("설치 필요: FFmpeg가 설치되어 있지 않아요.", "ffmpeg"));
}

// Built once at the first call; the reference stays valid for the life of the process.
const EngineStatus& ffmpegMissing() {
    static const EngineStatus status =
        EngineStatus::missing("ffmpeg", "설치 필요: 영상·오디오 변환에는 FFmpeg가 필요해요.");
    return status;
}

namespace {

// The listing costs a process start (≈140 ms), and `formats` needs it on every
// call, so the last build's listing is kept in the cache folder, keyed by the
// program's path, size, change time and inode.
std::string buildKey(const fs::path& ffmpeg) {
    struct stat st {};
    if (::stat(ffmpeg.c_str(), &st) != 0) return {};
    return ffmpeg.string() + "\t" + std::to_string(st.st_size) + "\t" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\t" + std::to_string(st.st_ino);
}

fs::path listingFile() { return Paths::cacheFolder() / "ffmpeg-encoders.txt"; }

// The file holds one build: its key on the first line, then one encoder name per line. Any other
// first line means a different or replaced program, and the listing is made anew.
std::optional<std::set<std::string>> keptListing(const std::string& key) {
    if (key.empty()) return std::nullopt;
    const FileIO::ReadResult kept = StoredFile::read(listingFile(), StoredFile::cacheLimit);
    if (kept.status != FileIO::ReadStatus::ok) return std::nullopt;
    const std::string& text = kept.bytes;
    const auto lines = nonEmptyPieces(text, '\n');
    if (lines.empty() || lines.front() != key) return std::nullopt;
    std::set<std::string> names;
    for (std::size_t i = 1; i < lines.size(); ++i) names.emplace(lines[i]);
    return names;
}

void keepListing(const std::string& key, const std::set<std::string>& names) {
    // An empty set usually means that the listing failed; saving it would hide every encoder until
    // the build changes.
    if (key.empty() || names.empty()) return;
    std::string text = key + "\n";
    for (const auto& name : names) text += name + "\n";
    try {
        FileIO::writeAtomically(listingFile(), text, 0600, 0700, FileIO::Durability::whenPlaced);
    } catch (const std::exception&) {
        // Only a cache: the next call lists again.
    }
}

} // namespace

// Gives the encoder names of one ffmpeg. The memory cache is keyed by path alone, so a program
// replaced at the same path is noticed only by the next process. The box is not held while ffmpeg
// runs: two first calls may both list, and both store their result under the same key.
std::set<std::string> encoders(const fs::path& ffmpeg) {
    static MediaLockedBox<std::map<std::string, std::set<std::string>>> cache;
    const std::string key = ffmpeg.string();
    // The set is copied out inside the callback, so nothing refers to the map once `with` has
    // returned.
    if (auto hit = cache.with([&](auto& map) -> std::optional<std::set<std::string>> {
            auto it = map.find(key);
            if (it == map.end()) return std::nullopt;
            return it->second;
        }))
        return *hit;

    const std::string build = buildKey(ffmpeg);
    std::set<std::string> names;
    if (auto kept = keptListing(build)) {
        names = std::move(*kept);
    } else {
        try {
            CancelToken never;
            const auto result = MediaProcess::run(ffmpeg, {"-hide_banner", "-encoders"}, never, true);
            // A line such as " V....D libx264 ..." splits into the flags and the name, and
            // "libx264" is kept. Headings and rules fail the test on the flags' length or first
            // letter.
            for (std::string_view line : nonEmptyPieces(result.stdoutText, '\n')) {
                const auto words = nonEmptyPieces(line, ' ');
                // The first column holds six capability flags, the first of them the kind.
                if (words.size() >= 2 && words[0].size() == 6 &&
                    (words[0][0] == 'V' || words[0][0] == 'A' || words[0][0] == 'S'))
                    names.emplace(words[1]);
            }
        } catch (const std::exception&) {
            // A failed run counts as no encoders. The file is then left alone, but the empty set
            // stays in memory for this process.
            names.clear();
        }
        keepListing(build, names);
    }
    cache.with([&](auto& map) { map[key] = names; });
    return names;
}

// Reads the first line with the marker and keeps the order given there: "Supported sample rates:
// 48000 24000" yields 48000, then 24000. Words that are no positive integer are skipped, and
// without such a line the result is empty.
std::vector<std::int64_t> sampleRatesOfHelp(std::string_view help) {
    static constexpr std::string_view marker = "Supported sample rates:";
    std::vector<std::int64_t> rates;
    for (std::string_view line : nonEmptyPieces(help, '\n')) {
        const auto at = line.find(marker);
        if (at == std::string_view::npos) continue;
        for (std::string_view word : nonEmptyPieces(line.substr(at + marker.size()), ' '))
            if (auto rate = Numbers::parseInteger(word); rate && *rate > 0) rates.push_back(*rate);
        break;
    }
    return rates;
}

namespace {

// One line per encoder asked about, after the build's key: the name, a tab
// and its rates.
fs::path ratesFile() { return Paths::cacheFolder() / "ffmpeg-encoder-rates.txt"; }

// Maps each encoder to its rates as text. A row with nothing after the tab is still an entry: it
// records that the encoder was asked about and listed no rates. Lines without a tab are skipped.
std::map<std::string, std::string> keptRates(const std::string& key) {
    std::map<std::string, std::string> rows;
    if (key.empty()) return rows;
    const FileIO::ReadResult kept = StoredFile::read(ratesFile(), StoredFile::cacheLimit);
    if (kept.status != FileIO::ReadStatus::ok) return rows;
    const auto lines = nonEmptyPieces(kept.bytes, '\n');
    if (lines.empty() || lines.front() != key) return rows;
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (const auto tab = lines[i].find('\t'); tab != std::string_view::npos)
            rows[std::string(lines[i].substr(0, tab))] = std::string(lines[i].substr(tab + 1));
    return rows;
}

} // namespace

// An empty result means either that the encoder lists no rates or that it could not be asked. Only
// the first is remembered; a refused name, a failed start or a bad exit returns early, so a later
// call tries again.
std::vector<std::int64_t> encoderSampleRates(const fs::path& ffmpeg, const std::string& encoder) {
    static MediaLockedBox<std::map<std::string, std::vector<std::int64_t>>> cache;
    const std::string key = ffmpeg.string() + "\t" + encoder;
    if (auto hit = cache.with([&](auto& map) -> std::optional<std::vector<std::int64_t>> {
            auto it = map.find(key);
            if (it == map.end()) return std::nullopt;
            return it->second;
        }))
        return *hit;

    // An encoder name goes into an option value, so only a plain one is asked about.
    const bool plain = !encoder.empty() && std::all_of(encoder.begin(), encoder.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (!plain) return {};
    const std::string build = buildKey(ffmpeg);
    auto rows = keptRates(build);
    std::vector<std::int64_t> rates;
    if (auto row = rows.find(encoder); row != rows.end()) {
        // The file stores bare numbers, so the marker is put back in front to let the same parser
        // read them.
        rates = sampleRatesOfHelp("Supported sample rates: " + row->second);
    } else {
        try {
            CancelToken never;
            const auto result = MediaProcess::run(ffmpeg, {"-hide_banner", "-h", "encoder=" + encoder}, never, true);
            if (result.status != 0) return {};
            rates = sampleRatesOfHelp(result.stdoutText);
        } catch (const std::exception&) {
            return {};
        }
        std::string line;
        // Joined with single spaces, as in "48000 44100". An empty list makes an empty line, which
        // still becomes a row and spares the next process the question.
        for (std::int64_t rate : rates) line += (line.empty() ? "" : " ") + Numbers::decimal(rate);
        rows[encoder] = line;
        if (!build.empty()) {
            // The file is rewritten whole, since its first line vouches for every row. If the old
            // file belonged to another build, `rows` began empty and the old rows vanish here.
            std::string text = build + "\n";
            for (const auto& [name, list] : rows) text += name + "\t" + list + "\n";
            try {
                FileIO::writeAtomically(ratesFile(), text, 0600, 0700, FileIO::Durability::whenPlaced);
            } catch (const std::exception&) {
                // Only a cache: the next process asks again.
            }
        }
    }
    cache.with([&](auto& map) { map[key] = rates; });
    return rates;
}

std::string errorTail(const std::string& standardError, std::size_t count) { return lastLines(standardError, count); }

std::string tag() { return makeUUID().substr(0, 6); }

// ffmpeg reads a percent sign in an image path as a numbering pattern, so such a file is reached
// through a link with a plain name: "50%.png" becomes something like "src-1A2B3C.png" in `work`.
// Other paths come back unchanged and `work` is not created. `work` must have no percent sign in
// its own path, and the link stays there until the caller removes it.
fs::path plainNamedStill(const fs::path& input, const fs::path& work) {
    if (input.string().find('%') == std::string::npos) return input;
    FileIO::makeFolders(work);
    std::string ext = input.extension().string();
    // The extension tells ffmpeg the picture's kind; one it could misread is left off.
    if (!std::all_of(ext.begin() + (ext.empty() ? 0 : 1), ext.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
        ext.clear();
    std::error_code ignored;
    // A relative link target would be resolved from the link's folder rather than the current one,
    // so it is made absolute. If that fails, the path is used as given.
    fs::path target = fs::absolute(input, ignored);
    if (target.empty()) target = input;
    const fs::path link = work / ("src-" + tag() + ext);
    fs::create_symlink(target, link);
    return link;
}

} // namespace MediaTools

namespace MediaProcess {

namespace {

// An unset action gives an unset sink rather than a wrapper that would call nothing. The action is
// copied, so the sink does not depend on the caller's object, and each line is repaired because a
// program may print bytes that are not valid UTF-8.
std::function<void(std::string_view)> lineSink(const LineAction& action) {
    if (!action) return {};
    return [action](std::string_view line) { action(Unicode::repairedUTF8(line)); };
}

// The caller sets the program, arguments and standard output; the rest is settled here for every
// run. A non-zero exit is no exception but comes back in `status`, so each caller has to check it.
// Only a failure to start becomes a MediaFailure, naming the program and the system's reason.
Result runRequest(ProcessRequest request, CancelToken& cancel, const LineAction& stderrLine) {
    cancel.check();
    // The tail is kept because a tool's last lines usually hold the reason it failed, and
    // `errorTail` reads from there.
    request.standardError = ProcessStream::captured(256'000, ProcessStream::Keep::tail, 128'000);
    request.standardError.onLine = lineSink(stderrLine);
    request.cancelGrace = Milliseconds{2000};
    request.drainLimit = Milliseconds{5000};
    ProcessResult result;
    try {
        result = runProcess(request, ProcessCancel(&cancel));
    } catch (const ProcessStartError& e) {
        throw MediaFailure(request.program.filename().string() + "을(를) 실행하지 못했어요.", std::strerror(e.code));
    }
    return Result{result.status, Unicode::repairedUTF8(result.standardOutput),
                  Unicode::repairedUTF8(result.standardError)};
}

} // namespace

Result run(const fs::path& program, const std::vector<std::string>& arguments, CancelToken& cancel, bool captureStdout,
           const LineAction& stdoutLine, const LineAction& stderrLine,
           const std::optional<fs::path>& currentDirectory) {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workingFolder = currentDirectory;
    request.standardOutput = captureStdout ? ProcessStream::captured() : ProcessStream::discarded();
    // A caller may ask for lines without asking for the captured text. The stream chosen above
    // would then be discarded and no line would arrive, so it is switched to a pipe.
    if (stdoutLine) request.standardOutput.kind = ProcessStream::Kind::pipe;
    request.standardOutput.onLine = lineSink(stdoutLine);
    return runRequest(std::move(request), cancel, stderrLine);
}

Result stream(const fs::path& program, const std::vector<std::string>& arguments, CancelToken& cancel,
              const BytesAction& stdoutBytes) {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    // Nothing is retained, so long output does not pile up in memory and the result's text stays
    // empty. The bytes reach the callback without UTF-8 repair, which would damage binary data
    // such as sound samples.
    request.standardOutput = ProcessStream::captured(0);
    request.standardOutput.onBytes = stdoutBytes;
    return runRequest(std::move(request), cancel, {});
}

} // namespace MediaProcess

// Ownership by a shared_ptr is required from the start, since `span` calls `shared_from_this`,
// which throws on an object that has no such owner.
std::shared_ptr<MediaProgress> MediaProgress::make(Sink sink) {
    return std::shared_ptr<MediaProgress>(new MediaProgress(std::move(sink)));
}

// Passes a value on only when it has grown by more than 0.001: after 0.5, 0.5005 is dropped and
// 0.502 goes through. The end is exempt, so 1 arrives even after 0.9995, and nothing follows it. A
// fraction that is not finite counts as 0.
void MediaProgress::report(double fraction) {
    double value = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    const bool pass = last_.with([&](double& last) {
        if (value > last + 0.001 || (value == 1.0 && last < 1.0)) {
            last = value;
            return true;
        }
        return false;
    });
    // Called after `with` has returned, so a sink that reports again does not re-enter the box.
    if (pass && sink_) sink_(value);
}

// Maps a step's own 0 to 1 onto a part of the whole: with 0.5 and 0.9, a fraction of 0.25 reports
// 0.6. The returned function shares ownership, so the progress object lives as long as any step
// still holds it.
std::function<void(double)> MediaProgress::span(double lower, double upper) {
    return [self = shared_from_this(), lower, upper](double fraction) {
        double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
        self->report(lower + f * (upper - lower));
    };
}

namespace MediaFiles {

// Answers 0 when the file cannot be examined, which looks the same as an empty file. A symbolic
// link gives its target's size.
std::int64_t size(const fs::path& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_size);
}

// Folders go with all their contents. Errors are ignored so that one path that cannot be removed
// does not keep the others, and a path that no longer exists is no error.
void removePartial(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

} // namespace MediaFiles

} // namespace KestCore
