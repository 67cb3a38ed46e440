#pragma once
// The page's message channel: what the page posted, and the one answer it gets.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"

namespace vindora::shell::webkitgtk {

// The name under window.webkit.messageHandlers that page scripts post to.
inline constexpr const char* kMessageHandlerName = "vindora";

// The posted value as text: strings as they are, anything else as JSON.
std::string message_text(JSCValue* value);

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
