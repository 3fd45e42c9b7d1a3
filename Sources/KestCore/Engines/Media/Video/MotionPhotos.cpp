/*
 * Turns a video into a photo that carries motion, and takes the motion back out. One form is a
 * single JPEG with an MP4 appended and XMP that states the MP4's length; the other is a folder
 * with a still and a QuickTime movie that share an identifier. Both start from a short H.264 clip
 * transcoded into the work folder, and the picture from the clip's middle becomes the still.
 * Extraction needs no ffmpeg: it finds where the appended movie starts and copies from there to
 * the end of the file. Failed writes surface as MediaFailure, with the tool's or system's text as
 * the detail where there is one.
 */
#include "KestCore/Engines/Media/Video/MotionPhotos.hpp"

#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/QuickTimeBoxes.hpp"
#include "KestCore/Engines/Visual/Modules/MediaStills.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Regex.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore::MotionPhotos {

namespace {

constexpr const char* noVideo = "영상 트랙이 없어요.";
constexpr const char* frameFailed = "대표 사진을 만들지 못했어요.";
constexpr const char* jpegFailed = "JPEG를 만들지 못했어요.";
constexpr const char* photoSaveFailed = "모션 포토를 저장하지 못했어요.";
constexpr const char* noMotion = "이 사진에는 움직이는 영상이 들어 있지 않아요.";
constexpr const char* videoSaveFailed = "영상을 저장하지 못했어요.";
constexpr const char* stillFailed = "라이브 포토 사진을 저장하지 못했어요.";
constexpr const char* movieFailed = "라이브 포토 영상을 만들지 못했어요.";

// Only this much of the file's start is searched for XMP; a file whose XMP lies further in is left
// to the byte searches in videoOffset.
constexpr std::size_t xmpWindow = 262'144;
// ICU work units (about a millisecond each) per pattern: the text is the file's.
constexpr int xmpTimeLimit = 500;
constexpr const char* xmpSignature = "http://ns.adobe.com/xap/1.0/";

using ByteOrder::appendBE16;
using ByteOrder::appendBE32;
using QuickTimeBoxes::readBE32;

// Needs 12 readable bytes at the offset. The box size must lie in 8...512, so the four letters
// turning up by chance in picture data are mostly rejected. Negative offsets go first, before the
// unsigned cast would make them huge.
bool isFtyp(std::string_view bytes, std::int64_t offset) {
    if (offset < 0 || std::uint64_t(offset) + 12 > bytes.size()) return false;
    const auto at = std::size_t(offset);
    const std::uint32_t size = readBE32(bytes, at);
    return bytes.substr(at + 4, 4) == "ftyp" && size >= 8 && size <= 512;
}

// A segment right after SOI, or after an APP0 there; the bytes unchanged
// when they are no JPEG, the APP0 runs past them or the payload is too long.
std::string insertSegment(std::string_view jpeg, unsigned char marker, std::string_view payload) {
    if (jpeg.size() <= 4 || std::uint8_t(jpeg[0]) != 0xFF || std::uint8_t(jpeg[1]) != 0xD8) return std::string(jpeg);
    std::size_t at = 2;
    if (std::uint8_t(jpeg[2]) == 0xFF && std::uint8_t(jpeg[3]) == 0xE0 && jpeg.size() > 6) {
        // The segment's length counts its own two bytes but not the two marker bytes before it. A
        // length of 16 therefore ends the APP0 at 4 + 16 = 20, which is where the new segment
        // goes.
        const std::size_t length = (std::size_t(std::uint8_t(jpeg[4])) << 8) | std::uint8_t(jpeg[5]);
        if (length < 2 || 4 + length > jpeg.size()) return std::string(jpeg);
        at = 4 + length;
    }
    // The 16-bit length field counts itself too, so a payload can have at most 65,533 bytes.
    if (payload.size() + 2 > 65'535) return std::string(jpeg);
    std::string out;
    // The extra 4 bytes are the marker and the length field.
    out.reserve(jpeg.size() + payload.size() + 4);
    out.append(jpeg.substr(0, at));
    out += char(0xFF);
    out += char(marker);
    appendBE16(out, std::uint32_t(payload.size() + 2));
    out.append(payload);
    out.append(jpeg.substr(at));
    return out;
}

// An absolute path starts with a slash, so ffmpeg cannot take a file name with a leading dash for
// an option. If the current folder cannot be read, fs::absolute gives an empty path and the path
// is used as it came.
std::string absolutePath(const fs::path& path) {
    std::error_code ignored;
    const fs::path out = fs::absolute(path, ignored);
    return (out.empty() ? path : out).lexically_normal().string();
}

std::string systemText(int error) { return std::strerror(error); }

// A read-only mapping of a whole file; an empty file maps to nothing.
class MappedFile {
public:
    // Throws FileError when the path cannot be opened or mapped, or is no regular file; the
    // descriptor is closed on every way out.
    explicit MappedFile(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            throw FileError(FileIO::describe(path, error), error);
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int error = errno ? errno : EINVAL;
            ::close(fd);
            throw FileError(FileIO::describe(path, error), error);
        }
        size_ = std::size_t(info.st_size);
        // mmap refuses a length of zero, so an empty file keeps the null pointer and gives an
        // empty view.
        if (size_ > 0) {
            void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                const int error = errno;
                ::close(fd);
                throw FileError(FileIO::describe(path, error), error);
            }
            // The mapping outlives the descriptor, which can be closed right away.
            data_ = static_cast<const char*>(at);
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    // A copy would unmap the same memory a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // The view points into the mapping and is valid only while this object lives.
    std::string_view bytes() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Parts written through a hidden file beside `output`, so a failure never
// leaves a half-written file under the final name.
void writeParts(const fs::path& output, std::initializer_list<std::string_view> parts) {
    // Parts go out in order with nothing between them. A FileError thrown from the callback
    // reports the failure to the caller.
    FileIO::writeThrough(output, [&](const fs::path& temporary) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            throw FileError(systemText(error), error);
        }
        int error = 0;
        // After the first error the other parts are skipped, but the descriptor still gets closed
        // below.
        for (std::string_view part : parts)
            if (!error) error = FileIO::writeAll(fd, part);
        // close can be the first call to report a failed write; an earlier error is kept over it.
        if (::close(fd) != 0 && !error) error = errno;
        if (error) throw FileError(systemText(error), error);
    });
}

// A FileError is reduced to the system's text for its code, since its own message may already be a
// full sentence with the path.
std::string describeError(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) return systemText(file->code);
    return error.what();
}

} // namespace

