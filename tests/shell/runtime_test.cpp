/*
 * Tests the shell's task runtime from outside. The tests cover spawned tasks, delayed tasks that
 * can be cancelled, and tasks that throw. Each test ends with wait_idle, which has to report that
 * all work finished within two seconds.
 */
#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace vindora::shell {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunsTasksAndGrowsWhileEveryWorkerIsBusy) {
    // The runtime starts with one worker, so the four blocking tasks can only all start if more
    // workers are added while the first one is busy.
    Runtime runtime(1, 8);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> started{0};
    // Four tasks that block until released: with one worker they could only
    // finish if the pool grows.
    for (int i = 0; i < 4; ++i) {
        runtime.spawn([&, released] {
            ++started;
            released.wait();
        });
    }
    // Waits up to 200 × 5 ms, one second in all, for all four tasks to start before releasing
    // them.
    for (int i = 0; i < 200 && started < 4; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(started.load(), 4);
    release.set_value();
    EXPECT_TRUE(runtime.wait_idle(2s));
}

TEST(Runtime, TimersFireOnceInOrderUnlessCancelled) {
    Runtime runtime;
    std::mutex mutex;
    std::vector<int> fired;
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard lock(mutex);
            fired.push_back(n);
        };
    };
    // The delays are given out of order: the 1 ms task fires before the 30 ms one, and the
    // cancelled 10 ms task never runs.
    runtime.spawn_after(30ms, record(2));
    auto cancelled = runtime.spawn_after(10ms, record(9));
    runtime.spawn_after(1ms, record(1));
    EXPECT_TRUE(runtime.cancel(cancelled));
    // A timer that has already been cancelled cannot be cancelled again, so the second call
    // answers false.
    EXPECT_FALSE(runtime.cancel(cancelled));
    ASSERT_TRUE(runtime.wait_idle(2s));
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

TEST(Runtime, ATaskThatThrowsEndsAloneAndTheRuntimeGoesOn) {
    Runtime runtime;
    std::atomic<bool> after{false};
    runtime.spawn([] { throw std::runtime_error("boom"); });
    runtime.spawn([&] { after = true; });
    ASSERT_TRUE(runtime.wait_idle(2s));
    EXPECT_TRUE(after.load());
}

}  // namespace
}  // namespace vindora::shell
