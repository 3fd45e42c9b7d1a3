/*
 * Enlarges a picture in one of two ways: an outside program run on PNG files in the request's work
 * folder, or a Lanczos resample and unsharp mask in process. Both start by guarding the input and
 * output paths and decode frame 0 of the input. They meet in UpscaleKit::write, which encodes the
 * result and places it at the output path. The engines keep no state between runs, so one shared
 * instance of each is enough.
 */
#include "KestCore/Engines/Visual/Raster/UpscaleEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

namespace KestCore {

namespace {

// An empty callback is skipped, so the engines can report without testing it themselves.
void report(const ProgressAction& progress, double fraction) {
    if (progress) progress(fraction);
}

} // namespace

void UpscaleKit::write(const vips::VImage& image, const ConvertRequest& request, CancelToken& cancel) {
    ImageOptions options = request.options.image.value_or(ImageOptions{});
    options.resize = ResizeMode::none;
    const std::string ext = request.edge.to.raw;
    // Taken from the original input, not from the enlarged picture, which on the Real-ESRGAN path
    // was read back from an intermediate PNG.
    const ImageWriter::Source meta = ImageWriter::source(request.input, 0);
    const std::string bytes = VisualKit::perFile([&] {
        const vips::VImage shaped = ImagePipeline::apply(image, options, true);
        return ImageWriter::encodeTargeted(shaped, ext, options, cancel,
                                           [&](const vips::VImage& attempt, double quality) {
                                               return ImageWriter::encode(attempt, ext, quality, options, meta);
                                           });
    });
    // Reached only with the complete encoded bytes in memory: an encode that throws leaves the
    // output path untouched.
    FileIO::writeAtomically(request.output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

// ---- Real-ESRGAN

std::shared_ptr<const RealESRGANEngine> RealESRGANEngine::shared() {
    // Built once, on first use, even with several threads calling. The constructor is private, so
    // std::make_shared could not reach it.
    static const std::shared_ptr<const RealESRGANEngine> engine(new RealESRGANEngine());
    return engine;
}

std::vector<fs::path> RealESRGANEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                CancelToken& cancel) const {
    const std::optional<fs::path> tool = program();
    if (!tool) throw VisualError(InstallGuide::decorate(missingAtRunText, package));
    VisualKit::guardFiles(request.input, request.output);
    VisualKit::ensureFolder(request.work);

    const fs::path in = request.work / "upscale-in.png";
    const fs::path out = request.work / "upscale-out.png";
    // The model name is checked before anything is decoded or run.
    const std::vector<std::string> args = arguments(in, out, request.options.upscale, modelsFolder(*tool));
    // The program is handed a PNG whatever the input's format, and only the first frame.
    VisualKit::perFile([&] { VisualKit::writePNG(VisualKit::loadImage(request.input, 0, std::nullopt, &cancel), in); });
    report(progress, 0.1);

    VisualKit::run(*tool, args, cancel, tool->parent_path(), false, std::nullopt, runTimeout, std::nullopt,
                   std::string("Real-ESRGAN"));
    // The error_code overload does not throw, so a missing file and an unreadable path both end in
    // noResultText.
    std::error_code error;
    if (!fs::is_regular_file(out, error)) throw VisualError(noResultText);
    report(progress, 0.85);
    const vips::VImage result = VisualKit::perFile([&] { return VisualKit::loadImage(out, 0, std::nullopt, &cancel); });
    UpscaleKit::write(result, request, cancel);
    report(progress, 1);
    return {request.output};
}

// ---- Lanczos

std::shared_ptr<const LanczosUpscaleEngine> LanczosUpscaleEngine::shared() {
    static const std::shared_ptr<const LanczosUpscaleEngine> engine(new LanczosUpscaleEngine());
    return engine;
}

vips::VImage LanczosUpscaleEngine::upscale(const vips::VImage& image, int scale) {
    const int f = UpscaleRules::builtInScale(scale);
    // Runs on the limited factor, before the try block and before any enlarging, so tooLargeText
    // reaches the caller unchanged.
    checkSize(image.width(), image.height(), f);
    try {
        // A grey picture stays grey: its sRGB form has three equal bands, and one is enough.
        const bool grey =
            image.interpretation() == VIPS_INTERPRETATION_B_W || image.interpretation() == VIPS_INTERPRETATION_GREY16;
        vips::VImage x = ImageLayer::toSRGB8(image);
        if (grey) x = x.colourspace(VIPS_INTERPRETATION_B_W).cast(VIPS_FORMAT_UCHAR);
        if (f > 1) x = ImageLayer::resampleLanczos(x, x.width() * f, x.height() * f);
        const bool alpha = x.has_alpha();
        // Alpha is the last band, so this count is also its index: 3 for RGBA, 1 for grey with
        // alpha. The mask works on the colour bands alone and alpha is joined back as resampled.
        const int colours = alpha ? x.bands() - 1 : x.bands();
        vips::VImage colour =
            (alpha ? x.extract_band(0, vips::VImage::option()->set("n", colours)) : x).cast(VIPS_FORMAT_FLOAT);
        // Sigma grows with the factor (2.4 at 4), so the blur spans the same 0.6 source pixels at
        // each scale. Float keeps the fractions until the final rounding.
        const vips::VImage blurred =
            colour.gaussblur(0.6 * f, vips::VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
        // Adds 35% of the difference from the blur: 200 over a blurred 180 becomes 207, while 250
        // over 210 gives 264, which the cast clips to 255.
        vips::VImage sharp = (colour + (colour - blurred) * 0.35).rint().cast(VIPS_FORMAT_UCHAR);
        if (alpha) sharp = sharp.bandjoin(x.extract_band(colours));
        sharp = sharp.copy(
            vips::VImage::option()->set("interpretation", grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
        return sharp;
    } catch (const vips::VError&) {
        // libvips computes pixels on demand, so this covers errors raised while the steps are set
        // up; one met while computing pixels may surface later, in UpscaleKit::write.
        throw VisualError(failedText);
    }
}

std::vector<fs::path> LanczosUpscaleEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                    CancelToken& cancel) const {
    VisualKit::guardFiles(request.input, request.output);
    const int scale = request.options.upscale ? request.options.upscale->scale : 4;
    // The result's size is known from the headers: a picture too large to
    // enlarge is refused before it is decoded.
    const vips::VImage image = VisualKit::perFile([&] {
        const ImageSource source = ImageSource::open(request.input);
        // At the default factor 4, 4000 × 3000 gives 192 million pixels and passes; 4000 × 3200
        // gives 204.8 million and is refused. A source that declares no size is still checked in
        // upscale, after loading.
        if (const auto size = source.declaredSize()) checkSize(size->first, size->second, scale);
        return VisualKit::loadImage(source, 0, std::nullopt, &cancel);
    });
    report(progress, 0.2);
    // upscale takes no cancel token, so a cancel is looked for before it starts.
    cancel.check();
    const vips::VImage larger = upscale(image, scale);
    report(progress, 0.7);
    UpscaleKit::write(larger, request, cancel);
    report(progress, 1);
    return {request.output};
}

} // namespace KestCore
