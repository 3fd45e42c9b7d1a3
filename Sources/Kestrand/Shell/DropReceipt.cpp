#include "Kestrand/Shell/DropReceipt.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"

namespace Kestrand {

void DropReceipt::show(const std::vector<KestCore::Job>& jobs, const KestCore::Desk&, QPoint at) {
    ids_.clear();
    for (const KestCore::Job& job : jobs) ids_.insert(job.id);
    KestCore::InteractionLog::event([&] {
        return "receipt show jobs=" + std::to_string(jobs.size()) + " at=" + std::to_string(at.x()) + "," +
               std::to_string(at.y());
    });
}

} // namespace Kestrand