// Picks the stretch to keep, or nothing when the whole clip fits the limit. Only the first given
// part counts, and it is cut to the limit as well. A 25 s video with limit 10 and no parts gives
// 0...10; a 2 s video with limit 3 gives nothing.
std::optional<ClipPart> trimmedPart(const std::optional<std::vector<ClipPart>>& parts, double duration,
                                    double limit) {
    const bool given = parts && !parts->empty();
    const double s = given ? parts->front().start : 0;
    const double e = std::min({duration, s + limit, given ? parts->front().end : duration});
    // Differences up to a millisecond count as no trimming. The end stays at least 0.1 s after the
    // start even when the start lies past the video: start 5 with duration 4 gives 5...5.1.
    if (s > 0.001 || e < duration - 0.001) return ClipPart{s, std::max(e, s + 0.1), 1, 1};
    return std::nullopt;
}

// Transcodes the input to a clip of at most `limit` seconds, give or take the rounding in
// trimmedPart. `factor` is the share of the whole job's progress this step fills. The clip stays
// in the work folder for the caller to read.
Clip prepareClip(const fs::path& ffmpeg, const ConvertRequest& request, const MediaOptions& options, double limit,
                 const std::string& container, double factor, MediaProgress& progress, CancelToken& cancel) {
    const MediaInfo info = MediaProbe::probe(request.input, cancel);
    if (!info.hasVideo()) throw MediaFailure(noVideo);
    // Starts from default options, so a choice of the request reaches the transcoder only if it is
    // copied here.
    MediaOptions clip;
    clip.quality = options.quality.value_or(75);
    clip.videoCodec = "h264";
    // 1920 is both the default and the ceiling: 1080 stays 1080, 2160 becomes 1920.
    clip.maxHeight = options.maxHeight && *options.maxHeight < 1920 ? *options.maxHeight : 1920;
    clip.hardware = options.hardware;
    clip.removeAudio = options.removeAudio;
    clip.copyAudio = false;
    clip.stripMetadata = true;
    clip.crop = MediaCrop::none;
    clip.target = MediaTarget::none;
    clip.closeGaps = true;
    const std::optional<ClipPart> part = trimmedPart(options.parts, info.duration, limit);
    if (part) clip.parts = std::vector<ClipPart>{*part};

    const fs::path url = request.work / ("clip-" + MediaTools::tag() + "." + container);
    // With a factor of 0.8, a half-finished transcode reports 0.4. The lambda refers to the
    // caller's reporter, so it must not outlive this call.
    const auto scaled = MediaProgress::make([&progress, factor](double f) { progress.report(f * factor); });
    FFmpegEngine::transcode(ffmpeg, request.input, url, clip, request.work, *scaled, cancel, {}, info);

    // The encoded length can differ from the planned one, and the callers take the middle of the
    // clip from it, so the finished file is measured where possible.
    double duration = part ? part->end - part->start : info.duration;
    try {
        // Our own MP4 or QuickTime file: libavformat in process, no ffprobe start.
        const double probed = MediaProbe::avProbe(url, cancel).duration;
        if (probed > 0) duration = probed;
    } catch (const CancelledError&) {
        // A cancellation has to end the job, unlike the probe errors that the next handler
        // swallows.
        throw;
    } catch (const std::exception&) {
        // The planned length stands in.
    }
    return Clip{url, duration};
}

