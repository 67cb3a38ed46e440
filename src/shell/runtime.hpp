#pragma once
// The asynchronous runtime: worker threads for detached tasks and timers.
// Tasks may block on the network; the pool grows while every worker is busy.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vindora::shell {

class Runtime {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit Runtime(std::size_t min_workers = 2, std::size_t max_workers = 32);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs task on a worker. A task that throws ends alone.
    void spawn(Task task);

    // Runs task on a worker after delay, unless cancelled first. Answers an id
    // for cancel().
    std::uint64_t spawn_after(std::chrono::milliseconds delay, Task task);
    // Answers whether the timer was still pending.
    bool cancel(std::uint64_t timer_id);

    // Waits until no task is queued or running and no timer is pending, or
    // the timeout passes; answers whether it became idle. For tests.
    bool wait_idle(std::chrono::milliseconds timeout);

private:
    void worker_loop();
    void timer_loop();

    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable timer_cv_;
    std::condition_variable idle_cv_;
    std::deque<Task> queue_;
    std::multimap<Clock::time_point, std::uint64_t> timer_order_;
    std::map<std::uint64_t, std::pair<Clock::time_point, Task>> timers_;
    std::uint64_t next_timer_id_ = 1;
    std::size_t idle_workers_ = 0;
    std::size_t running_ = 0;
    std::size_t min_workers_;
    std::size_t max_workers_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread timer_thread_;
};

}  // namespace vindora::shell
