#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Platform/RecordCodec.hpp"

#include <algorithm>

namespace KestCore {

Json BatchKinds::toJson(BatchKind kind) { return rawValueJson(kind); }
BatchKind BatchKinds::fromJson(const Json& value, const std::string& path) {
    return decodeRawValue<BatchKind>(value, path);
}

void ConvertNotes::add(const std::string& text) {
    std::lock_guard hold(lock_);
    if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(text);
}

std::vector<std::string> ConvertNotes::all() const {
    std::lock_guard hold(lock_);
    return texts_;
}

EngineStatus EngineStatus::missing(std::string_view package, std::string_view reason) {
    return {false, InstallGuide::decorate(reason, package), std::string(package)};
}

} // namespace KestCore
