/*
 * Builds one output file from many inputs in three ways: a joined PDF, one picture with the inputs
 * in a row or column, or a TIFF with a page for each frame or PDF page. The runs share an opening
 * that makes the folders and sorts the inputs, and a check that no input is the output. The
 * picture and TIFF runs first collect sizes or page counts, then open the inputs again through
 * callbacks as the drawing or writing asks for them, which keeps few pictures in memory.
 */
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KestCore {

namespace {

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// The opening every batch run shares: options with their defaults, the
// folders made, the inputs in merge order.
struct Frame {
    MergeOptions merge;
    ImageOptions image;
    std::vector<fs::path> inputs;
};

// Having no inputs fails with emptyText before any folder is made. A null work means that the run
// uses no work folder.
Frame begin(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options,
            const fs::path* work, const char* emptyText) {
    if (inputs.empty()) throw VisualError(emptyText);
    if (work) VisualKit::ensureFolder(*work);
    // Made absolute first, because a bare name such as "out.pdf" has an empty parent path.
    VisualKit::ensureFolder(fs::absolute(output).parent_path());
    Frame frame;
    frame.merge = options.merge.value_or(MergeOptions{});
    frame.image = options.image.value_or(ImageOptions{});
    frame.inputs = VisualBatchKit::sorted(inputs, frame.merge.sort);
    return frame;
}

// Cancellation and the output-is-an-input test (links followed, so a link
// at the output cannot overwrite the file it names); true for a PDF input.
bool check(const fs::path& input, const fs::path& output, CancelToken& cancel) {
    cancel.check();
    if (FileIdentity::sameFile(input, output)) throw VisualError(VisualBatchKit::overwriteText);
    return Unicode::lowercase(input.extension().string()) == ".pdf";
}

// A decode that fails in the image library is an unreadable picture.
template <typename Action> vips::VImage decoded(Action action) {
    try {
        return action();
    } catch (const vips::VError& error) {
        // Lack of memory is told apart, so that it is not reported as a damaged picture.
        // Exceptions other than vips errors pass through unchanged.
        if (VisualKit::isOutOfMemory(error)) throw VisualError(VisualKit::noMemoryText);
        throw VisualError(VisualBatchKit::unreadableImageText);
    }
}

vips::VImage frameOf(const ImageWriter::FrameReader& reader, int index, CancelToken& cancel,
                     ImageSource::Pixels pixels = ImageSource::Pixels::decoded) {
    return decoded([&] { return reader.frame(index, cancel, pixels).image; });
}

std::string title(const fs::path& input) { return input.stem().string(); }

} // namespace

// ---- PDF merge ----

std::vector<fs::path> MergePDFBatch::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                         const PresetOptions& options, const fs::path& work,
                                         const ProgressAction& progress, CancelToken& cancel) {
    const Frame frame = begin(inputs, output, options, &work, emptyText);
    const int count = static_cast<int>(frame.inputs.size());

    std::vector<PdfOps::Piece> pieces;
    for (int position = 0; position < count; ++position) {
        const fs::path& input = frame.inputs[std::size_t(position)];
        // A PDF is joined from its own file. Any other input first becomes a PDF in the work
        // folder, with one page for each frame, and that staged file takes its place in the list.
        if (check(input, output, cancel)) {
            pieces.push_back({title(input), input});
        } else {
            const ImageWriter::FrameReader reader = ImageWriter::FrameReader::pages(input, 500);
            std::optional<double> dpi;
            // An explicit dpi option wins over the resolution found in the picture.
            if (frame.image.dpi) dpi = *frame.image.dpi;
            else dpi = ImageWriter::source(input, 0).sourceDPI;
            const fs::path file = PdfOps::stageFile(work, "img-" + std::to_string(position) + "-");
            ImageWriter::PageFeed pages;
            pages.count = reader.count();
            // Holds reader by reference, so the feed must be used up within this pass of the loop.
            pages.page = [&](int i) { return ImagePipeline::apply(frameOf(reader, i, cancel), frame.image, true); };
            ImageWriter::writePDF(pages, dpi, file, cancel);
            pieces.push_back({title(input), file});
        }
        // Preparing the inputs takes the first 0.3 of the progress: after two of four it stands at
        // 0.15.
        report(progress, (position + 1.0) / count * 0.3);
    }

    return PdfOps::join(pieces, output, options, work, 0.3, progress, cancel);
}

