#pragma once
// The main thread, the one that builds the application and runs its event
// loop, and the calls other threads hand to it. The shell keeps the one record
// of which thread it is; the engine asks the same record. Workers may wait on
// the main thread, never the reverse.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/result.hpp"
#include "shell/backend.hpp"

namespace vindora::shell {

// Makes the calling thread the main thread (the builder does, once per
// application).
void record_main_thread();
bool is_main_thread();

namespace detail {

// Jobs that a thread hands to the main thread and waits for. Once the event
// loop has ended, every waiter is let go with an error, and later calls fail.
class MainThreadCalls {
public:
    explicit MainThreadCalls(Backend& backend) : backend_(backend) {}
    MainThreadCalls(const MainThreadCalls&) = delete;
    MainThreadCalls& operator=(const MainThreadCalls&) = delete;

    // Runs job on the main thread and waits for it; on the main thread it runs
    // at once.
    base::Result<void> run_and_wait(std::function<void()> job);
    // The same for a job with a result.
    template <class R>
    base::Result<R> call(std::function<base::Result<R>()> job);
    // Queues job for the main thread; once the loop has ended it is dropped,
    // as the engine may be gone by then.
    void post(std::function<void()> job);
    // The event loop has ended.
    void end();

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool abandoned = false;
    };

    Backend& backend_;
    std::mutex mutex_;  // guards what follows
    bool ended_ = false;
    std::vector<std::weak_ptr<Waiter>> waiters_;
};

template <class R>
base::Result<R> MainThreadCalls::call(std::function<base::Result<R>()> job) {
    if (is_main_thread()) return job();
    // On the heap: GCC 12 misreads an optional result here at -O2.
    std::unique_ptr<base::Result<R>> out;
    auto waited = run_and_wait([&] { out = std::make_unique<base::Result<R>>(job()); });
    if (!waited) return waited.error();
    if (!out) return base::make_error("the main thread did not run the call");
    return std::move(*out);
}

}  // namespace detail
}  // namespace vindora::shell
