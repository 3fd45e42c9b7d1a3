/*
 * Converts batch kinds to and from their raw JSON values, and builds the status of an engine that
 * cannot run.
 */
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore {

Json BatchKinds::toJson(BatchKind kind) { return rawValueJson(kind); }
BatchKind BatchKinds::fromJson(const Json& value, const std::string& path) {
    return decodeRawValue<BatchKind>(value, path);
}

// The bare package key is stored beside the decorated sentence.
EngineStatus EngineStatus::missing(std::string_view package, std::string_view reason) {
    return {false, InstallGuide::decorate(reason, package), std::string(package)};
}

} // namespace KestCore
