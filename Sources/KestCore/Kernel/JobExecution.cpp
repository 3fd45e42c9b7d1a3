#include "KestCore/Kernel/JobQueue.hpp"

namespace KestCore {

// The body of a started job when none is injected. Until routes, engines and
// placement run here, a started job ends failed rather than as an empty success.
void JobQueue::runJob(const JobRef& job) {
    change(job, [](JobSnapshot& s) { s.message = "이 작업을 실행할 수 없어요."; });
}

} // namespace KestCore
