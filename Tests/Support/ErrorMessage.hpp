#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <string>

namespace KestTest {

// The message of the UserError (or the cancellation) that `f` throws, or ""
// when it throws none.
template <class F> std::string errorMessage(F&& f) {
    try {
        f();
    } catch (const KestCore::UserError& error) {
        return error.what();
    } catch (const KestCore::CancelledError& error) {
        return error.what();
    }
    return "";
}

} // namespace KestTest
