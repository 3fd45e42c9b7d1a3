#pragma once
#include "KestCore/Platform/UserError.hpp"

namespace KestCore {

// The shared failure of running work: a finished message for the file or job.
class WorkError : public UserError {
public:
    using UserError::UserError;
};

} // namespace KestCore