// ---- Image merge ----

MergeImagesBatch::Placement MergeImagesBatch::place(const std::vector<std::pair<std::int64_t, std::int64_t>>& sizes,
                                                    const MergeOptions& options) {
    // Works in three passes: the reference side, each picture's size before shrinking, then the
    // offsets after it. "Along" is the axis on which the pictures follow each other, "across" the
    // other one.
    if (sizes.empty()) throw VisualError(nothingText);
    const bool horizontal = options.layout == MergeLayout::horizontal;
    const double gap = std::max(options.gap, 0);
    std::int64_t reference = 0;
    for (const auto& [w, h] : sizes) reference = std::max(reference, horizontal ? h : w);

    std::vector<std::pair<double, double>> placed;
    double along = 0, across = 0;
    for (const auto& [w, h] : sizes) {
        double pw = double(w), ph = double(h);
        // Each picture is brought to the largest width, or in a row to the largest height, with
        // the other side in proportion. For 400×300 above 200×100 the reference is 400 and the
        // second picture becomes 400×200. A picture with an empty side keeps its size, which
        // avoids a division by zero.
        if (options.sameWidth && w > 0 && h > 0) {
            if (horizontal) {
                pw = double(ImageRules::roundHalfAway(double(reference) * double(w) / double(h)));
                ph = double(reference);
            } else {
                pw = double(reference);
                ph = double(ImageRules::roundHalfAway(double(reference) * double(h) / double(w)));
            }
        }
        placed.emplace_back(pw, ph);
        along += horizontal ? pw : ph;
        across = std::max(across, horizontal ? ph : pw);
    }
    std::int64_t gaps = 0;
    // Gaps lie only between pictures, so a single picture has none. In the example a gap of 10
    // makes the height 300 + 200 + 10 = 510. The product is checked because signed overflow is
    // undefined.
    if (__builtin_mul_overflow(std::int64_t(options.gap < 0 ? 0 : options.gap), std::int64_t(sizes.size()) - 1, &gaps))
        throw VisualError(tooLargeText);
    along += double(gaps);

    const double width = horizontal ? along : across, height = horizontal ? across : along;
    const double area = width * height;
    // Both sides take the factor, hence the square root: an area four times areaCap gives 0.5 and
    // halves each side.
    const double s = area > areaCap ? std::sqrt(areaCap / area) : 1.0;
    Placement out;
    out.exactWidth = width * s;
    out.exactHeight = height * s;
    // Has to come before the rounding, since a value beyond the 64-bit range cannot be turned into
    // an integer. The bound of 4e18 stays well below that limit of about 9.2e18.
    if (!std::isfinite(out.exactWidth) || !std::isfinite(out.exactHeight) || out.exactWidth > 4e18 ||
        out.exactHeight > 4e18)
        throw VisualError(tooLargeText);
    out.width = ImageRules::roundHalfAway(out.exactWidth);
    out.height = ImageRules::roundHalfAway(out.exactHeight);
    // Dividing the limit avoids an overflow in width × height, and the tests before it rule out a
    // division by zero.
    if (out.width < 1 || out.height < 1 || ImageLayer::pixelLimit / out.height < out.width)
        throw VisualError(tooLargeText);

    // Offsets stay fractional and are rounded only when drawn, so rounding errors do not add up
    // along the row. Each picture is centred across it, and the gap shrinks by the same factor as
    // the pictures. In the example the offsets are 0 and 310.
    double offset = 0;
    for (const auto& [pw, ph] : placed) {
        const double w = pw * s, h = ph * s;
        if (horizontal) out.pictures.push_back({offset, (out.exactHeight - h) / 2, w, h});
        else out.pictures.push_back({(out.exactWidth - w) / 2, offset, w, h});
        offset += (horizontal ? w : h) + s * gap;
    }
    return out;
}

