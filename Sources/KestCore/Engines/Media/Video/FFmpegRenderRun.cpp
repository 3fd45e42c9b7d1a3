/*
 * Runs FFmpeg for one output, planning bit rates when a size target is set. resolveTarget must
 * come first, as it fills in the byte limit and the platform limits that render reads. render then
 * turns the limit into bit rates and perhaps a smaller height, and tries the variants in turn.
 * Each attempt goes through twoPass when a video rate was planned, or through a single runOnce.
 * All runs end in execute, which feeds FFmpeg's progress lines back as fractions of the expected
 * length.
 */
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/TextPieces.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace KestCore {

namespace {

constexpr const char* tooSmall = "목표 크기가 영상 길이에 비해 너무 작아요. 크기를 늘리거나 구간을 줄여 주세요.";
constexpr const char* notReached = "목표 크기 안으로 줄이지 못했어요. 목표 크기를 늘리거나 구간을 줄여 주세요.";
constexpr const char* emptyResult = "결과 파일이 비어 있어요.";

// A text shorter than the prefix is simply unequal, as substr stops at the end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only A to Z change, whatever the locale, so the bytes of UTF-8 paths in FFmpeg's messages stay
// intact.
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Lossless and fixed-rate codecs take no planned bit rate.
bool plannedRate(const std::string& codec) {
    static constexpr std::array<std::string_view, 7> fixed{"flac", "alac",    "pcm16le", "pcm16be",
                                                           "tta",  "wavpack", "amr"};
    return std::find(fixed.begin(), fixed.end(), codec) == fixed.end();
}

// Fits one run's 0…1 into its share of the whole: offset 0.25 and scale 0.25 turn 0.5 into 0.375.
// An empty progress is allowed.
FFmpegRender::Progress mapped(const FFmpegRender::Progress& progress, double offset, double scale) {
    return [progress, offset, scale](double f) {
        if (progress) progress(offset + f * scale);
    };
}

} // namespace

// The smallest limit wins among percentage, byte count and platform cap. For an 80 MB input, 50
// percent gives 40 MB, and the email target then lowers that to 25 MB. A percentage outside 1 to
// 99 or an unknown input size is ignored.
void FFmpegRender::resolveTarget(std::int64_t inputSize) {
    if (options.targetPercent && *options.targetPercent > 0 && *options.targetPercent < 100 && inputSize > 0)
        targetBytes = inputSize * *options.targetPercent / 100;
    if (options.targetBytes && *options.targetBytes > 0)
        targetBytes = targetBytes ? std::min(*targetBytes, *options.targetBytes) : *options.targetBytes;
    const auto cap = [&](std::int64_t limit) { targetBytes = targetBytes ? std::min(*targetBytes, limit) : limit; };
    switch (options.target) {
    // Returns before the codecs are forced, so a plain size limit keeps the user's codec choice.
    case MediaTarget::none: return;
    case MediaTarget::email: cap(25'000'000); break;
    case MediaTarget::discord: cap(10'000'000); break;
    case MediaTarget::whatsapp:
        cap(16'000'000);
        baseline = true;
        // A lower height chosen by the user is kept; the platform limit only reduces it.
        options.maxHeight = options.maxHeight ? std::min(*options.maxHeight, 720) : 720;
        maxFrameRate = 30;
        break;
    case MediaTarget::instagram:
        instagram = true;
        maxFrameRate = 30;
        break;
    }
    // Platform targets override the requested codecs, but only for video output.
    if (kind() == OutputKind::video) {
        options.videoCodec = "h264";
        options.audioCodec = "aac";
    }
}

std::vector<FFmpegRender::Variant> FFmpegRender::variants() const {
    // The second variant turns every switch off, as the plain fallback when the first attempt
    // fails.
    return {Variant{true, options.copyAudio, true}, Variant{false, false, false}};
}

// Stops at the first attempt that does not throw. The partial output is removed after each
// failure, so the next variant starts clean and a final failure leaves no broken file.
void FFmpegRender::eachVariant(const std::vector<Variant>& variants, bool retry, const fs::path& output,
                               CancelToken& cancel, const std::function<void(const Variant&)>& attempt) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
        try {
            attempt(variants[i]);
            return;
        } catch (const CancelledError&) {
            MediaFiles::removePartial({output});
            throw;
        } catch (...) {
            MediaFiles::removePartial({output});
            // Stopping the process can surface as an ordinary failure. Checking the token keeps a
            // cancelled job from starting the next variant.
            if (cancel.isCancelled()) throw CancelledError();
            if (!retry || i + 1 == variants.size()) throw;
        }
    }
}

