/*
 * Answers the questions about presets that need no engine: which format families a tool takes,
 * what a batch kind needs and makes, what is wrong with a preset before saving, and what to ask
 * the route planner for. It also writes and reads the JSON record. Reading fills in defaults for
 * absent fields and rejects an unusable target, but it does not run the save checks, so code that
 * uses a loaded preset still has to cope with an empty group or a tool preset without a tool. All
 * of it works on its arguments alone, apart from lookups in the shared format registry.
 */
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

namespace KestCore {

// Every tool is listed by hand. A tool added to the enum but not here would reach the last return
// and so accept every format.
std::optional<std::set<FormatFamily>> toolFamilies(ToolKind tool) {
    using F = FormatFamily;
    switch (tool) {
    case ToolKind::crop: return std::set<F>{F::image, F::video, F::pdf};
    case ToolKind::clip: return std::set<F>{F::video, F::audio};
    case ToolKind::imageEdit:
    case ToolKind::hide:
    case ToolKind::annotate:
    case ToolKind::background:
    case ToolKind::upscale: return std::set<F>{F::image};
    case ToolKind::metadata:
        return std::set<F>{F::image,    F::video,       F::audio,        F::pdf,
                           F::document, F::spreadsheet, F::presentation, F::ebook};
    case ToolKind::pdfPages: return std::set<F>{F::pdf};
    case ToolKind::sheetPrint: return std::set<F>{F::spreadsheet};
    case ToolKind::rename: return std::nullopt;
    }
    return std::nullopt;
}

// Availability uses this to refuse fewer than two inputs. An archive or a multipage TIFF may be
// made from a single file.
bool batchNeedsSeveral(BatchKind kind) {
    return kind == BatchKind::mergePDF || kind == BatchKind::mergeImages || kind == BatchKind::joinMedia;
}

// The format an input may be converted to first when no ready batch engine accepts it directly.
// Without one, as for joinMedia or archive, each input must be accepted as it is.
std::optional<FormatID> batchNaturalInput(BatchKind kind) {
    switch (kind) {
    case BatchKind::mergePDF: return FormatID("pdf");
    case BatchKind::mergeImages: return FormatID("png");
    case BatchKind::multipageTIFF: return FormatID("tiff");
    default: return std::nullopt;
    }
}

std::optional<FormatID> batchDefaultOutput(BatchKind kind) {
    switch (kind) {
    case BatchKind::mergePDF: return FormatID("pdf");
    case BatchKind::mergeImages: return FormatID("png");
    case BatchKind::multipageTIFF: return FormatID("tiff");
    case BatchKind::archive: return FormatID("zip");
    default: return std::nullopt;
    }
}

// Adds at most one message per rule and keeps going where it can. A group of seven children that
// also lists its own id gets two messages, one for passing the limit of six and one for nesting.
std::vector<std::string> Preset::validate(const std::unordered_map<std::string, Preset>& presets) const {
    std::vector<std::string> problems;
    if (Unicode::trimSpaces(name).empty()) problems.push_back("이름을 입력하세요.");
    switch (kind) {
    case PresetKind::convert: {
        // A convert preset needs at least one thing that sets it apart from a blank one: a target,
        // a batch, a recipe, changed options or another mode.
        bool hasOptions = options != PresetOptions{};
        if (!target && !batch && !recipe && !hasOptions && mode == EdgeMode::convert)
            problems.push_back("대상 형식이나 옵션을 정하세요.");
        break;
    }
    case PresetKind::group: {
        if (children.empty()) {
            problems.push_back("그룹에 칸을 하나 이상 넣으세요.");
            break;
        }
        if (children.size() > static_cast<size_t>(maxChildren))
            problems.push_back("그룹에는 칸을 " + std::to_string(maxChildren) + "개까지 넣을 수 있어요.");
        const std::string nested = "그룹 안에 그룹을 넣을 수 없어요.";
        // Compared by id rather than looked up, so a group that contains itself is caught even
        // when it is not yet in the map.
        bool containsSelf = false;
        for (const auto& child : children) containsSelf = containsSelf || child == id;
        if (containsSelf) {
            problems.push_back(nested);
            break;
        }
        for (const auto& child : children) {
            // A child id that the map does not know is passed over, not reported.
            auto it = presets.find(child);
            if (it != presets.end() && it->second.kind == PresetKind::group) {
                problems.push_back(nested);
                break;
            }
        }
        break;
    }
    case PresetKind::tool:
        if (!tool) problems.push_back("도구를 고르세요.");
        break;
    case PresetKind::copyToFolder: break;
    }
    return problems;
}

// Starts from the preset's own target, or the source format when it names none, and then adjusts
// the copy; the preset itself stays unchanged. With target txt and a raster source the result is
// txt in ocr mode.
PlannerTarget plannerTarget(const Preset& preset, const FormatID& source) {
    PlannerTarget planned{preset.target.value_or(source), preset.options, preset.mode};
    // Only the plain convert mode is switched to recognition; a mode the preset chose itself is
    // kept.
    if (preset.mode == EdgeMode::convert && planned.format == FormatID("txt") &&
        (FormatRegistry::shared().isRasterImage(source) || FormatRegistry::isComicBook(source)))
        planned.mode = EdgeMode::ocr;
    if (preset.mode != EdgeMode::frames && preset.mode != EdgeMode::livePhoto) return planned;
    // Saved before the format is overwritten, because the JPEG test below needs the type the
    // preset named.
    const FormatID named = planned.format;
    planned.format = FormatID::folder;
    if (preset.mode == EdgeMode::frames && (named == FormatID("jpg") || named == FormatID("jpeg"))) {
        // Begins with the media options already set, so adding the codec does not drop the others.
        MediaOptions media = planned.options.media.value_or(MediaOptions());
        if (!media.videoCodec) media.videoCodec = "jpg";
        planned.options.media = media;
    }
    return planned;
}

namespace {

// Treats a missing key and an explicit null alike. Otherwise the decoder gets the key's full path,
// so its errors point at the exact field.
template <class T, class Decode>
std::optional<T> optionalWith(const JsonReader& reader, std::string_view key, Decode decode) {
    const Json* value = reader.find(key);
    if (!value || value->is_null()) return std::nullopt;
    return decode(*value, reader.pathOf(key));
}

} // namespace

// Optional fields are written only when set, so that reading the record back leaves them unset.
Json Preset::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    out["shortName"] = shortName;
    out["icon"] = icon;
    out["kind"] = rawValueJson(kind);
    if (target) out["target"] = target->toJson();
    out["mode"] = EdgeModes::toJson(mode);
    if (batch) out["batch"] = BatchKinds::toJson(*batch);
    if (tool) out["tool"] = rawValueJson(*tool);
    if (toolArgument) out["toolArgument"] = *toolArgument;
    out["children"] = children;
    out["options"] = options.toJson();
    out["output"] = output.toJson();
    out["askCompression"] = askCompression;
    out["show"] = rawValueJson(show);
    out["direction"] = rawValueJson(direction);
    if (recipe) out["recipe"] = *recipe;
    // An empty set is still written, as an empty array. It differs from no set at all: the empty
    // one refuses every input, the absent one allows all.
    if (inputFormats) {
        Json list = Json::array();
        // This id hides the preset's own id inside the loop.
        for (const auto& id : *inputFormats) list.push_back(id.toJson());
        out["inputFormats"] = list;
    }
    if (inputFamilies) {
        Json list = Json::array();
        for (auto family : *inputFamilies) list.push_back(FormatFamilies::toJson(family));
        out["inputFamilies"] = list;
    }
    out["builtIn"] = builtIn;
    return out;
}

