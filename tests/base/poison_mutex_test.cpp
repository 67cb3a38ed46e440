#include "base/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vindora::base {
namespace {

void throw_inside(PoisonMutex<int>& mutex) {
    try {
        auto guard = mutex.lock();
        *guard = 7;
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

TEST(PoisonMutex, AHolderThatThrowsMarksTheLockForGood) {
    PoisonMutex<int> mutex(1);
    {
        auto guard = mutex.lock();
        EXPECT_FALSE(guard.poisoned());
        *guard = 2;
    }
    EXPECT_FALSE(mutex.is_poisoned());

    throw_inside(mutex);
    EXPECT_TRUE(mutex.is_poisoned());
    // Acquiring still succeeds, tells the caller, and a clean holder does not clear it.
    for (int round = 0; round < 2; ++round) {
        auto guard = mutex.lock();
        EXPECT_TRUE(guard.poisoned());
        EXPECT_EQ(*guard, 7);
    }
    EXPECT_TRUE(mutex.is_poisoned());
}

// A guard taken and released normally while another exception unwinds (for
// example in a destructor during a stack unwind) must not poison the lock.
TEST(PoisonMutex, AGuardUsedDuringAnUnrelatedUnwindStaysClean) {
    PoisonMutex<int> mutex;
    struct LocksOnDestruction {
        PoisonMutex<int>& mutex;
        ~LocksOnDestruction() {
            auto guard = mutex.lock();
            ++*guard;
        }
    };
    try {
        LocksOnDestruction locker{mutex};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.is_poisoned());
    EXPECT_EQ(*mutex.lock(), 1);
}

TEST(PoisonMutex, MovingKeepsValueAndMark) {
    PoisonMutex<int> clean(3);
    PoisonMutex<int> moved_clean(std::move(clean));
    EXPECT_FALSE(moved_clean.is_poisoned());
    EXPECT_EQ(*moved_clean.lock(), 3);

    PoisonMutex<int> poisoned(4);
    throw_inside(poisoned);
    PoisonMutex<int> moved_poisoned(std::move(poisoned));
    EXPECT_TRUE(moved_poisoned.is_poisoned());
}

TEST(PoisonMutex, ExcludesOtherHolders) {
    PoisonMutex<long> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) ++*counter.lock();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(*counter.lock(), 40000);
}

}  // namespace
}  // namespace vindora::base
