#pragma once
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <QObject>
#include <QPointer>
#include <functional>

namespace Kestrand {

// The main thread's queue in its Qt form: a call posted from any thread runs
// on the thread of `context` in the event loop, and is dropped once the
// context is gone, so a late worker never reaches a deleted window.
class QtMainQueue final : public KestCore::MainQueue {
public:
    explicit QtMainQueue(QObject* context) : context_(context) {}
    void post(std::function<void()> call) override;

private:
    QPointer<QObject> context_;
};

} // namespace Kestrand
