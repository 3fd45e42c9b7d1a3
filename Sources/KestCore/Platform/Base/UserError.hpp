#pragma once
#include <stdexcept>
#include <string>

namespace KestCore {

// Every failure that crosses a subsystem boundary carries a message that is
// ready to show to the user; callers never have to compose one.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
    const std::string message() const { return what(); }
};

// The one value that means "the work was cancelled".
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("취소됨") {}
};

} // namespace KestCore
