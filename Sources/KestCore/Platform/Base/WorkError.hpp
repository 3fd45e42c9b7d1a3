#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <optional>
#include <string>

namespace KestCore {

// The failure of a quick action, job or tool bridge: one finished message,
// shown word for word. Kinds of failure are told apart by type, never by text.
class WorkError : public UserError {
public:
    explicit WorkError(const std::string& message) : UserError(message) {}
    std::optional<std::string> errorDescription() const { return message(); }
};

} // namespace KestCore
