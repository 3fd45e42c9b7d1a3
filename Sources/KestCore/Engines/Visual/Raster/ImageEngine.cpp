/*
 * Converts one input picture to one output file by the cheapest path its options allow.
 * ImageEngine::render branches on the target: GIF and APNG animations are fed frame by frame, PDFs
 * page by page, and other targets try a single streamed pass before falling back to a full decode
 * in memory. WebPImageEngine runs an encoder program on files in the work folder, but leaves
 * animations to the library's saver. The feeds passed to the writers are closures that borrow
 * locals, so a writer must be done with them before the calling method returns.
 */
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"

#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageReaders.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Processes/ProcessSafety.hpp"
#include "KestCore/Platform/Processes/ProgramLocator.hpp"
#include "KestCore/Platform/Text/UUID.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace KestCore {

namespace {

// A PDF ends after this many frames of the source; further ones are left out without an error.
constexpr int pdfPageLimit = 2000;
constexpr Seconds encoderTimeout = WebPImageEngine::encoderTimeout;
const char* const ownEncoder = WebPImageEngine::ownEncoder;

// Our encoder ends with this process, a kill -9 included.
std::vector<std::pair<std::string, std::string>> encoderEnvironment() { return {ProcessSafety::parentEntry()}; }

// An empty callback is allowed and means that nobody is listening.
void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// The backdrop goes first, judged on the border as decoded, and its result is what apply then
// sizes and turns.
vips::VImage piped(const vips::VImage& decoded, const ImageOptions& options) {
    return ImagePipeline::apply(options.removeBackground ? BackgroundRemovalEngine::backdropCutout(decoded) : decoded,
                                options, true);
}

vips::VImage still(const vips::VImage& decoded, const ImageOptions& options) {
    // Kept in memory: a size search encodes the same picture many times.
    return piped(decoded, options).copy_memory();
}

// A JPEG file whose pixels the pipeline would leave exactly as they are:
// upright as stored, in sRGB, not sized, turned, greyed or cut out.
bool untouchedJPEG(const ImageSource& source, const ImageOptions& options) {
    if (source.codec() != ImageCodec::jpeg || source.frameCount() != 1 || options.removeBackground ||
        options.grayscale || options.rotate % 360 != 0 || options.flipH || options.flipV)
        return false;
    // Whatever cannot be settled from the header counts as touched; render then decodes the
    // picture, which costs more but does not depend on these facts.
    const std::optional<vips::VImage> head = source.header(0);
    const auto size = source.declaredSize();
    if (!head || !size || size->first > std::numeric_limits<int>::max() ||
        size->second > std::numeric_limits<int>::max())
        return false;
    // Orientation 1 is upright, and a missing tag counts as upright too.
    if (head->get_typeof(VIPS_META_ORIENTATION) && head->get_int(VIPS_META_ORIENTATION) != 1) return false;
    // The bytes will be used without a colour conversion, so an embedded profile has to be sRGB; a
    // file with no profile passes.
    if (head->get_typeof(VIPS_META_ICC_NAME) && !ImageLayer::hasSRGBProfile(*head)) return false;
    const auto target = ImagePipeline::targetSize(int(size->first), int(size->second), options);
    return !target || (target->first == size->first && target->second == size->second);
}

// Whether a conversion can run as one pass from the decoder to the saver:
// nothing in it needs the whole picture at once or more than one encoding.
bool streams(const std::string& ext, const ImageOptions& options) {
    return ImageWriter::writesFile(ext) && !options.maxBytes && !options.removeBackground && !options.trimTransparent &&
           options.rotate % 360 == 0 && !options.flipH && !options.flipV;
}

// A JPEG or PNG decoded in order and saved as JPEG or PNG with its pixels
// untouched leaves the workers nothing to share: the decoder runs one band at
// a time under its own lock and the saver encodes on its writing thread.
bool plainPass(const ImageSource::Streamed& decoded, const vips::VImage& piped, const std::string& ext) {
    // Comparing the two VipsImage pointers tells whether the pipeline handed back the very image
    // it was given. A step added to it makes a new image, and then the workers do have something
    // to share.
    return decoded.sequential && piped.get_image() == decoded.image.get_image() && (ext == "jpg" || ext == "png");
}

using ImageWriter::withFewWorkers;

void writeBytes(const fs::path& output, const std::string& bytes) {
    FileIO::writeAtomically(output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

bool fitsWebP(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= WebPImageEngine::maxSide && height <= WebPImageEngine::maxSide;
}

std::string webpTooLarge(std::int64_t width, std::int64_t height) {
    return "WebP는 가로와 세로가 각각 " + std::to_string(WebPImageEngine::maxSide) + "픽셀까지예요: 이 이미지는 " +
           std::to_string(width) + " × " + std::to_string(height) + "픽셀이에요.";
}

// A cwebp that is not our own program: ours has no lossless mode.
std::optional<fs::path> losslessEncoder() {
    // The engines candidate is tried before the system folders. A match whose file name is
    // ownEncoder counts as no match, since it cannot do what is asked here.
    const ProgramLocator locator;
    std::vector<ProgramLocator::Candidate> candidates{locator.engines("cwebp")};
    for (auto& c : locator.inFolders(ProgramLocator::systemFolders(), "cwebp")) candidates.push_back(std::move(c));
    auto found = locator.first(candidates);
    if (found && found->filename() == ownEncoder) return std::nullopt;
    return found;
}

// Several frames in any other codec are no animation to encodeFile, which goes on to convert frame
// 0 alone.
bool animated(ImageCodec codec) {
    return codec == ImageCodec::gif || codec == ImageCodec::apng || codec == ImageCodec::webp;
}

// Our encoder reads these itself; CMYK JPEGs go through the image layer,
// whose CMYK conversion it does not share.
bool readByOwnEncoder(const ImageSource& source) {
    if (source.frameCount() != 1) return false;
    switch (source.codec()) {
    case ImageCodec::png:
    case ImageCodec::webp: return true;
    case ImageCodec::jpeg: {
        // A JPEG whose header cannot be had is treated like a CMYK one and takes the full decode.
        const auto header = source.header(0);
        return header && header->interpretation() != VIPS_INTERPRETATION_CMYK;
    }
    default: return false;
    }
}

// Every frame with its own delay, each decoded and sized as the writer takes it.
void writeAnimation(const ImageSource& source, const ImageOptions& options, const fs::path& output,
                    const ProgressAction& progress, CancelToken& cancel) {
    const ImageWriter::FrameReader reader = ImageWriter::FrameReader::open(source);
    const int count = reader.count();
    // The feed offers the frames in two ways: `strip` gives them all as one lazy picture for a
    // single pass, `image` gives them one at a time. writeAnimatedWebP tries the strip first and
    // turns to `image` when that does not work out.
    ImageWriter::FrameFeed feed;
    for (int i = 0; i < count; ++i) feed.delays.push_back(reader.delay(i));
    feed.image = [&](int i) {
        vips::VImage frame = ImagePipeline::apply(reader.frame(i, cancel).image, options, false);
        // Frames fill the stretch from 0.1 to 0.9: with 10 frames, i = 4 reports 0.1 + 0.8 * 5 /
        // 10 = 0.5.
        report(progress, 0.1 + 0.8 * (i + 1) / count);
        return frame;
    };
    feed.strip = [&]() -> std::optional<vips::VImage> {
        const std::optional<vips::VImage> all = reader.strip(cancel);
        if (!all) return std::nullopt;
        std::optional<vips::VImage> piped;
        try {
            // The height passed is that of one frame, not of the whole strip, so the sizing is
            // worked out for a frame.
            piped = ImagePipeline::applyToStrip(*all, options, all->width(), all->get_int(VIPS_META_PAGE_HEIGHT));
        } catch (const vips::VError&) {
            // Not a failure of the conversion: returning nothing makes the writer take the frames
            // from feed.image.
            return std::nullopt;
        }
        return piped;
    };
    // The strip pass does not call feed.image, so its progress has to come from here, as each
    // frame begins.
    feed.begun = [&](int i) { report(progress, 0.1 + 0.8 * (i + 1) / count); };
    ImageWriter::writeAnimatedWebP(feed, ImageRules::quality(options.quality), options.losslessWebP, output, cancel);
    report(progress, 1.0);
}

} // namespace

// ---- ImageEngine

std::shared_ptr<const ImageEngine> ImageEngine::shared() {
    // Built on first use, once even when several threads arrive together, as C++ guarantees for
    // local statics. The constructor is private, which is why make_shared cannot be used.
    static const std::shared_ptr<const ImageEngine> engine(new ImageEngine());
    return engine;
}

std::vector<fs::path> ImageEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                           CancelToken& cancel) const {
    VisualKit::guardFiles(request.input, request.output);
    const ImageOptions options = request.options.image.value_or(ImageOptions{});
    report(progress, 0.02);
    VisualKit::perFile(
        [&] { return render(request.input, request.edge.to.raw, request.output, options, progress, cancel); });
    return {request.output};
}

fs::path ImageEngine::render(const fs::path& input, const std::string& target, const fs::path& output,
                             const ImageOptions& options, const ProgressAction& progress, CancelToken& cancel) {
    const ImageSource source = ImageSource::open(input);
    // Read before any pixels are decoded: the PDF branch takes its resolution from here, and the
    // still-picture branches pass it to the encoder.
    const ImageWriter::Source meta = ImageWriter::source(source, 0);

    // Only several frames make an animation; a single one goes on to the still-picture path
    // further down.
    if ((target == "gif" || target == "apng") && source.frameCount() > 1) {
        const ImageWriter::FrameReader reader = ImageWriter::FrameReader::open(source);
        const double speed = ImageRules::animationSpeed(options.animationSpeed);
        const int count = reader.count();
        ImageWriter::FrameFeed feed;
        // Speed divides the delay: at speed 2 a frame of 0.1 s is shown for 0.05 s. The writers
        // raise the result to their own minimum afterwards.
        for (int i = 0; i < count; ++i) feed.delays.push_back(reader.delay(i) / speed);
        // Frames are decoded, turned and sized one at a time as the writer takes them.
        feed.image = [&](int i) {
            vips::VImage frame = ImagePipeline::apply(reader.frame(i, cancel).image, options, false);
            report(progress, 0.1 + 0.8 * (i + 1) / count);
            return frame;
        };
        ImageWriter::writeAnimation(feed, target, output, cancel);
        report(progress, 1.0);
        return output;
    }

    if (target == "pdf") {
        const int count = source.frameCount();
        ImageWriter::PageFeed pages;
        pages.count = std::min(count, pdfPageLimit);
        pages.page = [&](int i) {
            cancel.check();
            vips::VImage page = piped(VisualKit::loadImage(source, i, std::nullopt, &cancel), options);
            report(progress, 0.1 + 0.7 * (i + 1) / count);
            return page;
        };
        // Stays empty unless the file's own JPEG data can go into the PDF as it is. The writer
        // tests it before the call, and still asks pages.page when the JPEG's coding is not one it
        // embeds.
        ImageWriter::JpegPages jpegFile;
        if (untouchedJPEG(source, options))
            jpegFile = [&](int) { return std::optional<std::string>(ImageWriter::jpegBytes(source)); };
        // The option wins over the file's own resolution; with neither, writePDF makes one pixel
        // one point.
        const std::optional<double> dpi = options.dpi ? std::optional<double>(*options.dpi) : meta.sourceDPI;
        ImageWriter::writePDF(pages, dpi, output, cancel, jpegFile);
        report(progress, 1.0);
        return output;
    }

    // A still picture asked for as APNG is saved as a plain PNG.
    const std::string ext = target == "apng" ? "png" : target;
    if (streams(ext, options)) {
        // Decoded, changed and encoded as one pass straight into the file.
        // Should it fail, the steps run again one by one below, which tells
        // a fault of the file from one of the saver.
        try {
            // Held to the end of the block, because the decoder is still at work while the saver
            // writes. Only a VisualError leads on to the steps below; any other exception leaves
            // render.
            const MemoryBudget::HoldRef share = VisualKit::reserveDecode(source, 0, &cancel);
            const ImageSource::Streamed decoded = source.stream(
                0, [&](int width, int height) { return ImagePipeline::targetSize(width, height, options); });
            cancel.check();
            report(progress, 0.2);
            vips::VImage image =
                ImagePipeline::apply(decoded.image, options, false, std::pair(decoded.width, decoded.height));
            if (plainPass(decoded, image, ext)) image = withFewWorkers(image);
            // The check passed in last throws when the decoder did not deliver the whole picture,
            // so that a cut-off input does not count as a finished conversion.
            ImageWriter::encodeToFile(image, ext, ImageRules::quality(options.quality) / 100.0, options, meta, output,
                                      [&] {
                                          if (!decoded.whole()) throw VisualError(ImageMessages::unreadable);
                                      });
            report(progress, 1.0);
            return output;
        } catch (const VisualError&) {}
    }

    // The reference to the decoded picture ends with the lambda, so encoding starts with only the
    // finished copy in hand.
    const vips::VImage image = [&] {
        vips::VImage decoded = VisualKit::loadImage(source, 0, std::nullopt, &cancel);
        cancel.check();
        report(progress, 0.2);
        return still(decoded, options);
    }();
    cancel.check();
    report(progress, 0.55);
    if (target == "ico") {
        ImageWriter::writeICO(image, options.icoSizes, output);
    } else if (target == "icns") {
        ImageWriter::writeICNS(image, options.icoSizes, output);
    } else {
        // The callback encodes one attempt. The picture and quality it receives may differ from
        // `image` and the options when a byte limit has to be met.
        writeBytes(output, ImageWriter::encodeTargeted(
                               image, ext, options, cancel, [&](const vips::VImage& attempt, double quality) {
                                   return ImageWriter::encode(attempt, ext, quality, options, meta);
                               }));
    }
    report(progress, 1.0);
    return output;
}

// ---- WebPImageEngine

std::shared_ptr<const WebPImageEngine> WebPImageEngine::shared() {
    static const std::shared_ptr<const WebPImageEngine> engine(new WebPImageEngine());
    return engine;
}

std::vector<fs::path> WebPImageEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                               CancelToken& cancel) const {
    return VisualKit::perFile([&] { return encodeFile(request, progress, cancel); });
}

