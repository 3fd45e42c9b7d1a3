#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <functional>
#include <stdexcept>
#include <string>

namespace KestTest {

// "ok", or the message of what the call threw.
inline std::string outcome(const std::function<void()>& call) {
    try {
        call();
        return "ok";
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace KestTest