// Gets the layout from place, then decodes, scales and draws one piece at a time, so that only the
// canvas grows with the number of pictures. The order of placement.pictures matches that of
// pieces, and both are read with the same index.
vips::VImage MergeImagesBatch::combine(const std::vector<Piece>& pieces, const MergeOptions& options) {
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
    for (const Piece& piece : pieces) sizes.emplace_back(piece.width, piece.height);
    const Placement placement = place(sizes, options);
    const VisualKit::Colour colour = VisualKit::color(options.background, VisualKit::Colour{1, 1, 1, 1});
    // Colour parts run from 0 to 1 and are stretched to 8-bit values. Without a background option
    // the ground is opaque white.
    const std::vector<double> ground{colour.red * 255, colour.green * 255, colour.blue * 255, colour.alpha * 255};
    try {
        ImageLayer::start();
        // draw_image changes pixels in place, so the canvas is first computed into memory of its
        // own.
        vips::VImage canvas =
            vips::VImage::black(int(placement.width), int(placement.height), vips::VImage::option()->set("bands", 4))
                .new_from_image(ground)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .copy_memory();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Placed& at = placement.pictures[i];
            // Shrinking can leave a thin picture less than half a pixel wide, so each side is kept
            // at 1 or more: 0.3 becomes 1, not 0.
            const int w = int(std::max<std::int64_t>(ImageRules::roundHalfAway(at.width), 1));
            const int h = int(std::max<std::int64_t>(ImageRules::roundHalfAway(at.height), 1));
            const std::int64_t longer = std::max(pieces[i].width, pieces[i].height);
            const int wanted = std::max(w, h);
            // A smaller decode is asked for only when the picture is drawn below its own size:
            // 4000×3000 drawn at 1000×750 passes 1000. One drawn at full size or larger passes no
            // limit. The resampling below then sets the exact size.
            vips::VImage picture =
                ImageLayer::toSRGB8(pieces[i].decode(wanted < longer ? std::optional<int>(wanted) : std::nullopt));
            // An opaque alpha is added so that the picture has four bands, like the patch and the
            // canvas.
            if (picture.bands() == 3) picture = picture.bandjoin_const({255});
            picture = ImageLayer::resampleLanczos(picture, w, h);
            // Drawn over its own patch of background, so that transparency shows the chosen colour.
            const vips::VImage patch =
                vips::VImage::black(w, h, vips::VImage::option()->set("bands", 4))
                    .new_from_image(ground)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            const vips::VImage tile =
                patch.composite2(picture, VIPS_BLEND_MODE_OVER).cast(VIPS_FORMAT_UCHAR).copy_memory();
            // Position and size are rounded separately, so a tile may reach a pixel past the
            // canvas; draw_image clips it there.
            canvas.draw_image(tile, int(ImageRules::roundHalfAway(at.x)), int(ImageRules::roundHalfAway(at.y)));
        }
        return canvas;
    } catch (const vips::VError& error) {
        if (VisualKit::isOutOfMemory(error)) throw VisualError(VisualKit::noMemoryText);
        throw VisualError(failedText);
    } catch (const std::bad_alloc&) {
        throw VisualError(tooLargeText);
    }
}

