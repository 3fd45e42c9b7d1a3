/*
 * Bundles optional option records, which one macro declares as distinct empty types, so a bundle's
 * state is just which of its records are present.
 */
#pragma once
// Placeholder for the option bundle; the records fill in with their own work.
#include "KestCore/Platform/Json.hpp"

#include <optional>

namespace KestCore {

// Each use makes a separate type, so one record cannot be assigned to another's field. The macro
// is undefined after the last use to keep its name out of the files that include this header.
#define KEST_EMPTY_OPTION_RECORD(Name) \
    struct Name {                      \
        bool operator==(const Name&) const = default; \
    };
KEST_EMPTY_OPTION_RECORD(ImageOptions)
KEST_EMPTY_OPTION_RECORD(PDFOptions)
KEST_EMPTY_OPTION_RECORD(DocumentOptions)
KEST_EMPTY_OPTION_RECORD(MediaOptions)
KEST_EMPTY_OPTION_RECORD(ArchiveOptions)
KEST_EMPTY_OPTION_RECORD(TraceOptions)
KEST_EMPTY_OPTION_RECORD(CADOptions)
KEST_EMPTY_OPTION_RECORD(GCodeOptions)
KEST_EMPTY_OPTION_RECORD(TranslateOptions)
KEST_EMPTY_OPTION_RECORD(UpscaleOptions)
KEST_EMPTY_OPTION_RECORD(MetadataOptions)
KEST_EMPTY_OPTION_RECORD(MergeOptions)
#undef KEST_EMPTY_OPTION_RECORD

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
    // Empty records compare equal, so two bundles differ exactly when a record is present in one
    // and absent in the other.
    bool operator==(const PresetOptions&) const = default;

    Json toJson() const { return Json::object(); }
    static PresetOptions fromJson(const Json&, const std::string&) { return {}; }
};

} // namespace KestCore
