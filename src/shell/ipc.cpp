/*
 * Implements the one-answer Responder and the typed argument readers of Invoke. Every copy of a
 * Responder shares one State through a shared_ptr. An atomic flag in that State lets only the
 * first resolve or reject call reach deliver, from whatever thread it comes. respond maps a Result
 * onto those two calls. string_arg and u32_arg find a key in the call's args object and build the
 * shell's argument error text. That text names the key and the command, plus either the missing
 * key or a description of the wrong value.
 */
#include "shell/ipc.hpp"

#include <limits>

#include "base/text.hpp"

namespace vindora::shell {

// Copies of this Responder share the State made here, so an answer from any copy counts for all of
// them.
Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

void Responder::resolve(Json value) const {
    // exchange sets the flag and returns its old value in one atomic step, so exactly one of
    // several racing answers calls deliver. A default-constructed Responder has no state and
    // ignores answers.
    if (!state_ || state_->answered.exchange(true)) return;
    state_->deliver(true, std::move(value));
}

void Responder::reject(std::string message) const {
    if (!state_ || state_->answered.exchange(true)) return;
    // On failure the payload is the message as a JSON string.
    state_->deliver(false, Json(std::move(message)));
}

void Responder::respond(base::Result<Json> result) const {
    if (result.ok()) {
        resolve(std::move(result).value());
    } else {
        reject(result.message());
    }
}

// Returns false for an empty Responder as well as for one that has not been answered.
bool Responder::answered() const { return state_ && state_->answered.load(); }

std::string not_found_error(std::string_view command) { return base::format("Command {} not found", command); }

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view reason) {
    return base::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace {

// Names a value for argument errors. Scalars show their value: a string is quoted by dump, giving
// e.g. string "x". Arrays and objects show only their kind.
std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return base::format("boolean `{}`", value.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer: return base::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return base::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float: return base::format("floating point `{}`", value.dump());
        case Json::value_t::string: return base::format("string {}", value.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// Returns nullptr when args is not an object or lacks the key. The pointer points into call.args.
const Json* find_arg(const Invoke& call, std::string_view key) {
    if (!call.args.is_object()) return nullptr;
    auto it = call.args.find(std::string(key));
    return it == call.args.end() ? nullptr : &*it;
}

}  // namespace

base::Result<std::string> Invoke::string_arg(std::string_view key) const {
    const Json* value = find_arg(*this, key);
    if (value == nullptr) {
        // For example, a missing key path of command read gives: invalid args `path` for command
        // `read`: command read missing required key path.
        return base::make_error(
            invalid_args_error(key, command, base::format("command {} missing required key {}", command, key)));
    }
    if (!value->is_string()) {
        return base::make_error(invalid_args_error(
            key, command, base::format("invalid type: {}, expected a string", describe_json_value(*value))));
    }
    return value->get<std::string>();
}

base::Result<std::uint32_t> Invoke::u32_arg(std::string_view key) const {
    const Json* value = find_arg(*this, key);
    if (value == nullptr) {
        return base::make_error(
            invalid_args_error(key, command, base::format("command {} missing required key {}", command, key)));
    }
    // The parser stores non-negative integers as unsigned, so this is the usual path. 4294967295
    // is accepted; 4294967296 falls through to the type error.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    }
    // A signed integer is accepted only within 0 to 4294967295. Negatives, and floats such as 1.0,
    // end in the type error below.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0 &&
        value->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    }
    return base::make_error(invalid_args_error(
        key, command, base::format("invalid type: {}, expected u32", describe_json_value(*value))));
}

}  // namespace vindora::shell
