/*
 * Converts between PostScript, EPS and PDF, and draws EPS and PS pages as PNG or JPEG, by running
 * the external Ghostscript program. The convert method checks the input first, then has arguments
 * build the command line and runs it. Document targets give one file, written under a temporary
 * name; picture targets give one file per page in the work folder, which are then sorted and moved
 * to their final names. documentTarget decides between the two roads in both arguments and
 * convert, so they have to agree on it.
 */
#include "KestCore/Engines/Visual/PostScriptEngine.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Formats/Fronts/Ghostscript.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FolderListing.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <tuple>

namespace KestCore {

namespace {

// Half an hour, given to each Ghostscript run.
constexpr Seconds runTimeout{1800};
constexpr const char* label = "Ghostscript";
constexpr const char* package = "ghostscript";

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

} // namespace

std::shared_ptr<const PostScriptEngine> PostScriptEngine::shared() {
    static const std::shared_ptr<const PostScriptEngine> engine =
        std::make_shared<const PostScriptEngine>(ProgramLocator());
    return engine;
}

const std::vector<ConversionEdge>& PostScriptEngine::edgeList() {
    static const std::vector<ConversionEdge> edges = [] {
        std::vector<ConversionEdge> out;
        const std::vector<std::tuple<const char*, const char*, int>> rows{
            {"eps", "pdf", 12}, {"eps", "png", 14}, {"eps", "jpg", 14}, {"ps", "pdf", 12}, {"ps", "png", 14},
            {"ps", "jpg", 14},  {"pdf", "ps", 14},  {"pdf", "eps", 16}, {"eps", "ps", 12},
        };
        // Fields not set here keep ConversionEdge's defaults. A new target in the table also needs
        // a case in device, and in documentTarget if it is a document.
        for (const auto& [from, to, cost] : rows) {
            ConversionEdge edge;
            edge.from = FormatID(from);
            edge.to = FormatID(to);
            edge.cost = cost;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return edges;
}

EngineStatus PostScriptEngine::status() const {
    // Looks the program up on each call, so a Ghostscript installed meanwhile can be found without
    // building a new engine.
    if (VisualKit::tool({"gs"}, locator_)) return EngineStatus::ready();
    return EngineStatus::missing(package, missingText);
}

std::string PostScriptEngine::device(const std::string& target) {
    if (target == "pdf") return "pdfwrite";
    if (target == "ps") return "ps2write";
    if (target == "eps") return "eps2write";
    if (target == "jpg") return "jpeg";
    // Also catches any unknown target; in the edge list "png" is the one that gets here.
    return "png16m";
}

bool PostScriptEngine::documentTarget(const std::string& target) {
    return target == "pdf" || target == "ps" || target == "eps";
}

// The PDF setting wins over the image setting, and 150 is used when neither is set. The result is
// clamped, so 0 becomes 1 and 5000 becomes 1200.
int PostScriptEngine::renderDPI(const PresetOptions& options) {
    int dpi = 150;
    if (options.pdf && options.pdf->renderDPI) dpi = *options.pdf->renderDPI;
    else if (options.image && options.image->dpi) dpi = *options.image->dpi;
    return std::clamp(dpi, 1, 1200);
}

// `document` is used for document targets only; for pictures convert passes an empty path and the
// pages go to request.work. Options have to stand before the input file, because Ghostscript
// handles its arguments in order.
std::vector<std::string> PostScriptEngine::arguments(const ConvertRequest& request, const fs::path& document) {
    const std::string& to = request.edge.to.raw;
    std::vector<std::string> args = Ghostscript::head();
    // The page takes the EPS bounding box.
    if (request.edge.from.raw == "eps") args.push_back("-dEPSCrop");
    if (documentTarget(to)) {
        // An EPS file holds one page: the first.
        if (to == "eps") args.insert(args.end(), {"-dFirstPage=1", "-dLastPage=1"});
        args.insert(args.end(), {"-sDEVICE=" + device(to), "-o", Ghostscript::outputName(document)});
    } else {
        // Pictures need a resolution, and the two alpha settings smooth the edges of text and
        // drawings.
        args.insert(args.end(), {"-sDEVICE=" + device(to), "-r" + Numbers::decimal(renderDPI(request.options)),
                                 "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4"});
        if (to == "jpg") {
            const std::optional<int> quality = request.options.image ? request.options.image->quality : std::nullopt;
            args.push_back("-dJPEGQ=" + Numbers::decimal(ImageRules::quality(quality)));
        }
        // Ghostscript puts the page number into %04d, so page 2 ends in "0002.png". The prefix is
        // how convert finds these files again.
        args.insert(args.end(), {"-o", Ghostscript::outputName(request.work, std::string(pagePrefix) + "%04d." + to)});
    }
    // An absolute path starts with "/", so a file name beginning with "-" is not read as an
    // option.
    args.push_back(fs::absolute(request.input).string());
    return args;
}

std::vector<fs::path> PostScriptEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                CancelToken& cancel) const {
    const std::optional<fs::path> program = VisualKit::tool({"gs"}, locator_);
    if (!program) throw VisualError(InstallGuide::decorate(missingText, package));
    VisualKit::guardFiles(request.input, request.output);
    // Ghostscript would walk a damaged page tree for many minutes.
    if (request.edge.from.raw == "pdf" && PdfModule::damagedPdf(request.input))
        throw VisualError(PdfOps::unreadableText);
    VisualKit::ensureFolder(request.work);
    report(progress, 0.1);
    const auto run = [&](const std::vector<std::string>& args) {
        VisualKit::run(*program, args, cancel, std::nullopt, false, std::nullopt, runTimeout, std::nullopt,
                       std::string(label));
    };

    if (documentTarget(request.edge.to.raw)) {
        // Ghostscript writes as it goes; the name is taken only by a whole file.
        FileIO::writeThrough(request.output, [&](const fs::path& temporary) { run(arguments(request, temporary)); });
        report(progress, 1.0);
        return {request.output};
    }

    run(arguments(request, {}));
    std::vector<fs::path> pages;
    // Files without the page prefix are left alone, so other content of the work folder never
    // becomes a result.
    for (const ListedFile& file : listFiles(request.work, false, {}))
        if (file.url.filename().string().rfind(pagePrefix, 0) == 0) pages.push_back(file.url);
    // The listing's order is not relied on. Thanks to the zero padding, name order is page order:
    // 0002 comes before 0010, while a bare 2 would come after 10.
    std::sort(pages.begin(), pages.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    // A run can end without error and still leave no page; that counts as a failure.
    if (pages.empty()) throw VisualError(noPagesText);
    const std::vector<fs::path> targets = VisualKit::numbered(request.output, static_cast<int>(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::error_code ignored;
        // Clears the target name before the move. The error is not looked at, so the move is tried
        // either way.
        fs::remove(targets[i], ignored);
        SafeMove::move(pages[i], targets[i]);
    }
    report(progress, 1.0);
    return targets;
}

} // namespace KestCore
