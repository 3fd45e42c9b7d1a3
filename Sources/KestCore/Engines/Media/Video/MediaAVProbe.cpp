/*
 * Reads a media file's duration and tracks in-process through libavformat and turns them into a
 * MediaInfo. avProbe takes the bound functions from library(), opens the file with the cancel
 * token wired in as the interrupt callback, lets libavformat analyse the streams and then copies
 * out plain values. Nothing in the result points into libavformat's memory, so the context can be
 * closed on return. The failures avProbe raises itself carry one message, whether the libraries
 * are absent or the file can't be understood.
 */
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"

#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <mutex>

// libavformat and the libraries under it are many; they are opened at the
// first probe that needs them, so that starting the application loads none.
namespace KestCore::MediaProbe {

namespace {

// Two steps are needed because # does not expand its argument: the outer macro expands the version
// macro first, so the inner one quotes its number and not its name.
#define KEST_AV_STRINGIFY2(x) #x
#define KEST_AV_STRINGIFY(x) KEST_AV_STRINGIFY2(x)

// Each pointer takes its type from the header's declaration, so a call through it is checked like
// a direct one. The pointers may be used only when loaded is true, since binding stops at the
// first missing symbol and leaves the rest null.
struct AVLibrary {
    decltype(&avformat_alloc_context) allocContext = nullptr;
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_stream_get_side_data) sideData = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;
    decltype(&av_dict_free) dictFree = nullptr;
    decltype(&av_log_set_level) logSetLevel = nullptr;
    decltype(&av_display_rotation_get) rotationGet = nullptr;
    bool loaded = false;
};

using SharedLibrary::bind;

// The static is filled once, even when several threads probe at the same time. A failed load is
// kept as well: later calls get the same table with loaded false and do not try again.
const AVLibrary& library() {
    static const AVLibrary lib = [] {
        AVLibrary l;
        // The major versions the headers were written for: another ABI is never bound.
        void* format = SharedLibrary::open("libavformat.so." KEST_AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        void* util = SharedLibrary::open("libavutil.so." KEST_AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        if (!format || !util) return l;
        l.loaded = bind(format, "avformat_alloc_context", l.allocContext) &&
                   bind(format, "avformat_open_input", l.openInput) &&
                   bind(format, "avformat_find_stream_info", l.findStreamInfo) &&
                   bind(format, "avformat_close_input", l.closeInput) &&
                   bind(format, "av_stream_get_side_data", l.sideData) && bind(util, "av_dict_set", l.dictSet) &&
                   bind(util, "av_dict_free", l.dictFree) && bind(util, "av_log_set_level", l.logSetLevel) &&
                   bind(util, "av_display_rotation_get", l.rotationGet);
        // Its messages on standard error would break the command line's JSON output.
        if (l.loaded) l.logSetLevel(AV_LOG_QUIET);
        return l;
    }();
    return lib;
}

constexpr const char* unreadable = "미디어 정보를 읽지 못했어요.";
// What the platform reader of the original system read: QuickTime and MPEG-4
// files and the common audio containers.
constexpr const char* readableFormats = "mov,mp3,wav,aiff,caf,aac,ac3,eac3,flac";

// libavformat calls this while it blocks on input; a nonzero answer makes the pending call give up
// with an error.
int interrupted(void* token) { return static_cast<CancelToken*>(token)->isCancelled() ? 1 : 0; }

// Converts a count of time base units: 180000 in base 1/90000 gives 2.0. The caller must rule out
// a zero denominator.
double seconds(int64_t value, AVRational base) { return static_cast<double>(value) * base.num / base.den; }

} // namespace

MediaInfo avProbe(const fs::path& path, CancelToken& cancel) {
    const AVLibrary& av = library();
    if (!av.loaded) throw MediaFailure(unreadable);
    cancel.check();

    // Allocated here and not by openInput, because the interrupt callback must already be in place
    // while the file is being opened.
    AVFormatContext* context = av.allocContext();
    if (!context) throw MediaFailure(unreadable);
    context->interrupt_callback.callback = interrupted;
    context->interrupt_callback.opaque = &cancel;
    AVDictionary* options = nullptr;
    // Both lists also bind whatever a file makes the demuxer open in turn: only local files, and
    // only the named formats.
    av.dictSet(&options, "protocol_whitelist", "file", 0);
    av.dictSet(&options, "format_whitelist", readableFormats, 0);
    // The "file:" prefix keeps a name with a colon from naming a protocol.
    const std::string url = "file:" + path.string();
    const int opened = av.openInput(&context, url.c_str(), nullptr, &options);
    // Opening leaves the entries it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av.dictFree(&options);
    if (opened < 0) { // the context is freed on failure
        // An interrupted open also returns an error, so cancellation is asked about first;
        // otherwise a cancelled probe would be reported as an unreadable file.
        cancel.check();
        throw MediaFailure(unreadable);
    }
    // Closes the context on every way out from here, the throws included. It is set up only after
    // a successful open, as a failed one has already freed the context.
    struct Closer {
        const AVLibrary& av;
        AVFormatContext*& context;
        ~Closer() { av.closeInput(&context); }
    } closer{av, context};
    if (av.findStreamInfo(context, nullptr) < 0) {
        cancel.check();
        throw MediaFailure(unreadable);
    }
    cancel.check();
    // The "unknown" marker is an ordinary, hugely negative integer. Converted to seconds it would
    // be finite and pass the next check, so it is caught before the conversion.
    if (context->duration == AV_NOPTS_VALUE) throw MediaFailure(unreadable);
    const double duration = seconds(context->duration, AVRational{1, AV_TIME_BASE});
    if (!std::isfinite(duration)) throw MediaFailure(unreadable);

    MediaInfo info;
    info.duration = duration;
    info.formatName = Paths::lowerExtension(path);
    info.size = MediaFiles::size(path);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        // Cover art is a picture of the file, not one of its tracks.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        const AVCodecParameters* codec = stream->codecpar;
        MediaStream s;
        // Counts the kept streams, not the container's: with cover art at 0 and sound at 1, the
        // sound gets index 0.
        s.index = static_cast<std::int64_t>(info.streams.size());
        switch (codec->codec_type) {
        case AVMEDIA_TYPE_VIDEO: s.kind = MediaStream::Kind::video; break;
        case AVMEDIA_TYPE_AUDIO: s.kind = MediaStream::Kind::audio; break;
        case AVMEDIA_TYPE_SUBTITLE: s.kind = MediaStream::Kind::subtitle; break;
        default: s.kind = MediaStream::Kind::other; break;
        }
        // A stream without a stated duration keeps the field's default; the file's duration is not
        // copied into it.
        if (stream->duration != AV_NOPTS_VALUE && stream->time_base.den > 0) {
            const double d = seconds(stream->duration, stream->time_base);
            if (std::isfinite(d)) s.duration = d;
        }
        if (s.kind == MediaStream::Kind::video) {
            s.width = codec->width;
            s.height = codec->height;
            const AVRational r = stream->avg_frame_rate;
            // 30000/1001 becomes about 29.97; an unknown rate becomes 0.
            s.frameRate = r.num > 0 && r.den > 0 ? static_cast<double>(r.num) / r.den : 0.0;
            size_t matrixSize = 0;
            const uint8_t* matrix = av.sideData(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
            // A display matrix is nine 32-bit integers, 36 bytes; shorter data would be read past
            // its end.
            if (matrix && matrixSize >= 9 * sizeof(int32_t)) {
                // The matrix turns counter-clockwise; the stated rotation turns the other way.
                const double turn = -av.rotationGet(reinterpret_cast<const int32_t*>(matrix));
                // The angle is NaN for a matrix that can't be inverted, and rounding that to an
                // integer would be undefined. A matrix angle of -90 is stored as 90.
                if (std::isfinite(turn)) s.rotation = static_cast<std::int64_t>(std::round(turn));
            }
        } else if (s.kind == MediaStream::Kind::audio) {
            if (codec->sample_rate > 0) s.sampleRate = codec->sample_rate;
            if (codec->ch_layout.nb_channels > 0) s.channels = codec->ch_layout.nb_channels;
        }
        info.streams.push_back(std::move(s));
    }
    // Reached by a file whose only stream is cover art, since that was skipped above.
    if (info.streams.empty()) throw MediaFailure(unreadable);
    return info;
}

} // namespace KestCore::MediaProbe
