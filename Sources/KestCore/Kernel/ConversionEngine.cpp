#include "KestCore/Kernel/ConversionEngine.hpp"
#include "KestCore/Kernel/InstallGuide.hpp"

namespace KestCore {

namespace {

constexpr std::array<BatchKindInfo, 6> batchTable{{
    {BatchKind::mergePDF, "mergePDF"},
    {BatchKind::mergeImages, "mergeImages"},
    {BatchKind::multipageTIFF, "multipageTIFF"},
    {BatchKind::joinMedia, "joinMedia"},
    {BatchKind::archive, "archive"},
    {BatchKind::copyToFolder, "copyToFolder"},
}};

} // namespace

EngineStatus EngineStatus::missing(std::string_view package, std::string_view reason) {
    return {false, InstallGuide::decorate(reason, package), std::string(package)};
}

namespace BatchKinds {

const std::array<BatchKindInfo, 6>& all() { return batchTable; }

std::string_view raw(BatchKind kind) { return batchTable[static_cast<size_t>(kind)].raw; }

std::optional<BatchKind> fromRaw(std::string_view raw) {
    for (const auto& entry : batchTable)
        if (entry.raw == raw) return entry.kind;
    return std::nullopt;
}

Json toJson(BatchKind kind) { return std::string(raw(kind)); }

BatchKind fromJson(const Json& value, const std::string& path) {
    auto text = JsonReader::decode<std::string>(value, path);
    if (auto kind = fromRaw(text)) return *kind;
    throw JsonError("unknown batch kind \"" + text + "\"", path);
}

} // namespace BatchKinds

} // namespace KestCore