namespace {

// The size of the first frame as it is shown, from headers alone where the
// format tells it there.
std::pair<std::int64_t, std::int64_t> uprightSize(const ImageSource& source, CancelToken& cancel) {
    const std::optional<std::pair<std::int64_t, std::int64_t>> declared = source.declaredSize();
    const std::optional<vips::VImage> head = source.header(0);
    if (!declared || !head) {
        // When the headers do not suffice, the picture is decoded just for its sides and let go
        // again on return.
        const vips::VImage picture = decoded([&] { return VisualKit::loadImage(source, 0, std::nullopt, &cancel); });
        return {picture.width(), picture.height()};
    }
    int orientation = 1;
    if (head->get_typeof(VIPS_META_ORIENTATION)) orientation = head->get_int(VIPS_META_ORIENTATION);
    // Orientations 5 to 8 include a quarter turn, so the sides swap: a picture stored as 4000×3000
    // with orientation 6 is shown as 3000×4000.
    if (orientation >= 5 && orientation <= 8) return {declared->second, declared->first};
    return *declared;
}

// Brings two spellings of an extension to one format name, so that the PDF test and the encoder
// see "jpg" and "tiff". Other extensions are returned in lower case as they are.
std::string outputFormat(const fs::path& output) {
    const std::string ext = Paths::lowerExtension(output);
    if (ext == "jpeg") return "jpg";
    if (ext == "tif") return "tiff";
    return ext;
}

} // namespace

std::vector<fs::path> MergeImagesBatch::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                            const PresetOptions& options, const fs::path&,
                                            const ProgressAction& progress, CancelToken& cancel) {
    const Frame frame = begin(inputs, output, options, nullptr, emptyText);
    const int count = static_cast<int>(frame.inputs.size());
    // Sizes from the headers now; each picture is opened again when it is drawn,
    // so that nothing of one input is kept while the next is decoded.
    std::vector<Piece> pieces;
    for (int position = 0; position < count; ++position) {
        const fs::path& input = frame.inputs[std::size_t(position)];
        // Called for cancellation and the overwrite test; whether the input is a PDF does not
        // matter here.
        check(input, output, cancel);
        const auto [w, h] = uprightSize(ImageSource::open(input), cancel);
        // The path is copied into the callback but cancel is held by reference, so the pieces must
        // not outlive this run.
        pieces.push_back({w, h, [&cancel, input](std::optional<int> longSide) {
                              cancel.check();
                              return decoded(
                                  [&] { return VisualKit::loadImage(ImageSource::open(input), 0, longSide, &cancel); });
                          }});
        report(progress, (position + 1.0) / count * 0.5);
    }
    // The image options apply to the finished composition, not to each input: a rotation turns the
    // whole picture.
    const vips::VImage combined =
        VisualKit::perFile([&] { return ImagePipeline::apply(combine(pieces, frame.merge), frame.image, true); });

    const std::string ext = outputFormat(output);
    if (ext == "pdf") {
        ImageWriter::PageFeed page;
        page.count = 1;
        page.page = [&](int) { return combined; };
        std::optional<double> dpi;
        // The inputs may differ in resolution, so only an explicit option sets one here.
        if (frame.image.dpi) dpi = *frame.image.dpi;
        ImageWriter::writePDF(page, dpi, output, cancel);
    } else {
        const std::string bytes = VisualKit::perFile([&] {
            return ImageWriter::encodeTargeted(
                combined, ext, frame.image, cancel, [&](const vips::VImage& attempt, double quality) {
                    // An empty source is passed, so no single input's facts are attached to the
                    // merged picture.
                    return ImageWriter::encode(attempt, ext, quality, frame.image, ImageWriter::Source{});
                });
        });
        FileIO::writeAtomically(output, bytes, 0644, 0755);
    }
    report(progress, 1);
    return {output};
}

// ---- Multi-page TIFF ----

void MultipageTIFFBatch::write(const ImageWriter::PageFeed& pages, const fs::path& to, std::optional<double> dpi,
                               CancelToken& cancel) {
    // An empty feed fails here, before the TIFF writer is called with the output path.
    if (pages.count < 1) throw VisualError(saveText);
    ImageWriter::writeTIFF(pages, dpi, to, cancel);
}

