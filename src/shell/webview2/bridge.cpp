/*
 * Fills the embedded transport script with the shell's message writer, reads the {"id", "message"}
 * calls a page posts, and writes {"id", "answer"} replies.
 */
#include "shell/webview2/bridge.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace vindora::shell::webview2 {

namespace detail {
std::string_view transport_source();  // transport.js, embedded by the build
}  // namespace detail

std::string transport_script(const std::string& message_writer) {
    std::string script(detail::transport_source());
    base::replace_all(script, "__VINDORA_MESSAGE_WRITER__", message_writer);
    return script;
}

std::optional<PostedCall> read_posted_call(const std::string& text) {
    // false turns off exceptions: malformed JSON yields a discarded value, which is not an object,
    // so no call results.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto id = json.find("id");
    auto message = json.find("message");
    if (id == json.end() || !id->is_number_integer() || message == json.end() || !message->is_string()) {
        return std::nullopt;
    }
    return PostedCall{id->get<std::int64_t>(), message->get<std::string>()};
}

std::string answer_json(std::int64_t id, const std::string& envelope) {
    // The -1 gives compact output, and invalid UTF-8 in the envelope is replaced rather than
    // thrown on.
    return nlohmann::json{{"id", id}, {"answer", envelope}}.dump(-1, ' ', false,
                                                                  nlohmann::json::error_handler_t::replace);
}

}  // namespace vindora::shell::webview2
