/*
 * Keeps the main thread's id in a process-wide atomic and runs other threads' jobs there.
 * run_and_wait posts the job through the backend. It then blocks on a per-call Waiter until the
 * job marks it done or end() marks it abandoned. end() also stops later posts. The Waiter is
 * shared by the posted job and the waiting caller, while waiters_ holds only weak pointers, so a
 * caller that has returned frees its Waiter.
 */
#include "shell/main_thread.hpp"

#include <atomic>
#include <thread>

namespace vindora::shell {
namespace {

// A default id matches no thread, so is_main_thread is false until record_main_thread runs.
std::atomic<std::thread::id> main_thread_id{};

}  // namespace

void record_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool is_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

namespace detail {

base::Result<void> MainThreadCalls::run_and_wait(std::function<void()> job) {
    // Running the job inline keeps the main thread from waiting on a job that only it could run.
    if (is_main_thread()) {
        job();
        return base::success();
    }
    auto waiter = std::make_shared<Waiter>();
    {
        // Posting under the lock: end() comes before the engine goes, so a
        // worker never posts to an engine that has been destroyed.
        std::lock_guard guard(mutex_);
        if (ended_) return base::make_error("the event loop has ended");
        waiters_.push_back(waiter);
        // job is captured by reference, and the caller stays blocked below while the job is
        // pending. An abandoned waiter makes the posted job return without touching job.
        backend_.post([waiter, &job] {
            std::unique_lock lock(waiter->mutex);
            if (waiter->abandoned) return;
            lock.unlock();
            job();
            lock.lock();
            waiter->done = true;
            waiter->cv.notify_all();
        });
    }
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done || waiter->abandoned; });
    // If end() woke the caller before the job finished, the caller gets the same error as a call
    // made after the end.
    if (!waiter->done) return base::make_error("the event loop has ended");
    return base::success();
}

void MainThreadCalls::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // ended_ is checked under the mutex end() takes, so nothing is posted once end() has set it.
    if (!ended_) backend_.post(std::move(job));
}

void MainThreadCalls::end() {
    std::vector<std::weak_ptr<Waiter>> pending;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        // The waiters are swapped out under the lock and signalled outside it, so mutex_ is never
        // held while a waiter's mutex is taken.
        pending.swap(waiters_);
    }
    for (auto& weak : pending) {
        // A waiter whose caller has already returned is gone; lock() yields null and it is
        // skipped.
        if (auto waiter = weak.lock()) {
            std::lock_guard lock(waiter->mutex);
            // A job that already finished keeps its success; only unfinished ones are abandoned.
            waiter->abandoned = !waiter->done;
            waiter->cv.notify_all();
        }
    }
}

}  // namespace detail
}  // namespace vindora::shell
