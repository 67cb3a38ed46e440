#pragma once
// Marks a lock as a holder that ended abnormally would leave it.

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/poison_mutex.hpp"

namespace vindora::test {

template <class T>
void poison(base::PoisonMutex<T>& mutex) {
    try {
        auto guard = mutex.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(mutex.is_poisoned());
}

}  // namespace vindora::test
