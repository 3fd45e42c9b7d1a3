/*
 * Builds the status of an engine whose package is missing, and turns batch kinds into text or JSON
 * and back through one table.
 */
#include "KestCore/Kernel/ConversionEngine.hpp"
#include "KestCore/Kernel/InstallGuide.hpp"

namespace KestCore {

namespace {

// Both directions read these rows, so each name must be unique. A new kind needs a row here and a
// larger array size, also in the type that all() returns.
constexpr std::array<RawName<BatchKind>, 6> batchTable{{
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

const std::array<RawName<BatchKind>, 6>& all() { return batchTable; }
std::string_view raw(BatchKind kind) { return RawEnum::raw(batchTable, kind); }
std::optional<BatchKind> fromRaw(std::string_view raw) { return RawEnum::fromRaw(batchTable, raw); }
Json toJson(BatchKind kind) { return std::string(raw(kind)); }
BatchKind fromJson(const Json& value, const std::string& path) {
    return RawEnum::fromJson(batchTable, value, path, "batch kind");
}

} // namespace BatchKinds

} // namespace KestCore
