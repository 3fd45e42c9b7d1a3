#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

namespace KestCore {

// The failure of a document engine: one finished sentence for the user.
class DocError : public UserError {
public:
    explicit DocError(const std::string& message) : UserError(message) {}
    std::string errorDescription() const { return message(); }
    friend bool operator==(const DocError& a, const DocError& b) { return a.message() == b.message(); }
};

} // namespace KestCore
