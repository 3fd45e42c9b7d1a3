#include "KestCore/Catalog/RecipeSetup.hpp"

#include "KestCore/Engines/Docs/Tools/DocArchiveKit.hpp"
#include "KestCore/Engines/Visual/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/VisualSupport.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Recipes/ArchiveRows.hpp"
#include "KestCore/Recipes/RecipeWorkers.hpp"
#include "KestCore/Recipes/Unpack.hpp"

#include <mutex>

namespace KestCore::RecipeSetup {

namespace {

void pack(const ArchiveRows::PackCall& call) {
    using Kind = DocArchiveKit::Kind;
    const Kind kind = call.kind == ArchiveRows::PackKind::zip   ? Kind::zip
                      : call.kind == ArchiveRows::PackKind::tar ? Kind::tar
                                                                : Kind::tgz;
    std::vector<DocArchiveKit::Item> items;
    for (const fs::path& input : call.inputs) {
        const std::string name = "./" + input.filename().string();
        if (fs::is_directory(fs::symlink_status(input))) {
            for (DocArchiveKit::Item& item : DocArchiveKit::items(input, name)) items.push_back(std::move(item));
        } else {
            items.push_back({name, input});
        }
    }
    // The packer looks at its token between items; the run's question is put to it there.
    CancelToken token;
    if (call.cancelled && call.cancelled()) token.cancel();
    DocArchiveKit::pack(items, call.output, kind, std::nullopt, std::nullopt, &token, [&](double) {
        if (call.cancelled && call.cancelled()) token.cancel();
    });
}

} // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        RecipeWorkers workers;
        workers.unpack = [](const WorkerCall& call) { Unpack::into(call.output, call.inputs.at(0), call.cancelled); };
        ArchiveRows::installPacker(pack);
        workers.photosPDF = [](const WorkerCall& call) {
            ImageRecipes::photosPDF(call.inputs, call.output, call.cancelled, call.progress);
        };
        // Only formats the registry knows, so that every image recipe edge names one
        // (the layer's catch-all "raw" is no format of its own there).
        workers.imageReadable = [] {
            std::vector<std::string> out;
            for (const FormatID& format : VisualFormats::readable())
                if (FormatRegistry::shared().canonical(format.raw)) out.push_back(format.raw);
            return out;
        };
        workers.imageWritable = [](const std::string& ext) {
            return VisualKit::utType(ext).has_value() && VisualKit::canWrite(ext);
        };
        RecipeWorkers::install(std::move(workers));
    });
}

} // namespace KestCore::RecipeSetup
