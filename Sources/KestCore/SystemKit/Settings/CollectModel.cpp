/*
 * Every write replaces the whole queue before notifying; an edit works on a copy, so subscribers
 * are told once per edit.
 */
#include "KestCore/SystemKit/Settings/CollectModel.hpp"

namespace KestCore {

void CollectModel::setQueue(CollectQueue queue) {
    queue_ = std::move(queue);
    notifyChanged();
}

void CollectModel::change(const std::function<void(CollectQueue&)>& edit) {
    CollectQueue queue = queue_;
    edit(queue);
    setQueue(std::move(queue));
}

} // namespace KestCore