void FFmpegRender::render(const fs::path& output, const std::optional<Segment>& segment,
                          std::optional<double> outputLimit, const Progress& progress) const {
    double T = segment ? segment->length : timelineDuration();
    if (!segment && outputLimit) T = std::min(T, *outputLimit);
    // render is const, and the plan may lower maxHeight, so it works on a copy that also serves
    // every variant.
    FFmpegRender C = *this;

    std::optional<int> audioKbps;
    std::optional<int> videoKbps;
    // Without a known length no rate can be planned, and the render falls back to quality mode.
    if (C.targetBytes && T > 0) {
        // Total kbps the limit allows, less 6 percent headroom. 25 MB over 120 seconds gives
        // 1666.7, of which 1566.7 is planned.
        const double K = static_cast<double>(*C.targetBytes) * 8 / T / 1000 * 0.94;
        switch (C.kind()) {
        case OutputKind::audio:
            if (plannedRate(C.audioCodecName())) audioKbps = static_cast<int>(std::clamp(std::trunc(K), 8.0, 320.0));
            break;
        case OutputKind::animated: break;
        case OutputKind::video: {
            // Sound gets a step that shrinks with the budget: 1566 leaves it 128 kbps, 500 leaves
            // 96.
            if (C.wantAudio()) audioKbps = K > 900 ? 128 : K > 300 ? 96 : K > 120 ? 64 : 32;
            // A further 8 kbps is held back: 1566 - 128 - 8 leaves 1430 for the picture.
            const double V = std::trunc(K) - audioKbps.value_or(0) - 8;
            if (V < 40) throw MediaFailure(tooSmall);
            videoKbps = static_cast<int>(V);
            const auto W = C.info.width(), H = C.info.height();
            if (W && H && *H > 0) {
                const double R = std::min(C.info.frameRate().value_or(30), C.maxFrameRate.value_or(60));
                const std::int64_t heightCap =
                    C.options.maxHeight && *C.options.maxHeight < *H ? *C.options.maxHeight : *H;
                std::optional<std::int64_t> chosen;
                // Takes the tallest step with at least 0.05 bits per pixel, or the lowest step if
                // none reaches it. At 1430 kbps and 30 fps, a 1920x1080 source gives 0.023 at 1080
                // and 0.052 at 720, so 720 is chosen.
                for (std::int64_t h : {2160, 1440, 1080, 720, 540, 480, 360, 240}) {
                    if (h > heightCap) continue;
                    chosen = h;
                    const double pixels = static_cast<double>(*W) * static_cast<double>(h) / static_cast<double>(*H) *
                                          static_cast<double>(h);
                    if (V * 1000 / (R * pixels) >= 0.05) break;
                }
                // Never enlarges. A source below 240 lines has no chosen step and keeps its
                // height.
                if (chosen && *chosen < *H) C.options.maxHeight = static_cast<int>(*chosen);
            }
            break;
        }
        }
    }

    std::error_code ignored;
    // FFmpeg runs inside the work folder, so a relative output path would otherwise land there.
    fs::path out = fs::absolute(output, ignored);
    if (out.empty()) out = output;
    eachVariant(C.variants(), true, out, C.token(), [&](const Variant& variant) {
        if (videoKbps) C.twoPass(out, segment, outputLimit, variant, *videoKbps, audioKbps, T, progress);
        else
            C.runOnce(C.arguments(out, segment, outputLimit, variant, std::nullopt, audioKbps, std::nullopt), T,
                      progress);
        // A zero exit status does not prove there is a file. Throwing inside the attempt lets the
        // next variant run.
        if (MediaFiles::size(out) <= 0) throw MediaFailure(emptyResult);
    });
}

