/*
 * Counts usable processors, splits index ranges over short-lived threads, starts detached threads
 * with a chosen stack size, and runs posted items on a pool that grows on demand and shrinks when
 * idle. inStripes() joins its threads before it returns, while pool threads come from
 * startThread() and are never joined. They hold the pool's State through a shared_ptr, so it
 * outlives the ElasticPool object for as long as a thread needs it. post() and work() change the
 * queue and the thread counts under that state's lock.
 */
#include "KestCore/Platform/Processes/Threads.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KestCore {

int activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask comes first because it may allow fewer processors than are online: a
    // process bound to 2 of 8 gets 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void inStripes(std::size_t count, std::size_t smallest, int stripes,
               const std::function<void(std::size_t, std::size_t)>& body) {
    // With count 10, smallest 4 and stripes 8, most is 2, so the stripes are 0 to 5 and 5 to 10. A
    // count of 0 still calls body once, with 0 and 0.
    const std::size_t most = std::max<std::size_t>(count / std::max<std::size_t>(smallest, 1), 1);
    const std::size_t n = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(stripes, 1)), 1, most);
    const auto at = [&](std::size_t i) { return count * i / n; };
    // Each stripe writes only its own slot, so no lock is needed.
    std::vector<std::exception_ptr> failures(n);
    const auto run = [&](std::size_t i) {
        try {
            body(at(i), at(i + 1));
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            workers.emplace_back(run, i);
        } catch (const std::system_error&) {
            run(i); // no thread to spare: done here instead
        }
    }
    run(0);
    // The threads use this function's locals by reference, so all must end before anything is
    // rethrown. Of several failures, the one of the lowest stripe is thrown.
    for (auto& worker : workers) worker.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

namespace {
void* runBody(void* raw) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}
} // namespace

void startThread(std::function<void()> body, std::size_t stackBytes) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes)) throw std::system_error(error, std::generic_category());
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int error = pthread_attr_setstacksize(&attributes, stackBytes);
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    if (!error) error = pthread_create(&thread, &attributes, runBody, owned.get());
    pthread_attr_destroy(&attributes);
    if (error) throw std::system_error(error, std::generic_category(), "pthread_create");
    // The new thread deletes the body in runBody, so ownership is given up only after a successful
    // start; on an error the throw above frees it.
    owned.release();
}

void lowerThreadPriority() {
    // Linux keeps a niceness per thread: this thread's id, not the process's.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    // Adds 10 up to the limit of 19: 0 becomes 10, and 15 becomes 19.
    const int now = ::getpriority(PRIO_PROCESS, self);
    ::setpriority(PRIO_PROCESS, self, std::min(now + 10, 19));
}

ElasticPool::ElasticPool(double idleSeconds, std::size_t stackBytes)
    : state_(std::make_shared<State>()), idleSeconds_(idleSeconds), stackBytes_(stackBytes) {}

ElasticPool::~ElasticPool() {
    // Threads own the state with us; idle ones end now, busy ones after their item.
    std::lock_guard hold(state_->lock);
    state_->stopping = true;
    state_->wake.notify_all();
}

void ElasticPool::post(std::function<void()> item) {
    std::unique_lock hold(state_->lock);
    state_->items.push_back(std::move(item));
    // Threads not busy with an item (idle, or just done with one) take the waiting items.
    if (state_->threads - state_->busy >= state_->items.size()) {
        state_->wake.notify_one();
        return;
    }
    // Counted before the thread exists, so a post() in between sees it as free. With 3 threads, 2
    // of them busy, a second waiting item leads here.
    ++state_->threads;
    if (state_->threads > state_->peak) state_->peak = state_->threads;
    hold.unlock();
    try {
        startThread([state = state_, idle = idleSeconds_] { work(state, idle); }, stackBytes_);
    } catch (...) {
        hold.lock();
        --state_->threads;
        // With other threads left the item still runs, later; with none it never would.
        if (state_->threads > 0) return;
        state_->items.pop_back();
        throw;
    }
}

void ElasticPool::work(const std::shared_ptr<State>& state, double idleSeconds) {
    auto idleFor = std::chrono::duration<double>(idleSeconds);
    std::unique_lock hold(state->lock);
    for (;;) {
        if (state->items.empty()) {
            // Checked only when the queue is empty, so items already posted still run after the
            // destructor.
            if (state->stopping) break;
            ++state->idle;
            bool woken = state->wake.wait_for(hold, idleFor, [&] { return !state->items.empty() || state->stopping; });
            --state->idle;
            // Nothing arrived within the idle time, or the pool is stopping: this thread ends.
            if (!woken || state->items.empty()) break;
        }
        auto item = std::move(state->items.front());
        state->items.pop_front();
        ++state->busy;
        hold.unlock();
        item();
        item = nullptr; // captured state goes before the next wait
        hold.lock();
        --state->busy;
    }
    --state->threads;
}

std::size_t ElasticPool::threadCount() const {
    std::lock_guard hold(state_->lock);
    return state_->threads;
}

std::size_t ElasticPool::peakThreadCount() const {
    std::lock_guard hold(state_->lock);
    return state_->peak;
}

} // namespace KestCore
