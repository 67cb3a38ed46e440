/*
 * Runs tasks on a pool of worker threads and on one timer thread, all sharing a single mutex.
 * spawn queues a task for the workers. spawn_after keeps the task in timers_ by id and in
 * timer_order_ by due time, and the timer thread moves due tasks into the same queue. On
 * destruction the timer thread stops first and pending timers are dropped; the workers then drain
 * the queue and are joined.
 */
#include "shell/runtime.hpp"

namespace vindora::shell {

// A zero minimum becomes 1, and a maximum below the minimum is raised to it; for example (3, 1)
// gives three workers and a cap of 3.
Runtime::Runtime(std::size_t min_workers, std::size_t max_workers)
    : min_workers_(min_workers == 0 ? 1 : min_workers), max_workers_(max_workers < min_workers ? min_workers : max_workers) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < min_workers_; ++i) workers_.emplace_back([this] { worker_loop(); });
    timer_thread_ = std::thread([this] { timer_loop(); });
}

Runtime::~Runtime() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timers_.clear();
        timer_order_.clear();
    }
    work_cv_.notify_all();
    timer_cv_.notify_all();
    // The timer thread is joined first, so it can no longer push tasks or add workers while the
    // worker list is swapped out.
    timer_thread_.join();
    // Workers finish what is queued; tasks are expected to end by themselves.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock and joined without it, because each worker needs
        // mutex_ to leave its loop.
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
}

void Runtime::spawn(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        // A task may block for long (a download); never let one starve the rest.
        if (idle_workers_ < queue_.size() && workers_.size() < max_workers_ && !stopping_) {
            workers_.emplace_back([this] { worker_loop(); });
        }
    }
    work_cv_.notify_one();
}

std::uint64_t Runtime::spawn_after(std::chrono::milliseconds delay, Task task) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_timer_id_++;
        auto due = Clock::now() + delay;
        timers_.emplace(id, std::make_pair(due, std::move(task)));
        timer_order_.emplace(due, id);
    }
    timer_cv_.notify_all();
    return id;
}

bool Runtime::cancel(std::uint64_t timer_id) {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(timer_id);
    if (it == timers_.end()) return false;
    // Several timers can share one due time, so the whole equal range is searched for this id's
    // entry.
    auto range = timer_order_.equal_range(it->second.first);
    for (auto o = range.first; o != range.second; ++o) {
        if (o->second == timer_id) {
            timer_order_.erase(o);
            break;
        }
    }
    timers_.erase(it);
    idle_cv_.notify_all();
    return true;
}

bool Runtime::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_cv_.wait_for(lock, timeout, [this] { return queue_.empty() && running_ == 0 && timers_.empty(); });
}

void Runtime::worker_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_workers_;
        work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_workers_;
        if (queue_.empty()) return;  // stopping and nothing left
        Task task = std::move(queue_.front());
        queue_.pop_front();
        // running_ rises before the lock drops, so wait_idle never sees an empty queue while this
        // task is unaccounted for.
        ++running_;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task that panics ends alone; the program goes on.
        }
        // The task's captures are released outside mutex_ and before running_ falls, so wait_idle
        // reports idle only after they are gone.
        task = nullptr;
        lock.lock();
        --running_;
        idle_cv_.notify_all();
    }
}

void Runtime::timer_loop() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timer_order_.empty()) {
            timer_cv_.wait(lock);
            continue;
        }
        auto due = timer_order_.begin()->first;
        if (Clock::now() < due) {
            // The loop checks again after waking, because a sooner timer may have been added or
            // the earliest one cancelled.
            timer_cv_.wait_until(lock, due);
            continue;
        }
        auto id = timer_order_.begin()->second;
        timer_order_.erase(timer_order_.begin());
        auto it = timers_.find(id);
        Task task = std::move(it->second.second);
        timers_.erase(it);
        queue_.push_back(std::move(task));
        if (idle_workers_ < queue_.size() && workers_.size() < max_workers_) {
            workers_.emplace_back([this] { worker_loop(); });
        }
        work_cv_.notify_one();
    }
}

}  // namespace vindora::shell
