#pragma once
// A mutex around a value that remembers a holder which left the locked section
// by an exception. The mark stays for the rest of the run: acquiring still
// succeeds, and the guard tells the caller, who then treats the value as
// unusable. Nothing clears it.

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace vindora::base {

template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            // More exceptions in flight than on entry: this holder is unwinding.
            if (std::uncaught_exceptions() > exceptions_on_entry_) {
                owner_->poisoned_.store(true, std::memory_order_seq_cst);
            }
        }

        // Whether the mark was set when this guard took the lock.
        bool poisoned() const { return poisoned_; }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner)
            : owner_(&owner),
              lock_(owner.mutex_),
              exceptions_on_entry_(std::uncaught_exceptions()),
              poisoned_(owner.poisoned_.load(std::memory_order_seq_cst)) {}

        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_on_entry_;
        bool poisoned_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}
    // Moves the value and the mark (the state registry moves values into place).
    PoisonMutex(PoisonMutex&& other) {
        std::lock_guard lock(other.mutex_);
        value_ = std::move(other.value_);
        poisoned_.store(other.poisoned_.load());
    }
    PoisonMutex& operator=(PoisonMutex&&) = delete;

    // Blocks until the lock is free.
    Guard lock() { return Guard(*this); }
    bool is_poisoned() const { return poisoned_.load(std::memory_order_seq_cst); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_{};
};

}  // namespace vindora::base