Preset Preset::fromJson(const Json& value, const std::string& path) {
    JsonReader reader(value, path);
    Preset p;
    p.id = reader.required<std::string>("id");
    // Each name falls back to the one before it, so the order matters: a record with only the id
    // "x" gets "x" as both name and short name.
    p.name = reader.optional<std::string>("name").value_or(p.id);
    p.shortName = reader.optional<std::string>("shortName").value_or(p.name);
    p.icon = reader.optional<std::string>("icon").value_or(p.icon);
    p.kind = optionalWith<PresetKind>(reader, "kind", decodeRawValue<PresetKind>).value_or(PresetKind::convert);
    p.target = reader.optional<FormatID>("target");
    // Batch results are named from the target, so it must be a plain extension.
    if (p.target && !FormatRegistry::isSafeExtension(p.target->raw))
        throw JsonError("target \"" + p.target->raw + "\" cannot be a file extension", reader.pathOf("target"));
    p.mode = optionalWith<EdgeMode>(reader, "mode", EdgeModes::fromJson).value_or(EdgeMode::convert);
    p.batch = optionalWith<BatchKind>(reader, "batch", BatchKinds::fromJson);
    p.tool = optionalWith<ToolKind>(reader, "tool", decodeRawValue<ToolKind>);
    p.toolArgument = reader.optional<std::string>("toolArgument");
    p.children = reader.optional<std::vector<std::string>>("children").value_or(std::vector<std::string>{});
    p.options = optionalWith<PresetOptions>(reader, "options", PresetOptions::fromJson).value_or(PresetOptions{});
    p.output = optionalWith<OutputRule>(reader, "output", OutputRule::fromJson).value_or(OutputRule{});
    p.askCompression = reader.optional<bool>("askCompression").value_or(false);
    p.show = optionalWith<LabelShow>(reader, "show", decodeRawValue<LabelShow>).value_or(LabelShow::auto_);
    p.direction = optionalWith<LabelDirection>(reader, "direction", decodeRawValue<LabelDirection>)
                      .value_or(LabelDirection::auto_);
    p.recipe = reader.optional<std::string>("recipe");
    if (auto formats = reader.optional<std::vector<FormatID>>("inputFormats"))
        p.inputFormats = std::set<FormatID>(formats->begin(), formats->end());
    p.inputFamilies =
        optionalWith<std::set<FormatFamily>>(reader, "inputFamilies", [](const Json& v, const std::string& at) {
            if (!v.is_array()) throw JsonError("expected an array", at);
            std::set<FormatFamily> families;
            // The index goes into the path, so a bad third entry is reported at "[2]".
            for (size_t i = 0; i < v.size(); ++i)
                families.insert(FormatFamilies::fromJson(v[i], at + "[" + std::to_string(i) + "]"));
            return families;
        });
    p.builtIn = reader.optional<bool>("builtIn").value_or(false);
    return p;
}

} // namespace KestCore
