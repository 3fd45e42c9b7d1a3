/*
 * Describes a media file by running ffprobe and turning its JSON report into a MediaInfo, with an
 * in-process reader as the fallback. `probe` checks that the file exists, runs the tool and hands
 * its output to `parse`, which builds the stream list through `readStream`. Small typed readers
 * underneath turn a missing or wrongly typed member into an empty optional, so one bad value costs
 * only itself. The MediaInfo accessors search the finished list at each call and keep no state of
 * their own.
 */
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace KestCore {

// The pointer leads into `streams`, so it lasts only as long as this MediaInfo and an unchanged
// vector. The same holds for `audioStream` and `coverStream`; `subtitleStreams` returns copies
// instead.
const MediaStream* MediaInfo::videoStream() const {
    for (const MediaStream& s : streams)
        if (s.kind == MediaStream::Kind::video && !s.isAttachedPicture) return &s;
    return nullptr;
}

const MediaStream* MediaInfo::audioStream() const {
    for (const MediaStream& s : streams)
        if (s.kind == MediaStream::Kind::audio) return &s;
    return nullptr;
}

std::vector<MediaStream> MediaInfo::subtitleStreams() const {
    std::vector<MediaStream> list;
    for (const MediaStream& s : streams)
        if (s.kind == MediaStream::Kind::subtitle) list.push_back(s);
    return list;
}

const MediaStream* MediaInfo::coverStream() const {
    for (const MediaStream& s : streams)
        if (s.isAttachedPicture) return &s;
    return nullptr;
}

namespace {

// The remainder by 180 folds equal turns together: 90, 270 and -90 all give 90 or -90 and count,
// while 0 and 180 give 0. An angle such as 45 leaves the sides as they are.
bool quarterTurn(const MediaStream& s) { return std::llabs(s.rotation % 180) == 90; }

} // namespace

// A stream coded 1920 × 1080 with rotation 90 answers 1080 here and 1920 from `height`. Empty both
// without a moving picture and when the report left that side out.
std::optional<std::int64_t> MediaInfo::width() const {
    const MediaStream* v = videoStream();
    if (!v) return std::nullopt;
    return quarterTurn(*v) ? v->height : v->width;
}

std::optional<std::int64_t> MediaInfo::height() const {
    const MediaStream* v = videoStream();
    if (!v) return std::nullopt;
    return quarterTurn(*v) ? v->width : v->height;
}

std::optional<double> MediaInfo::frameRate() const {
    const MediaStream* v = videoStream();
    if (!v) return std::nullopt;
    return v->frameRate;
}

namespace MediaProbe {

namespace {

constexpr const char* unreadable = "미디어 정보를 읽지 못했어요. 손상되었거나 지원하지 않는 파일이에요.";

// Null for an absent key, which the readers below accept, so lookups chain without checks. A key
// holding JSON null still gives a pointer, and the readers' type tests then treat it as absent.
// The result points into `object`, which must outlive it.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A report number; a string counts only when all of it is a plain finite
// decimal. Non-finite values are absent, so no cast below meets one.
std::optional<double> num(const Json* value) {
    if (!value) return std::nullopt;
    // ffprobe writes several numbers as strings, for example a sample rate of "48000", so both
    // forms are read.
    if (value->is_string()) return Numbers::parseDouble(value->get_ref<const std::string&>());
    if (value->is_number()) {
        const double d = value->get<double>();
        if (std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// Truncated towards zero; a value no 64-bit integer holds is absent.
std::optional<std::int64_t> integer(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double t = std::trunc(*value);
    // The bounds lie just inside the 64-bit range, because casting a double outside it is
    // undefined behaviour.
    if (t < -9.2233720368547e18 || t > 9.2233720368547e18) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// Stricter than `num`: a number written as a string is refused. Integers are taken without passing
// through a double, which would round those above 2^53; only a real float goes through `integer`,
// so 1920.0 gives 1920.
std::optional<std::int64_t> jsonInteger(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto u = value->get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) return integer(value->get<double>());
    return std::nullopt;
}

std::optional<std::string> text(const Json* value) {
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
}

// Reads a fraction or a plain number. "30000/1001" gives about 29.97 and "25" gives 25; "0/0",
// ffprobe's form for an unknown rate, fails the divisor test and then fails as a whole number too,
// so it is absent.
std::optional<double> rate(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    const std::string& s = value->get_ref<const std::string&>();
    const auto pieces = nonEmptyPieces(s, '/');
    if (pieces.size() == 2) {
        auto n = Numbers::parseDouble(pieces[0]), d = Numbers::parseDouble(pieces[1]);
        if (n && d && *d > 0 && *n > 0) {
            const double r = *n / *d;
            if (std::isfinite(r)) return r;
        }
    }
    if (auto whole = Numbers::parseDouble(s); whole && *whole > 0) return whole;
    return std::nullopt;
}

// `position` is the stream's place in the report and stands in for a missing "index".
MediaStream readStream(const Json& object, std::int64_t position) {
    static const Json empty = Json::object();
    const Json* tagsMember = member(object, "tags");
    const Json& tags = tagsMember && tagsMember->is_object() ? *tagsMember : empty;
    const Json* dispositionMember = member(object, "disposition");
    const Json& disposition = dispositionMember && dispositionMember->is_object() ? *dispositionMember : empty;

    MediaStream s;
    s.kind = MediaStream::Kind::other;
    if (auto type = text(member(object, "codec_type")))
        s.kind = fromRawValue<MediaStream::Kind>(*type).value_or(MediaStream::Kind::other);

    // The tag is read first so that side data can override it; with several rotation entries the
    // last one wins. A single entry that is no object makes the whole side data list ignored.
    s.rotation = integer(num(member(tags, "rotate"))).value_or(0);
    if (const Json* side = member(object, "side_data_list");
        side && side->is_array() &&
        std::all_of(side->begin(), side->end(), [](const Json& e) { return e.is_object(); }))
        for (const Json& entry : *side)
            if (auto r = integer(num(member(entry, "rotation")))) s.rotation = *r;

    // The average rate is preferred, and the other is asked only when the average is absent or not
    // positive. The cap turns a nominal rate such as "90000/1" into 240.
    s.frameRate = rate(member(object, "avg_frame_rate"));
    if (!s.frameRate) s.frameRate = rate(member(object, "r_frame_rate"));
    if (s.frameRate && *s.frameRate > 240) s.frameRate = 240;

    s.index = jsonInteger(member(object, "index")).value_or(position);
    s.codec = text(member(object, "codec_name")).value_or("");
    s.width = jsonInteger(member(object, "width"));
    s.height = jsonInteger(member(object, "height"));
    s.sampleRate = integer(num(member(object, "sample_rate")));
    s.channels = jsonInteger(member(object, "channels"));
    s.channelLayout = text(member(object, "channel_layout"));
    s.language = text(member(tags, "language"));
    s.title = text(member(tags, "title"));
    s.sampleAspect = text(member(object, "sample_aspect_ratio"));
    const Json* attached = member(disposition, "attached_pic");
    s.isAttachedPicture = attached && attached->is_number() && attached->get<double>() == 1;
    s.duration = num(member(object, "duration"));
    s.bitRate = integer(num(member(object, "bit_rate")));
    return s;
}

// The JSON reader refuses a whole document for one number no double holds
// (1e400); such a number is a null here, so only that value goes missing.
std::string withoutHugeNumbers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Text inside quotes is copied untouched, so digits in a title are never taken for a
        // number. A backslash takes the next character along, which keeps an escaped quote from
        // ending the string.
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') inString = false;
            ++i;
        } else if (c == '"') {
            inString = true;
            out += c;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i + 1;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                         text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-'))
                ++end;
            const std::string_view token = text.substr(i, end - i);
            double ignored;
            const auto read = std::from_chars(token.data(), token.data() + token.size(), ignored);
            // Only a token that is a number to its last character is replaced. A malformed one
            // such as 1e400-5 stays, so the JSON reader still refuses the document.
            const bool huge = read.ec == std::errc::result_out_of_range && read.ptr == token.data() + token.size();
            out += huge ? std::string_view("null") : token;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

std::optional<MediaInfo> parse(std::string_view report, std::int64_t size) {
    Json root;
    try {
        root = JsonText::parse(withoutHugeNumbers(report));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!root.is_object()) return std::nullopt;
    static const Json empty = Json::object();
    const Json* formatMember = member(root, "format");
    const Json& format = formatMember && formatMember->is_object() ? *formatMember : empty;

    MediaInfo info;
    // One element that is no object drops the whole list rather than shifting the positions of
    // those after it. The list's size before each append is that stream's position.
    if (const Json* list = member(root, "streams");
        list && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_object(); }))
        for (const Json& stream : *list)
            info.streams.push_back(readStream(stream, static_cast<std::int64_t>(info.streams.size())));

    info.duration = num(member(format, "duration")).value_or(0);
    // Without a positive container duration the longest stream decides: 12.0 and 12.5 give 12.5.
    // Starting from 0 keeps negative stream durations out.
    if (!(info.duration > 0)) {
        info.duration = 0;
        for (const MediaStream& s : info.streams)
            if (s.duration) info.duration = std::max(info.duration, *s.duration);
    }
    info.formatName = text(member(format, "format_name")).value_or("");
    info.bitRate = integer(num(member(format, "bit_rate")));
    info.size = size;
    return info;
}

// A failure to start ffprobe, or a cancellation during its run, leaves at once; only a run that
// ended badly or gave no usable report goes on to `avProbe`.
MediaInfo probe(const fs::path& path, CancelToken& cancel, const ProgramLocator& locator) {
    struct stat entry;
    if (::stat(path.c_str(), &entry) != 0) throw MediaFailure("파일을 찾을 수 없어요.");
    auto ffprobe = MediaTools::ffprobe(locator);
    if (!ffprobe) return avProbe(path, cancel);

    // Content decides the demuxer, so a playlist posing as a film could
    // otherwise make ffprobe open other files or the network.
    std::string input = path.string();
    // A relative name such as "-clip.mp4" would be read as an option; "./-clip.mp4" names the same
    // file.
    if (input.starts_with('-')) input = "./" + input;
    const auto result = MediaProcess::run(*ffprobe,
                                          {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                           "-protocol_whitelist", "file,pipe", input},
                                          cancel, true);
    if (result.status == 0)
        if (auto info = parse(result.stdoutText, MediaFiles::size(path))) return *info;
    // Cancellation passes through unchanged. Any other standard exception is replaced by one
    // general message, with the end of ffprobe's own error output as its detail.
    try {
        return avProbe(path, cancel);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        throw MediaFailure(unreadable, MediaTools::errorTail(result.stderrText));
    }
}

} // namespace MediaProbe

} // namespace KestCore
