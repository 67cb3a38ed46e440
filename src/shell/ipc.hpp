#pragma once
// A page's call of a host command and its one answer.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "shell/authority.hpp"

namespace vindora::shell {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects a page call may hold, the call
// itself counted.
inline constexpr std::size_t kMaxPageCallDepth = 128;
// The longest page call, in bytes of its message text, and the most values
// (objects, arrays, strings, numbers, booleans, nulls) it may hold: read in a
// few milliseconds on the main thread.
inline constexpr std::size_t kMaxPageCallBytes = 256 * 1024;
inline constexpr std::size_t kMaxPageCallValues = 10000;

class ApplicationHandle;

// Answers a call once, from any thread. Later answers are ignored. A call
// whose responder is dropped without an answer is never answered.
class Responder {
public:
    // deliver(ok, payload): payload is the JSON value on success, the error
    // text on failure. The shell's deliver hands the answer to the main thread.
    using Deliver = std::function<void(bool ok, Json payload)>;

    Responder() = default;
    explicit Responder(Deliver deliver);

    void resolve(Json value) const;
    void reject(std::string message) const;
    void respond(base::Result<Json> result) const;
    bool answered() const;
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    struct State {
        Deliver deliver;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<State> state_;
};

struct Invoke {
    std::string command;  // as the page named it
    Json args = Json::object();
    CallOrigin origin;
    Grant grant;  // scopes of the entries that allowed a facility command
    Responder responder;

    // A required argument of the call, or the shell's argument error text.
    base::Result<std::string> string_arg(std::string_view key) const;
    base::Result<std::uint32_t> u32_arg(std::string_view key) const;
};

std::string not_found_error(std::string_view command);
std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace vindora::shell
