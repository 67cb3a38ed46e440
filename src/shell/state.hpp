#pragma once
// Managed application state, one value per type. A type names itself for the
// fatal message through a static member `state_name`.

#include <any>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "base/fatal.hpp"
#include "base/text.hpp"

namespace vindora::shell {

template <class T>
concept NamedState = requires {
    { T::state_name } -> std::convertible_to<std::string_view>;
};

class StateRegistry {
public:
    // Registers value unless a value of T is present; answers whether it did.
    template <NamedState T>
    bool manage(T value) {
        return insert<T>(std::move(value));
    }
    // The same, building the value in place from args: for values that hold
    // atomics or locks and cannot move.
    template <NamedState T, class... Args>
    bool manage(Args&&... args) {
        return insert<T>(std::forward<Args>(args)...);
    }

    // The registered value; stops the program when T was never registered.
    template <NamedState T>
    T& state() const {
        if (auto* value = try_state<T>()) return *value;
        base::fatal(base::format("state() called before manage() for {}", std::string_view(T::state_name)));
    }

    template <NamedState T>
    T* try_state() const {
        std::lock_guard lock(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return static_cast<T*>(it->second.get());
    }

private:
    template <class T, class... Args>
    bool insert(Args&&... args) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return inserted;
    }

    mutable std::mutex mutex_;
    // Values never move once registered, so references stay valid for the run.
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vindora::shell