// Grabs one picture at `at` seconds through a PNG in the work folder. The result is never null and
// is at least one pixel wide.
std::shared_ptr<const VisualKit::PixelBuffer> frame(const fs::path& ffmpeg, const Clip& clip, double at,
                                                    const fs::path& work, CancelToken& cancel) {
    FileIO::makeFolders(work);
    const fs::path still = work / ("still-" + MediaTools::tag() + ".png");
    // "-ss" stands before "-i", so ffmpeg seeks in the input instead of decoding up to the time.
    // The output name is escaped because the image2 writer reads '%' as a number pattern.
    const std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y", "-ss",
                                        Numbers::fixedDigits(std::max(at, 0.0), 3), "-i", absolutePath(clip.url),
                                        "-frames:v", "1", "-c:v", "png", "-f", "image2",
                                        FFmpegEngine::escapePercent(absolutePath(still))};
    const auto result = MediaProcess::run(ffmpeg, args, cancel);
    if (result.status != 0) throw MediaFailure(frameFailed, MediaTools::errorTail(result.stderrText));
    auto picture = MediaStills::picture(still);
    // ffmpeg can exit with 0 without having written a frame, for instance after a seek past the
    // end, so the file itself is checked too.
    if (!picture || picture->width < 1) throw MediaFailure(frameFailed);
    return picture;
}

// Writes the movie's length in both the MicroVideo and the Container form, so readers of either
// find it. The length counts back from the end of the file, which is why it can be written before
// the JPEG's final size is known.
std::string motionXMP(std::int64_t videoLength, std::int64_t presentationUs) {
    const std::string length = Numbers::decimal(videoLength);
    const std::string time = Numbers::decimal(presentationUs);
    const std::vector<std::string> lines{
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Kestrand">)",
        R"( <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)",
        R"(  <rdf:Description rdf:about="")",
        R"(    xmlns:GCamera="http://ns.google.com/photos/1.0/camera/")",
        R"(    xmlns:Container="http://ns.google.com/photos/1.0/container/")",
        R"(    xmlns:Item="http://ns.google.com/photos/1.0/container/item/")",
        R"(    GCamera:MotionPhoto="1" GCamera:MotionPhotoVersion="1")",
        R"(    GCamera:MotionPhotoPresentationTimestampUs=")" + time + "\"",
        R"(    GCamera:MicroVideo="1" GCamera:MicroVideoVersion="1")",
        R"(    GCamera:MicroVideoOffset=")" + length + "\"",
        R"(    GCamera:MicroVideoPresentationTimestampUs=")" + time + "\">",
        R"(   <Container:Directory>)",
        R"(    <rdf:Seq>)",
        R"(     <rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="Primary" Item:Length="0" Item:Padding="0"/></rdf:li>)",
        R"(     <rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto" Item:Length=")" +
            length + R"(" Item:Padding="0"/></rdf:li>)",
        R"(    </rdf:Seq>)",
        R"(   </Container:Directory>)",
        R"(  </rdf:Description>)",
        R"( </rdf:RDF>)",
        R"(</x:xmpmeta>)",
    };
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::string insertXMP(std::string_view jpeg, const std::string& xmp) {
    std::string payload(xmpSignature);
    // The zero byte ends the signature and belongs to it; the string constructor above stopped
    // short of it.
    payload += '\0';
    payload += xmp;
    return insertSegment(jpeg, 0xE1, payload);
}

