#pragma once
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Settings/CollectQueue.hpp"

#include <functional>

namespace KestCore {

// The one collect queue of a run, in memory only and empty at each start;
// every write of it tells the subscribers. Main thread only.
class CollectModel : public Observable {
public:
    const CollectQueue& queue() const { return queue_; }
    void setQueue(CollectQueue queue);
    // Takes the queue, changes it in place and writes it back.
    void change(const std::function<void(CollectQueue&)>& edit);

private:
    CollectQueue queue_;
};

} // namespace KestCore