// Encodes at the planned rate and, if the file is too big, once more at a corrected one. Each
// round owns half of the progress, split again between two passes.
void FFmpegRender::twoPass(const fs::path& output, const std::optional<Segment>& segment,
                           std::optional<double> outputLimit, const Variant& variant, int videoKbps,
                           std::optional<int> audioKbps, double length, const Progress& progress) const {
    // Bit-rate planning always asks for the software encoder, whatever the variant says.
    const std::string encoder = videoEncoder(false);
    // Relative to the work folder, the runs' working folder: x265 splits its
    // parameters at ":", which a full path may hold.
    const std::string prefix = "pass-" + makeUUID().substr(0, 8);
    // Without a limit S is 0, so only an empty or missing file would pass the size check.
    const std::int64_t S = targetBytes.value_or(0);
    int V = videoKbps;
    for (int n = 0; n < 2; ++n) {
        const double base = n * 0.5;
        if (twoPassEncoders().count(encoder)) {
            runOnce(arguments(output, segment, outputLimit, variant, V, audioKbps, Pass{1, prefix}), length,
                    mapped(progress, base, 0.25));
            runOnce(arguments(output, segment, outputLimit, variant, V, audioKbps, Pass{2, prefix}), length,
                    mapped(progress, base + 0.25, 0.25));
        } else {
            runOnce(arguments(output, segment, outputLimit, variant, V, audioKbps, std::nullopt), length,
                    mapped(progress, base, 0.5));
        }
        const std::int64_t size = MediaFiles::size(output);
        if (size <= S) {
            if (progress) progress(1);
            return;
        }
        // Scales the rate by the overshoot and takes off 8 percent more: a 10 MB limit, 1000 kbps
        // and an 11 MB result give 836. It never goes below 30 kbps.
        V = std::max(30, static_cast<int>(std::trunc(static_cast<double>(S) * V / static_cast<double>(size) * 0.92)));
    }
    throw MediaFailure(notReached);
}

void FFmpegRender::runOnce(const std::vector<std::string>& arguments, double expected, const Progress& progress) const {
    const auto result = execute(arguments, expected, progress);
    if (result.status != 0)
        throw MediaFailure(failureText(result.stderrText), MediaTools::errorTail(result.stderrText));
}

MediaProcess::Result FFmpegRender::execute(const std::vector<std::string>& arguments, double expected,
                                           const Progress& progress) const {
    // Otherwise a seek or a map that finds nothing ends well, with a file
    // of headers alone. Given last, just before the output.
    std::vector<std::string> checked = arguments;
    // Must stand before the last argument, the output, because FFmpeg applies options to what
    // follows them.
    const std::initializer_list<std::string> failEmpty{"-abort_on", "empty_output"};
    checked.insert(checked.empty() ? checked.end() : checked.end() - 1, failEmpty);
    return MediaProcess::run(ffmpeg, checked, token(), false, progressReader(expected, progress), {},
                             work.empty() ? std::nullopt : std::optional<fs::path>(work));
}

std::optional<double> FFmpegRender::progressLine(std::string_view line, double expected) {
    // Both keys carry microseconds despite the "ms" in one, so they share a divisor. 30000000 with
    // 60 seconds expected gives 0.5. A value that is not a number, such as "N/A", yields nothing.
    if (startsWith(line, "out_time_us=") || startsWith(line, "out_time_ms=")) {
        const auto pieces = nonEmptyPieces(line, '=');
        if (auto value = Numbers::parseDouble(pieces.back()); value && expected > 0)
            return *value / 1'000'000 / expected;
    }
    if (line == "progress=end") return 1.0;
    return std::nullopt;
}

MediaProcess::LineAction FFmpegRender::progressReader(double expected, Progress progress) {
    return [expected, progress = std::move(progress)](const std::string& line) {
        if (auto fraction = progressLine(line, expected); fraction && progress) progress(*fraction);
    };
}

// The first phrase found decides the message, so the order is the priority when the log holds
// several. Phrases must be lower case, as the text is lowered first.
std::string FFmpegRender::failureText(const std::string& standardError) {
    const std::string text = asciiLower(standardError);
    const auto has = [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; };
    if (has("no space left")) return "디스크 공간이 부족해요.";
    if (has("invalid data found")) return "손상되었거나 지원하지 않는 미디어 파일이에요.";
    if (has("unknown encoder") || has("encoder not found")) return "필요한 인코더가 FFmpeg에 없어요.";
    if (has("does not contain any stream") || has("matches no streams")) return "변환할 트랙이 없어요.";
    // This is the message that the "-abort_on empty_output" option in execute brings about.
    if (has("empty output")) return emptyResult;
    return "FFmpeg가 이 파일을 변환하지 못했어요.";
}

} // namespace KestCore
