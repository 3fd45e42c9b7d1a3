#pragma once
// The option bundle every preset, job, history entry and engine call carries.
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Kernel/Options/EngineOptions.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Kernel/Options/MediaOptions.hpp"
#include "KestCore/Kernel/Options/MergeOptions.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <functional>
#include <optional>
#include <tuple>

namespace KestCore {

// Each record is absent unless its area departs from the defaults; a record that
// holds only its defaults is still present and makes the bundle differ from the empty one.
struct PresetOptions {
    std::optional<ImageOptions> image;
    std::optional<PDFOptions> pdf;
    std::optional<DocumentOptions> document;
    std::optional<MediaOptions> media;
    std::optional<ArchiveOptions> archive;
    std::optional<TraceOptions> trace;
    std::optional<CADOptions> cad;
    std::optional<GCodeOptions> gcode;
    std::optional<TranslateOptions> translate;
    std::optional<UpscaleOptions> upscale;
    std::optional<MetadataOptions> metadata;
    std::optional<MergeOptions> merge;

    static constexpr auto fields() {
        using R = PresetOptions;
        using namespace Record;
        return std::tuple{
            optional("image", &R::image),     optional("pdf", &R::pdf),           optional("document", &R::document),
            optional("media", &R::media),     optional("archive", &R::archive),   optional("trace", &R::trace),
            optional("cad", &R::cad),         optional("gcode", &R::gcode),       optional("translate", &R::translate),
            optional("upscale", &R::upscale), optional("metadata", &R::metadata), optional("merge", &R::merge),
        };
    }
    KEST_OPTION_RECORD(PresetOptions)

    bool isEmpty() const { return *this == PresetOptions{}; }

    // Drops every password the bundle holds. A record that had one, or needed
    // one already, stays marked as needing it, so that a later run asks again
    // instead of writing an unprotected file.
    void forgetPasswords();
};

} // namespace KestCore

template <> struct std::hash<KestCore::PresetOptions> {
    std::size_t operator()(const KestCore::PresetOptions& options) const { return options.hash(); }
};