std::vector<fs::path> MultipageTIFFBatch::run(const std::vector<fs::path>& inputs, const fs::path& output,
                                              const PresetOptions& options, const fs::path&,
                                              const ProgressAction& progress, CancelToken& cancel) {
    const Frame frame = begin(inputs, output, options, nullptr, emptyText);
    const int count = static_cast<int>(frame.inputs.size());
    const double renderDPI =
        options.pdf && options.pdf->renderDPI ? double(*options.pdf->renderDPI) : double(defaultRenderDPI);
    // Counting and writing use the same cap, so the page numbers of the two passes agree.
    constexpr int frameCap = 1000;
    const auto openPDF = [](const fs::path& input) {
        PdfDocument document = PdfDocument::open(input);
        // Opening can return a document that is not ready for use, so its state is tested before
        // pages are counted or drawn.
        if (document.state() != PdfDocument::State::open)
            throw VisualError(input.filename().string() + " PDF를 열 수 없어요.");
        return document;
    };

    // Every input checked and its pages counted first; the writer then asks
    // for one page at a time, and only the input being written stays open.
    std::vector<int> pageCounts;
    // A flat list of all pages: inputs of 2 and 3 pages give (0,0), (0,1), (1,0), (1,1), (1,2), so
    // output page 3, counted from 0, is page 1 of input 1.
    std::vector<std::pair<int, int>> pages; // input, page
    for (int position = 0; position < count; ++position) {
        const fs::path& input = frame.inputs[std::size_t(position)];
        // The document or reader is a temporary and is gone once the count is taken.
        const int n = check(input, output, cancel) ? openPDF(input).pageCount()
                                                   : ImageWriter::FrameReader::pages(input, frameCap).count();
        for (int i = 0; i < n; ++i) pages.emplace_back(position, i);
        pageCounts.push_back(n);
    }

    // True when no option needs the rows out of order. Turns of 0, 360 and -360 degrees all leave
    // a remainder of 0.
    const bool inOrder =
        frame.image.rotate % 360 == 0 && !frame.image.flipH && !frame.image.flipV && !frame.image.trimTransparent;
    // Matches no input, so the first page asked for opens its file. This and the two readers below
    // carry over from one page to the next.
    int current = -1;
    std::optional<ImageWriter::FrameReader> frames;
    std::optional<PdfDocument> document;
    ImageWriter::PageFeed feed;
    feed.count = static_cast<int>(pages.size());
    // Pages of one input lie next to each other in the list, so a writer that asks in order opens
    // each input once here. Asking out of order would still give the right page but reopen files.
    feed.page = [&](int k) {
        const auto [position, index] = pages[std::size_t(k)];
        const fs::path& input = frame.inputs[std::size_t(position)];
        if (position != current) {
            // Both are closed before the next input is opened, so exactly one is set afterwards.
            // The choice between drawing a PDF page and reading a frame below depends on that.
            frames.reset();
            document.reset();
            if (check(input, output, cancel)) document.emplace(openPDF(input));
            else frames.emplace(ImageWriter::FrameReader::pages(input, frameCap));
            current = position;
        }
        // A scan goes into its page strip by strip, never decoded whole first, unless the page
        // is turned, which reads it out of order.
        vips::VImage page = document ? PdfExtract::render(*document, index, renderDPI, false)
                                     : frameOf(*frames, index, cancel, inOrder ? ImageSource::Pixels::asRead
                                                                               : ImageSource::Pixels::decoded);
        page = ImagePipeline::apply(page, frame.image, true);
        // Reported only at an input's last page: the second of four inputs brings it to 0.4.
        if (index == pageCounts[std::size_t(position)] - 1) report(progress, (position + 1.0) / count * 0.8);
        return page;
    };
    std::optional<double> dpi;
    if (frame.image.dpi) dpi = *frame.image.dpi;
    // The feed refers to the local variables above, so all its pages must be taken before this
    // function returns.
    VisualKit::perFile([&] { write(feed, output, dpi, cancel); });
    report(progress, 1);
    return {output};
}

} // namespace KestCore
