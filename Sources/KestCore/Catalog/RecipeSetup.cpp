/*
 * Connects the recipe layer to the engines that carry out its work. Some workers pass the parts of
 * a WorkerCall on to an engine for archives, PDFs, images, data files or drawings; others only
 * answer what can be read, written or run. Outside programs go through a second set of adapters,
 * the fronts, which settle formats, filters and staged inputs before a program starts. Packing is
 * registered separately, with ArchiveRows. The set is built once per process and handed over whole
 * at the end, so a worker must be assigned before that step.
 */
#include "KestCore/Catalog/RecipeSetup.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocMarkupClean.hpp"
#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Engines/Docs/Tools/LibreOfficeEngine.hpp"
#include "KestCore/Engines/Docs/Tools/PandocEngine.hpp"
#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Recipes/ArchiveRows.hpp"
#include "KestCore/Recipes/Data/Drawings.hpp"
#include "KestCore/Recipes/Data/JsonReshape.hpp"
#include "KestCore/Recipes/Data/Structured.hpp"
#include "KestCore/Recipes/RecipeTools.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Unpack.hpp"

#include <mutex>
#include <set>

namespace KestCore::RecipeSetup {

namespace {

// Flattens the inputs into one item list, packs it in a single call, then reports what was left
// out. A folder contributes the items found under it, and anything else contributes exactly one.
void pack(const ArchiveRows::PackCall& call) {
    using Kind = DocArchiveKit::Kind;
    // Any kind other than zip and tar is packed as tgz.
    const Kind kind = call.kind == ArchiveRows::PackKind::zip   ? Kind::zip
                      : call.kind == ArchiveRows::PackKind::tar ? Kind::tar
                                                                : Kind::tgz;
    std::vector<DocArchiveKit::Item> items;
    DocArchiveKit::LeftOut leftOut;
    for (const fs::path& input : call.inputs) {
        const std::string name = "./" + input.filename().string();
        // The status is that of the link itself, so a link to a folder is added as one item and
        // its target is not walked.
        if (fs::is_directory(fs::symlink_status(input))) {
            for (DocArchiveKit::Item& item : DocArchiveKit::items(input, name, &leftOut))
                items.push_back(std::move(item));
        } else {
            items.push_back({name, input});
        }
    }
    // The packer looks at its token between items; the run's question is put to it there.
    CancelToken token;
    // Asked once up front as well, so a run that is already cancelled reaches the packer with its
    // token set instead of waiting for the first progress call.
    if (call.cancelled && call.cancelled()) token.cancel();
    DocArchiveKit::pack(items, call.output, kind, std::nullopt, std::nullopt, &token, [&](double) {
        if (call.cancelled && call.cancelled()) token.cancel();
    });
    // The "./" prefix belongs to the archive's item names; the notice shows "./Photos/a" as
    // "Photos/a".
    for (std::string& name : leftOut.first)
        if (name.starts_with("./")) name.erase(0, 2);
    if (auto note = DocArchiveKit::leftOutNote(DocArchiveKit::packLeftOutKey, leftOut); note && call.notice)
        call.notice(*note);
}

// Builds the adapters that RecipeTools::runTool uses to reach each outside program or its
// in-process replacement.
RecipeTools::Fronts toolFronts() {
    RecipeTools::Fronts fronts;
    fronts.office = [](const fs::path& input, const std::string& ext, const std::string& filter, const fs::path& work,
                       CancelToken& cancel) {
        // Unasked, LibreOffice opens a web page in its web editor, which exports to
        // no word-processing format; its Writer import does.
        const std::string from = Paths::lowerExtension(input);
        // The import filter is forced only for these targets: page.html to docx gets it, while
        // page.html to any other extension, or a docx to pdf, leaves the choice to LibreOffice.
        static const std::set<std::string> writerTargets{"docx", "doc", "odt", "rtf", "txt", "pdf"};
        std::optional<std::string> inFilter;
        if ((from == "html" || from == "htm") && writerTargets.contains(ext)) inFilter = "HTML (StarWriter)";
        return LibreOfficeEngine::run(input, ext, filter, inFilter, work, cancel);
    };
    fronts.pandoc = [](const fs::path& program, const fs::path& input, const fs::path& output, const fs::path& work,
                       CancelToken& cancel) {
        std::string from = Paths::lowerExtension(input);
        // Both spellings must give one format id, since the reader is looked up by that id and not
        // by the file name.
        if (from == "markdown") from = "md";
        std::string to = output.extension().string();
        if (!to.empty()) to.erase(0, 1);
        // Formats come from the two file extensions alone, so notes.markdown to notes.docx looks
        // up a reader for "md" and a writer for "docx". If either is missing, this throws before a
        // job is set up.
        const auto reader = PandocEngine::reader(FormatID(from)), writer = PandocEngine::writer(FormatID(to));
        if (!reader || !writer) throw WorkError("지원하지 않는 엔진이에요.");
        Pandoc::Job job;
        job.program = program;
        job.reader = *reader;
        job.writer = *writer;
        job.input = input;
        job.result = output;
        job.work = work;
        Pandoc::convert(job, cancel);
    };
    fronts.markup = [](const fs::path& input, const fs::path& work) {
        // A file of no known markup kind is returned as it came, so the caller must not assume
        // that the path it gets back lies in the work folder.
        auto kind = DocMarkupClean::kindOf(input);
        // calibre reads plain text as Markdown.
        if (!kind && Paths::lowerExtension(input) == "txt") kind = DocMarkupClean::Kind::markdown;
        if (!kind) return input;
        // The random part makes a clash unlikely when several inputs are staged in one work
        // folder, which lets the staged file keep its own name.
        const fs::path staging = work / ("markup-" + makeUUID().substr(0, 6));
        DocFiles::ensureFolder(staging);
        const fs::path staged = staging / input.filename();
        DocMarkupClean::stage(input, staged, *kind);
        return staged;
    };
    // Listing, packing and HWPX text run in process, never through bsdtar.
    fronts.archive = [](const WorkerCall& call) { return ArchiveRows::run(call); };
    return fronts;
}

} // namespace

// Later calls do nothing, and a call made while another thread is still installing waits for it.
// If the setup throws, the flag stays unset and the next call tries again.
void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        RecipeWorkers workers;
        // at(0) throws std::out_of_range on a call without inputs, as it does in the other
        // single-input workers below.
        workers.unpack = [](const WorkerCall& call) { Unpack::into(call.output, call.inputs.at(0), call.cancelled); };
        // Registered before the workers go in, so archive rows have their packer by the time
        // runTool can be reached through them.
        ArchiveRows::installPacker(pack);
        workers.photosPDF = [](const WorkerCall& call) {
            ImageRecipes::photosPDF(call.inputs, call.output, call.cancelled, call.progress);
        };
        workers.renderPDF = [](const WorkerCall& call) {
            ImageRecipes::PdfCall pdf{call.recipe.id, call.recipe.folderOutput, call.options.pages, call.options.pixels,
                                      call.options.quality};
            ImageRecipes::renderPDF(pdf, call.inputs, call.output, call.cancelled, call.progress);
        };
        // The fronts are built once, here, and kept in the lambda; every tool run shares them, so
        // they must hold no state of a single run.
        workers.runTool = [fronts = toolFronts()](const WorkerCall& call) {
            return RecipeTools::runTool(call, fronts);
        };
        // Only formats the registry knows, so that every image recipe edge names one
        // (the layer's catch-all "raw" is no format of its own there).
        workers.imageReadable = [] {
            // Worked out afresh on each call, and the format's own id is listed, not the
            // registry's canonical one.
            std::vector<std::string> out;
            for (const FormatID& format : VisualFormats::readable())
                if (FormatRegistry::shared().canonical(format.raw)) out.push_back(format.raw);
            return out;
        };
        workers.imageWritable = [](const std::string& ext) {
            // Both must hold: the extension maps to a known type, and that type can be written
            // here.
            return VisualKit::utType(ext).has_value() && VisualKit::canWrite(ext);
        };
        // Data, drawings and package text: built in, no outside program.
        workers.writeJSON = [](const WorkerCall& call) {
            JsonReshape::write(call.recipe.id, call.inputs.at(0), call.output);
        };
        // Unlike the JSON and drawing workers, this one is also given the staging folder and the
        // cancel question.
        workers.structured = [](const WorkerCall& call) {
            Structured::run(call.recipe.id, call.inputs.at(0), call.output, call.staging, call.cancelled);
        };
        workers.drawings = [](const WorkerCall& call) {
            Drawings::run(call.recipe.id, call.inputs.at(0), call.output);
        };
        // Single-image renders.
        workers.renderImage = [](const WorkerCall& call) {
            ImageRecipes::Render render{call.recipe.id, call.recipe.ext, call.options.quality, call.options.pixels,
                                        std::nullopt};
            // Without a crop in the options the region stays empty, as set above.
            if (const auto& c = call.options.crop) render.crop = ImageRecipes::Region{c->x, c->y, c->width, c->height};
            ImageRecipes::renderImage(call.inputs.at(0), call.output, render);
        };
        // As the recognition engines' own status judges it: by the data files.
        workers.ocrReady = [] { return TextRecognition::hasKoreanAndEnglish(); };
        // The backdrop method needs nothing installed.
        workers.cutoutReady = [] { return true; };
        // Moves the set away, so a worker assigned after this line would not reach the recipes.
        // Engines offer only the edges whose recipe has its worker, so one left out here hides its
        // conversions.
        RecipeWorkers::install(std::move(workers));
    });
}

} // namespace KestCore::RecipeSetup
