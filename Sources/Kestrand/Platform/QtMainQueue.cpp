#include "Kestrand/Platform/QtMainQueue.hpp"

#include <QMetaObject>

namespace Kestrand {

void QtMainQueue::post(std::function<void()> call) {
    // QPointer reads are not atomic against the deletion, so the context
    // itself decides: Qt drops queued calls of a deleted context object.
    QObject* context = context_.data();
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

} // namespace Kestrand
