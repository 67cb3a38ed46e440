#pragma once
// The page's message channel: what the page posted, and the one answer it gets.

#include <webkit2/webkit2.h>

#include <string>

#include "shell/backend.hpp"

namespace vindora::shell::gtk {

// The name under window.webkit.messageHandlers that page scripts post to.
inline constexpr const char* kMessageHandlerName = "vindora";

// The posted value as text: strings as they are, anything else as JSON.
std::string message_text(JSCValue* value);

// A reply that answers the page at most once, on the main thread, with the
// envelope as a JS string. Dropped without a call, the page's promise stays
// pending and the reply object is released.
PageReply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace vindora::shell::gtk
