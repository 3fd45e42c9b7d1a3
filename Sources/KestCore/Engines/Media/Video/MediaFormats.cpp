/*
 * Holds the format tables of the media engines and the lookups over them. Space-separated texts
 * are split into id lists on first use, while constexpr rows map an output id to its muxer,
 * logical codecs and fixed options. A second step, audioEncoder or videoEncoderCandidates, maps a
 * logical codec to ffmpeg encoder names, and requiredEncoders chains both steps. The tables are
 * tied together by plain strings, so an id or codec must be spelled alike everywhere; a mismatch
 * shows up only as a lookup that finds nothing.
 */
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"

#include <algorithm>
#include <array>

namespace KestCore::MediaFormats {

namespace {

// The space closing the first literal matters: adjacent literals are glued together, and without
// it "rmvb" and "divx" would become one id.
constexpr std::string_view videoInputText =
    "mp4 mov m4v mkv webm avi wmv flv mpg mpeg ts mts m2ts 3gp 3g2 ogv vob mxf asf m2v m1v mjpeg dv f4v dat rm rmvb "
    "divx qt y4m";
constexpr std::string_view audioInputText = "mp3 m4a aac wav flac ogg oga opus aiff aif aifc wma ac3 eac3 amr awb ape "
                                            "wv tta dsf dff dts caf au snd mka w64 m4b m4r mp2 spx ra voc weba mpc";
// Each id here has a slot in containerRows. A new one needs a slot there too, or container()
// returns nothing for it.
constexpr std::string_view videoOutputText = "mp4 mov mkv webm avi m4v mpg ts flv wmv 3gp ogv mts mxf asf vob f4v";
// Each id here has its row in audioRows, and a new one needs a row as well.
constexpr std::string_view audioOutputText =
    "mp3 wav flac aac m4a ogg opus wma aiff ac3 eac3 amr au caf mka mp2 oga spx tta wv w64 m4r dts";
constexpr std::string_view animatedOutputText = "gif apng webp";
constexpr std::string_view animatedInputText = "gif apng";
constexpr std::string_view sequenceOutputText = "mp4 webm mov";
constexpr std::string_view heicSourceText =
    "png jpg jpeg bmp tiff tif webp avif jxl tga qoi pcx ppm pgm pbm sgi xwd dds exr hdr";
constexpr std::string_view subtitleContainerText = "mkv mp4 mov m4v webm ts mts m2ts ogv avi";
constexpr std::string_view subtitleTrackText = "srt ass vtt";
constexpr std::string_view imageInputText = "png jpg jpeg bmp tiff tif webp avif jxl tga heic heif gif qoi pcx ppm psd";

// An empty span for rows without fixed options. The other spans view the static arrays below, so a
// row copied out of a table stays valid for the whole run.
constexpr Words none{};
constexpr std::string_view mp3Extra[] = {"-id3v2_version", "3"};
// Moves the index to the front of the finished file, so playback can start before all of it has
// arrived.
constexpr std::string_view faststart[] = {"-movflags", "+faststart"};
// Narrowband AMR takes only 8 kHz mono, so any other sound must be converted.
constexpr std::string_view amrExtra[] = {"-ar", "8000", "-ac", "1"};
// Speex is limited to 8, 16 or 32 kHz; this is the highest of them.
constexpr std::string_view spxExtra[] = {"-ar", "32000"};
// ffmpeg marks its DTS encoder as experimental and refuses to use it without "-strict -2".
constexpr std::string_view dtsExtra[] = {"-strict", "-2", "-ar", "48000"};
constexpr std::string_view xvidExtra[] = {"-vtag", "XVID"};

struct AudioRow {
    std::string_view format;
    AudioTarget target;
};

// After the id come codec, muxer, fixed options and cover support. The codec is a logical name:
// "vorbis" becomes libvorbis through audioEncoder, while "flac" passes unchanged. "m4r" shares the
// codec and muxer of "m4a" but has neither its options nor its cover support.
constexpr std::array<AudioRow, 23> audioRows{{
    {"mp3", {"mp3", "mp3", mp3Extra, true}},    {"wav", {"pcm16le", "wav", none, false}},
    {"flac", {"flac", "flac", none, true}},     {"aac", {"aac", "adts", none, false}},
    {"m4a", {"aac", "ipod", faststart, true}},  {"m4r", {"aac", "ipod", none, false}},
    {"ogg", {"vorbis", "ogg", none, false}},    {"oga", {"vorbis", "ogg", none, false}},
    {"opus", {"opus", "opus", none, false}},    {"wma", {"wma", "asf", none, false}},
    {"aiff", {"pcm16be", "aiff", none, false}}, {"ac3", {"ac3", "ac3", none, false}},
    {"eac3", {"eac3", "eac3", none, false}},    {"amr", {"amr", "amr", amrExtra, false}},
    {"au", {"pcm16be", "au", none, false}},     {"caf", {"alac", "caf", none, false}},
    {"mka", {"opus", "matroska", none, false}}, {"mp2", {"mp2", "mp2", none, false}},
    {"spx", {"speex", "ogg", spxExtra, false}}, {"tta", {"tta", "tta", none, false}},
    {"wv", {"wavpack", "wv", none, false}},     {"w64", {"pcm16le", "w64", none, false}},
    {"dts", {"dts", "dts", dtsExtra, false}},
}};

// Order matters in these lists: the first codec is the container's default, and requiredEncoders
// looks at that one alone.
constexpr std::string_view mp4Codecs[] = {"h264", "hevc", "av1", "vp9"};
constexpr std::string_view movCodecs[] = {"h264", "hevc"};
constexpr std::string_view webmCodecs[] = {"vp9", "av1"};
constexpr std::string_view mpeg4Codecs[] = {"mpeg4"};
constexpr std::string_view mpeg2Codecs[] = {"mpeg2"};
constexpr std::string_view h264Codecs[] = {"h264"};
constexpr std::string_view wmvCodecs[] = {"wmv"};
constexpr std::string_view theoraCodecs[] = {"theora"};

// An unused second slot holds an empty string, which is why container() must turn away an empty
// id.
struct ContainerRow {
    std::array<std::string_view, 2> formats; // a second format shares the row
    Container container;
};

// After the ids come muxer, video codecs, audio codec, fixed options, audio rate, the standard
// frame rate flag and subtitle codec. The rows with mpeg2Codecs set the flag because MPEG-2 video
// can state only a fixed set of frame rates. A rate of nullopt means the container asks for none
// in particular.
constexpr std::array<ContainerRow, 14> containerRows{{
    {{"mp4", "m4v"}, {"mp4", mp4Codecs, "aac", faststart, std::nullopt, false, "mov_text"}},
    {{"mov", ""}, {"mov", movCodecs, "aac", faststart, std::nullopt, false, "mov_text"}},
    {{"mkv", ""}, {"matroska", mp4Codecs, "aac", none, std::nullopt, false, "srt"}},
    {{"webm", ""}, {"webm", webmCodecs, "opus", none, std::nullopt, false, "webvtt"}},
    {{"avi", ""}, {"avi", mpeg4Codecs, "mp3", xvidExtra, std::nullopt, false, std::nullopt}},
    {{"mpg", ""}, {"mpeg", mpeg2Codecs, "mp2", none, 48000, true, std::nullopt}},
    {{"vob", ""}, {"vob", mpeg2Codecs, "ac3", none, 48000, true, std::nullopt}},
    {{"ts", "mts"}, {"mpegts", movCodecs, "aac", none, std::nullopt, false, std::nullopt}},
    {{"flv", ""}, {"flv", h264Codecs, "aac", none, 44100, false, std::nullopt}},
    {{"f4v", ""}, {"f4v", h264Codecs, "aac", none, std::nullopt, false, std::nullopt}},
    {{"wmv", "asf"}, {"asf", wmvCodecs, "wma", none, std::nullopt, false, std::nullopt}},
    {{"3gp", ""}, {"3gp", h264Codecs, "aac", none, std::nullopt, false, std::nullopt}},
    {{"ogv", ""}, {"ogg", theoraCodecs, "vorbis", none, std::nullopt, false, std::nullopt}},
    {{"mxf", ""}, {"mxf", mpeg2Codecs, "pcm16le", none, 48000, true, std::nullopt}},
}};

struct Pair {
    std::string_view from, to;
};

// Only codecs whose encoder has a different name need a pair; "aac" or "flac" is passed through by
// audioEncoder.
constexpr std::array<Pair, 9> audioEncoders{{
    {"mp3", "libmp3lame"},
    {"vorbis", "libvorbis"},
    {"opus", "libopus"},
    {"wma", "wmav2"},
    {"pcm16le", "pcm_s16le"},
    {"pcm16be", "pcm_s16be"},
    {"amr", "libopencore_amrnb"},
    {"speex", "libspeex"},
    {"dts", "dca"},
}};

// Both arrays are in order of preference. The hardware one may end in a software encoder, so
// asking for hardware does not guarantee getting it.
struct EncoderRow {
    std::string_view codec;
    std::array<std::string_view, 2> hardware; // an empty second slot is unused
    std::array<std::string_view, 2> software;
};

// For h264 and hevc the hardware list is a VideoToolbox encoder followed by the software one. The
// other codecs have the same names in both lists, so the flag changes nothing for them.
constexpr std::array<EncoderRow, 9> videoEncoders{{
    {"h264", {"h264_videotoolbox", "libx264"}, {"libx264", ""}},
    {"hevc", {"hevc_videotoolbox", "libx265"}, {"libx265", ""}},
    {"av1", {"libsvtav1", "libaom-av1"}, {"libsvtav1", "libaom-av1"}},
    {"vp9", {"libvpx-vp9", ""}, {"libvpx-vp9", ""}},
    {"vp8", {"libvpx", ""}, {"libvpx", ""}},
    {"mpeg4", {"libxvid", "mpeg4"}, {"libxvid", "mpeg4"}},
    {"mpeg2", {"mpeg2video", ""}, {"mpeg2video", ""}},
    {"wmv", {"wmv2", ""}, {"wmv2", ""}},
    {"theora", {"libtheora", ""}, {"libtheora", ""}},
}};

// "png" is not among the animated outputs, yet requiredEncoders answers for it from here.
constexpr std::array<Pair, 4> animatedEncoders{{
    {"gif", "gif"},
    {"apng", "apng"},
    {"webp", "libwebp_anim"},
    {"png", "png"},
}};

// Keeps the order of the text, which the lists promise to their callers.
std::vector<FormatID> split(std::string_view text) {
    std::vector<FormatID> ids;
    for (std::string_view word : nonEmptyPieces(text, ' ')) ids.emplace_back(word);
    return ids;
}

// An id found in both lists, such as "mp4", ends up in the set once.
std::set<FormatID> joined(const std::vector<FormatID>& a, const std::vector<FormatID>& b) {
    std::set<FormatID> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    return all;
}

} // namespace

// This and the accessors below build their list on the first call and hand out a reference to that
// same object from then on, so callers may keep it.
const std::vector<FormatID>& videoInputs() {
    static const auto list = split(videoInputText);
    return list;
}
const std::vector<FormatID>& audioInputs() {
    static const auto list = split(audioInputText);
    return list;
}
const std::vector<FormatID>& videoOutputs() {
    static const auto list = split(videoOutputText);
    return list;
}
const std::vector<FormatID>& audioOutputs() {
    static const auto list = split(audioOutputText);
    return list;
}
const std::vector<FormatID>& animatedOutputs() {
    static const auto list = split(animatedOutputText);
    return list;
}
const std::vector<FormatID>& animatedInputs() {
    static const auto list = split(animatedInputText);
    return list;
}
const std::vector<FormatID>& sequenceOutputs() {
    static const auto list = split(sequenceOutputText);
    return list;
}
const std::vector<FormatID>& heicSources() {
    static const auto list = split(heicSourceText);
    return list;
}
const std::vector<FormatID>& subtitleContainers() {
    static const auto list = split(subtitleContainerText);
    return list;
}
const std::vector<FormatID>& subtitleTracks() {
    static const auto list = split(subtitleTrackText);
    return list;
}
const std::set<FormatID>& imageInputs() {
    static const auto list = split(imageInputText);
    static const std::set<FormatID> set(list.begin(), list.end());
    return set;
}
// At present each video output is also a video input, so the union equals the input list; it keeps
// isVideo right for an output that is not read. The audio set is built the same way.
const std::set<FormatID>& videoSet() {
    static const auto set = joined(videoInputs(), videoOutputs());
    return set;
}
const std::set<FormatID>& audioSet() {
    static const auto set = joined(audioInputs(), audioOutputs());
    return set;
}

// Membership is by exact id, input-only formats included: "rmvb" is video although nothing writes
// it. "gif" is in neither set.
bool isVideo(const FormatID& id) { return videoSet().count(id) > 0; }
bool isAudio(const FormatID& id) { return audioSet().count(id) > 0; }

std::optional<AudioTarget> audioTarget(const FormatID& id) {
    for (const AudioRow& row : audioRows)
        if (row.format == id.raw) return row.target;
    return std::nullopt;
}

std::optional<Container> container(const FormatID& id) {
    // Without this an empty id would match the unused second slot of the "mov" row and come back
    // as a QuickTime container.
    if (id.raw.empty()) return std::nullopt;
    for (const ContainerRow& row : containerRows)
        if (row.formats[0] == id.raw || row.formats[1] == id.raw) return row.container;
    return std::nullopt;
}

std::string audioEncoder(std::string_view codec) {
    for (const Pair& pair : audioEncoders)
        if (pair.from == codec) return std::string(pair.to);
    return std::string(codec);
}

// "h264" gives h264_videotoolbox and libx264 with hardware, and libx264 alone without. The names
// are only candidates; whether the ffmpeg at hand has them is not checked here.
std::vector<std::string> videoEncoderCandidates(std::string_view codec, bool hardware) {
    std::vector<std::string> list;
    for (const EncoderRow& row : videoEncoders) {
        if (row.codec != codec) continue;
        for (std::string_view name : hardware ? row.hardware : row.software)
            if (!name.empty()) list.emplace_back(name);
    }
    return list;
}

// The tables are tried in turn: audio, container, animated. "mp3" gives libmp3lame; "mp4" has no
// audio row, so its default codec h264 leads to libx264. Only the first software candidate is
// named, not the alternatives after it.
std::vector<std::string> requiredEncoders(const FormatID& id) {
    if (auto target = audioTarget(id)) return {audioEncoder(target->codec)};
    if (auto row = container(id)) {
        auto candidates = videoEncoderCandidates(row->videoCodecs.front(), false);
        // An empty list would say that nothing is needed, so a codec without candidates yields one
        // empty name instead. Each default codec in containerRows has a row in videoEncoders, so
        // this guards later additions.
        return {candidates.empty() ? std::string() : candidates.front()};
    }
    for (const Pair& pair : animatedEncoders)
        if (pair.from == id.raw) return {std::string(pair.to)};
    return {};
}

} // namespace KestCore::MediaFormats
