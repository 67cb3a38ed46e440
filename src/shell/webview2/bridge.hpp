#pragma once
// The page's message channel on Windows: the transport script, the calls it
// posts and the answers sent back.

#include <cstdint>
#include <optional>
#include <string>

namespace vindora::shell::webview2 {

// The transport script for the shell's message writer (a script expression).
std::string transport_script(const std::string& message_writer);

// One call as the transport posts it: {"id", "message"}.
struct PostedCall {
    std::int64_t id = 0;
    std::string message;
};
// None for anything else a page may post.
std::optional<PostedCall> read_posted_call(const std::string& text);

// The answer to a call, as JSON for the transport: {"id", "answer"}.
std::string answer_json(std::int64_t id, const std::string& envelope);

}  // namespace vindora::shell::webview2