// Tries the stated lengths first, then the marker text, then a plain search for an ftyp box. Each
// candidate must look like the start of a movie, so a wrong length only leads to the next attempt.
std::optional<std::int64_t> videoOffset(std::string_view bytes) {
    const auto size = std::int64_t(bytes.size());
    const std::string_view text = bytes.substr(0, std::min(bytes.size(), xmpWindow));
    // Compiled once, on the first call. The second and third patterns differ only in the order of
    // the attributes.
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> compiled;
        for (const char* p : {R"re(MicroVideoOffset[=\s"'>]+(\d+))re",
                              R"re(Item:Semantic="MotionPhoto"[^>]*?Item:Length="(\d+)")re",
                              R"re(Item:Length="(\d+)"[^>]*?Item:Semantic="MotionPhoto")re"})
            compiled.push_back(*Regex::compile(p, xmpTimeLimit));
        return compiled;
    }();
    for (const Regex& pattern : patterns) {
        // A timed-out search counts as no match.
        const auto found = pattern.findAll(text);
        if (!found || found->empty() || found->front().groups.size() < 2 || !found->front().groups[1]) continue;
        const auto n = Numbers::parseInteger(*found->front().groups[1]);
        // A length of zero, or one that reaches the file's start or beyond, leaves no room for a
        // photo before the movie.
        if (!n || *n <= 0 || *n >= size) continue;
        // In a file of 5,000,000 bytes a stated length of 2,000,000 puts the movie at 3,000,000.
        if (isFtyp(bytes, size - *n)) return size - *n;
    }
    // The marker has 16 characters and the movie follows it directly. Only its first occurrence is
    // tried.
    const std::size_t marker = bytes.find("MotionPhoto_Data");
    if (marker != std::string_view::npos && isFtyp(bytes, std::int64_t(marker + 16))) return std::int64_t(marker + 16);
    // Starting at 8 skips the ftyp box at the very start of a file, such as a HEIC photo's own,
    // whose letters stand at 4.
    for (std::size_t p = bytes.find("ftyp", 8); p != std::string_view::npos; p = bytes.find("ftyp", p + 1)) {
        const std::size_t candidate = p - 4;
        // Later hits lie even closer to the end, so the search can stop here.
        if (candidate + 12 > bytes.size()) break;
        const std::uint32_t box = readBE32(bytes, candidate);
        if (box >= 8 && box <= 512) return std::int64_t(candidate);
    }
    return std::nullopt;
}

// Keeps up to 10 s. The transcode fills the first 80 percent of the progress.
std::vector<fs::path> createAndroid(const fs::path& ffmpeg, const ConvertRequest& request, const MediaOptions& options,
                                    MediaProgress& progress, CancelToken& cancel) {
    const Clip clip = prepareClip(ffmpeg, request, options, 10, "mp4", 0.8, progress, cancel);
    const double t = clip.duration / 2;
    const auto picture = frame(ffmpeg, clip, t, request.work, cancel);
    const auto jpeg = MediaStills::jpeg(*picture, 90);
    if (!jpeg) throw MediaFailure(jpegFailed);
    const MappedFile video(clip.url);
    // In microseconds: a 10 s clip has its still at 5 s, written as 5000000.
    const auto presentation = std::int64_t(t * 1'000'000);
    const std::string photo = insertXMP(*jpeg, motionXMP(std::int64_t(video.bytes().size()), presentation));
    // The last point where a cancellation stops the job before the output is written.
    cancel.check();
    try {
        // The movie must come last with nothing after it, or the length in the XMP would no longer
        // lead to its start.
        writeParts(request.output, {photo, video.bytes()});
    } catch (const std::exception& error) {
        MediaFiles::removePartial({request.output});
        throw MediaFailure(photoSaveFailed, describeError(error));
    }
    progress.report(1);
    return {request.output};
}

