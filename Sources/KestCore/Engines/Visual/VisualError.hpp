#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

namespace KestCore {

// The one failure of the visual engines; the message is finished Korean text.
class VisualError : public UserError {
public:
    explicit VisualError(const std::string& message) : UserError(message) {}
    std::string errorDescription() const { return message(); }
};

} // namespace KestCore
