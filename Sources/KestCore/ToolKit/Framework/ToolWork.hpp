#pragma once
// An editor's work on a worker thread (a picture's load, a preview's render): what it makes
// comes back through the main queue, and only while the editor still exists.
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <functional>
#include <memory>
#include <utility>

namespace KestCore::ToolWork {

// Runs work on a thread of its own (the editors' default) or, in tests, where they say.
using Background = std::function<void(std::function<void()> work)>;

// Runs `work` through `background`; its result, or `failed` when it throws, reaches
// `deliver(owner, result)` on `queue` while `owner` (an enable_shared_from_this) lives.
// When no worker can be had, `deliver(owner, failed)` runs at once.
template <class Owner, class Work, class Result, class Deliver>
void start(Owner& owner, const std::shared_ptr<MainQueue>& queue, const Background& background, Work work,
           Result failed, Deliver deliver) {
    auto job = [weak = owner.weak_from_this(), queue, work = std::move(work), failed, deliver]() mutable {
        Result result = failed;
        try {
            result = work();
        } catch (...) {
            result = failed;
        }
        queue->post([weak, deliver, result = std::move(result)]() mutable {
            if (auto self = weak.lock()) deliver(*self, std::move(result));
        });
    };
    try {
        background(std::move(job));
    } catch (...) {
        deliver(owner, std::move(failed));
    }
}

} // namespace KestCore::ToolWork