std::vector<fs::path> WebPImageEngine::encodeFile(const ConvertRequest& request, const ProgressAction& progress,
                                                  CancelToken& cancel) {
    // Looked up before the input is opened, so a missing encoder is reported first, whatever state
    // the input is in.
    std::optional<fs::path> program = VisualKit::tool({"cwebp"});
    if (!program) throw VisualError(InstallGuide::decorate("설치 필요: WebP 인코더가 설치되어 있지 않아요.", "webp"));
    VisualKit::guardFiles(request.input, request.output);
    const ImageOptions options = request.options.image.value_or(ImageOptions{});
    // encodeOriginal may have left the input opened in the request; passing that on saves opening
    // it again.
    const ImageSource source = ImageSource::open(request.input, request.opened);
    if (source.frameCount() > 1 && animated(source.codec())) {
        writeAnimation(source, options, request.output, progress, cancel);
        return {request.output};
    }
    // Our encoder is lossy only; a lossless request needs the real cwebp.
    if (options.losslessWebP && program->filename() == ownEncoder) {
        program = losslessEncoder();
        if (!program)
            throw VisualError(
                InstallGuide::decorate("무손실 WebP에는 cwebp가 필요해요: 설치되어 있지 않아요.", "webp"));
    }

    // Nothing to change in the pixels and no size to hit: our encoder reads
    // the file itself, which saves a decode and a lossless round trip.
    // Refused before any decode where the size is known from the header: in
    // neither orientation does the resize bring it within the format.
    if (auto size = source.declaredSize(); size && !options.trimTransparent && !options.removeBackground) {
        // Works out the final size from the header's numbers alone, which is why trimming, whose
        // result depends on the pixels, is excluded above. A 20000 × 10000 picture passes if the
        // options bring it to 8000 × 4000, and fails at its own size because 20000 is over
        // maxSide. The int check comes first because targetSize takes ints.
        auto fits = [&](std::int64_t w, std::int64_t h) {
            if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return false;
            auto target = ImagePipeline::targetSize(int(w), int(h), options);
            return fitsWebP(target ? target->first : w, target ? target->second : h);
        };
        if (!fits(size->first, size->second) && !fits(size->second, size->first))
            throw VisualError(webpTooLarge(size->first, size->second));
    }

    // A lossless request cannot get in here: its program was swapped for another encoder above.
    if (untouched(options) && program->filename() == ownEncoder) {
        if (readByOwnEncoder(source)) {
            VisualKit::ensureFolder(request.work);
            const fs::path output = request.work / "webp-1.webp"; // the one attempt
            report(progress, 0.1);
            try {
                VisualKit::run(*program,
                               arguments(*program, fs::absolute(request.input), output,
                                         ImageRules::quality(options.quality) / 100.0, options),
                               cancel, request.work, false, std::nullopt, encoderTimeout, encoderEnvironment(),
                               std::string("WebP 인코더"));
                // An encoder that ends without leaving a file with content leads to the full path
                // below, just like one that fails.
                if (placeEncoded(output, request.output)) {
                    report(progress, 1.0);
                    return {request.output};
                }
            } catch (const VisualError&) {
                // The full path below decodes here and names what went wrong.
            }
        }
    }

    const vips::VImage image = still(VisualKit::loadImage(source, 0, std::nullopt, &cancel), options);
    // Checked again on the finished pixels: the header check is skipped for trimmed or cut-out
    // pictures and for files that declare no size.
    if (!fitsWebP(image.width(), image.height())) throw VisualError(webpTooLarge(image.width(), image.height()));
    report(progress, 0.15);
    VisualKit::ensureFolder(request.work);
    // The random part keeps the name apart from that of another run in the same work folder.
    const fs::path sourcePNG = request.work / ("webp-src-" + makeUUID() + ".png");
    VisualKit::writePNG(image, sourcePNG);
    report(progress, 0.35);

    // Numbers the encodings, so that each attempt has file names of its own.
    int attempt = 0;
    const std::string bytes =
        ImageWriter::encodeTargeted(image, "webp", options, cancel, [&](const vips::VImage& picture, double quality) {
            ++attempt;
            fs::path input = sourcePNG;
            // Only a picture of another size needs a new PNG; attempts that change nothing but the
            // quality reuse the first one.
            if (picture.width() != image.width() || picture.height() != image.height()) {
                input = request.work / ("webp-scaled-" + std::to_string(attempt) + ".png");
                VisualKit::writePNG(picture, input);
            }
            const fs::path output = request.work / ("webp-" + std::to_string(attempt) + ".webp");
            std::error_code ignored;
            // A leftover, such as webp-1.webp from the direct attempt above, would otherwise pass
            // for this run's result if the encoder wrote nothing.
            fs::remove(output, ignored);
            VisualKit::run(*program, arguments(*program, input, output, quality, options), cancel, request.work, false,
                           std::nullopt, encoderTimeout, encoderEnvironment(), std::string("WebP 인코더"));
            auto read = FileIO::read(output);
            // A failed read that carries no error number is reported as ENOENT.
            if (read.status != FileIO::ReadStatus::ok)
                throw FileError(FileIO::describe(output, read.error ? read.error : ENOENT),
                                read.error ? read.error : ENOENT);
            // A member is not moved by a plain return; without std::move the encoded file would be
            // copied.
            return std::move(read.bytes);
        });
    // The output is touched only now, so a failure in any attempt leaves it as it was.
    writeBytes(request.output, bytes);
    report(progress, 1.0);
    return {request.output};
}

} // namespace KestCore