std::vector<fs::path> extract(const ConvertRequest& request, MediaProgress& progress, CancelToken& cancel) {
    const MappedFile photo(request.input);
    cancel.check();
    const auto offset = videoOffset(photo.bytes());
    if (!offset) throw MediaFailure(noMotion);
    try {
        // Copies everything up to the end of the file, including bytes that may follow the movie.
        writeParts(request.output, {photo.bytes().substr(std::size_t(*offset))});
    } catch (const std::exception& error) {
        MediaFiles::removePartial({request.output});
        throw MediaFailure(videoSaveFailed, describeError(error));
    }
    progress.report(1);
    return {request.output};
}

// Builds a big-endian TIFF block whose only content is a maker note with the identifier. It has no
// "Exif" prefix; writeStill adds that for JPEG. The identifier needs at least 4 characters,
// because TIFF keeps values of up to 4 bytes, the zero included, inside the entry and not at an
// offset.
std::string liveExif(const std::string& identifier) {
    // Maker note: signature, version 1, byte order, then one IFD whose
    // offsets count from the note's own start.
    std::string note("Apple iOS", 9);
    note += '\0';
    appendBE16(note, 0x0001);
    note += "MM";
    // The value follows the entry count (2), one entry (12) and the next-IFD offset (4). The note
    // has 14 bytes so far, so this is 32.
    const std::uint32_t valueAt = std::uint32_t(note.size()) + 2 + 12 + 4;
    appendBE16(note, 1);
    appendBE16(note, 0x0011);
    appendBE16(note, 2); // ASCII
    // The count includes the closing zero: 37 for an identifier of 36 characters.
    appendBE32(note, std::uint32_t(identifier.size() + 1));
    appendBE32(note, valueAt);
    // A next-IFD offset of 0 ends the chain.
    appendBE32(note, 0);
    note += identifier;
    note += '\0';

    std::string tiff = "MM";
    // Byte order, the number 42 and the offset of IFD0 make up the 8-byte TIFF header.
    appendBE16(tiff, 42);
    appendBE32(tiff, 8);
    // IFD0: the Exif IFD pointer alone.
    const std::uint32_t exifAt = 8 + 2 + 12 + 4;
    appendBE16(tiff, 1);
    appendBE16(tiff, 0x8769);
    appendBE16(tiff, 4); // LONG
    appendBE32(tiff, 1);
    appendBE32(tiff, exifAt);
    appendBE32(tiff, 0);
    // Exif IFD: the maker note alone.
    const std::uint32_t noteAt = exifAt + 2 + 12 + 4;
    appendBE16(tiff, 1);
    appendBE16(tiff, 0x927C);
    appendBE16(tiff, 7); // UNDEFINED
    appendBE32(tiff, std::uint32_t(note.size()));
    appendBE32(tiff, noteAt);
    appendBE32(tiff, 0);
    return tiff + note;
}

// Prefers HEIC and falls back to JPEG on any other outcome; returns the path actually written.
fs::path writeStill(const VisualKit::PixelBuffer& picture, const std::string& identifier, const fs::path& base) {
    const std::string exif = liveExif(identifier);
    // The extension is appended, not replaced, so a name like "trip.v2" keeps its last part.
    const fs::path heic = base.string() + ".heic";
    if (MediaStills::heic(picture, heic, 90, exif) == MediaStills::HEICOutcome::written) return heic;
    const fs::path jpg = base.string() + ".jpg";
    if (const auto jpeg = MediaStills::jpeg(picture, 90)) {
        // The explicit length keeps the two zero bytes, at which a plain C string would end.
        const std::string withExif = insertSegment(*jpeg, 0xE1, std::string("Exif\0\0", 6) + exif);
        try {
            writeParts(jpg, {withExif});
            return jpg;
        } catch (const std::exception&) {
            MediaFiles::removePartial({jpg});
        }
    }
    throw MediaFailure(stillFailed);
}

