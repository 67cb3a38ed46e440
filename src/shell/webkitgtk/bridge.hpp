#pragma once
// The page's message channel: the transport that posts the page API's calls,
// what it posted, and the one answer it gets.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace vindora::shell::webkitgtk {

// The name under window.webkit.messageHandlers that the transport posts to.
inline constexpr const char* kMessageHandlerName = "vindora";

// The script world of the transport and of the message handler. Only the
// transport runs in it, and in the top frame only: page scripts, the main
// world of every frame and every sub-frame have no handler to post to.
inline constexpr const char* kBridgeWorldName = "vindora-bridge";

// The transport script for the shell's message writer (a script expression).
std::string transport_script(const std::string& message_writer);

// What the transport posts: its document's address and the writer's message.
struct PostedMessage {
    std::string sender;
    std::string message;
};
// The posted value read as the transport writes it: an object whose members
// sender and message are strings; nothing for any other value.
std::optional<PostedMessage> posted_message(JSCValue* value);

// Replies dropped without an answer. WebKit settles a page's promise (with
// undefined) once its reply object goes, so unanswered replies wait here
// until their page is gone. Main thread only.
class ReplyParking {
public:
    ReplyParking() = default;
    ReplyParking(const ReplyParking&) = delete;
    ReplyParking& operator=(const ReplyParking&) = delete;
    ~ReplyParking() { release(); }
    void park(WebKitScriptMessageReply* reply) { parked_.push_back(reply); }
    // The page that posted went away (another document, or the window closed).
    void release();

private:
    std::vector<WebKitScriptMessageReply*> parked_;
};

// A reply that answers the page at most once with the envelope as a JS string.
// Called on the main thread only. Dropped without a call, the page gets no
// answer.
PageReply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context,
                          std::weak_ptr<ReplyParking> parking);

}  // namespace vindora::shell::webkitgtk