// Copies the clip's streams into a new movie with the identifier, then adds the still's time. The
// work happens on a temporary file, so `movie` appears only when complete.
void writeLiveMovie(const fs::path& ffmpeg, const fs::path& clip, const fs::path& movie, const std::string& identifier,
                    double stillTime, CancelToken& cancel) {
    // A clip without video fails at ffmpeg's "-map 0:v:0", with its reason.
    const fs::path temporary = FileIO::temporaryBeside(movie);
    try {
        std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error", "-y"};
        for (std::string& word : FFmpegRender::userInput(absolutePath(clip))) args.push_back(std::move(word));
        // The '?' makes the sound optional. The source's tags are dropped, and use_metadata_tags
        // lets the muxer write a key it does not know by itself. The closing "-metadata" takes the
        // next argument as its value.
        for (const char* word : {"-map", "0:v:0", "-map", "0:a:0?", "-c", "copy", "-map_metadata", "-1", "-fflags",
                                 "+bitexact", "-movflags", "use_metadata_tags", "-metadata"})
            args.emplace_back(word);
        args.push_back("com.apple.quicktime.content.identifier=" + identifier);
        args.insert(args.end(), {"-f", "mov", absolutePath(temporary)});
        const auto result = MediaProcess::run(ffmpeg, args, cancel);
        if (result.status != 0) throw MediaFailure(movieFailed, MediaTools::errorTail(result.stderrText));
        try {
            // Must wait until ffmpeg has finished the file, and comes before the rename so the
            // final name never shows a movie without its still time.
            QuickTimeBoxes::appendStillTime(temporary, stillTime);
        } catch (const std::runtime_error& error) {
            throw MediaFailure(movieFailed, std::string(error.what()));
        }
        cancel.check();
        std::error_code renamed;
        fs::rename(temporary, movie, renamed);
        if (renamed) throw MediaFailure(movieFailed, renamed.message());
    } catch (...) {
        // Runs for cancellations too.
        MediaFiles::removePartial({temporary, movie});
        throw;
    }
}

// Here the output is a folder. Keeps up to 3 s; the transcode fills the first 60 percent of the
// progress.
std::vector<fs::path> createLivePhoto(const fs::path& ffmpeg, const ConvertRequest& request,
                                      const MediaOptions& options, MediaProgress& progress, CancelToken& cancel) {
    const fs::path& folder = request.output;
    std::error_code ignored;
    // Asked before anything is created, because the cleanup may remove the whole folder only if
    // this call made it.
    const bool existed = fs::exists(folder, ignored);
    try {
        const Clip clip = prepareClip(ffmpeg, request, options, 3, "mov", 0.6, progress, cancel);
        const double t = clip.duration / 2;
        // The same identifier goes into the still's maker note and the movie's metadata; it is
        // what ties the two files together.
        const std::string identifier = makeUUID();
        FileIO::makeFolders(folder, 0755);
        const fs::path base = folder / request.input.stem();
        const fs::path movie = base.string() + ".mov";
        // The still (grab, decode, encode) and the remux share nothing but
        // the clip: one runs beside the other.
        auto still = std::async(std::launch::async, [&] {
            // Runs on its own thread with references to the locals above. They stay valid because
            // both get() and the destructor of a future from std::async wait for the task.
            const auto picture = frame(ffmpeg, clip, t, request.work, cancel);
            return writeStill(*picture, identifier, base);
        });
        // The movie's failure is held back so that the still's result is collected first and its
        // error can take precedence.
        std::exception_ptr movieFailure;
        try {
            writeLiveMovie(ffmpeg, clip.url, movie, identifier, t, cancel);
        } catch (...) {
            movieFailure = std::current_exception();
        }
        try {
            still.get();
        } catch (...) {
            // No movie without its still; the still's failure comes first.
            if (!movieFailure) MediaFiles::removePartial({movie});
            throw;
        }
        progress.report(0.7);
        // Reached with a finished still, so the movie's failure is the one to report.
        if (movieFailure) std::rethrow_exception(movieFailure);
        progress.report(1);
        return {folder};
    } catch (...) {
        if (!existed) MediaFiles::removePartial({folder});
        throw;
    }
}

} // namespace KestCore::MotionPhotos
