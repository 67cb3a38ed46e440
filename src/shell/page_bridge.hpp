#pragma once
// The page-bridge protocol: the run's bridge key, the message writer that
// puts it into every call, and a page's message turned into a call of a
// facility or of the program's command handler, checked by the command
// authority first.

#include <string>
#include <string_view>

#include "shell/backend.hpp"

namespace vindora::shell::detail {

struct AppCore;

// 32 lowercase hex digits from the system's random source.
std::string make_bridge_key();

// The script of a function (command, args) answering the message text that
// dispatch_page_call reads, with key in it. The key must stay out of page
// scripts' reach: the engine runs the writer where they cannot go.
std::string message_writer_script(std::string_view key);

// message: {"key": ..., "cmd": ..., "args": ...} as the message writer made it;
// one without the run's key is dropped unanswered. The answer, the envelope
// {"ok": true, "value": ...} or {"ok": false, "error": ...}, reaches reply on
// the main thread, whichever thread answers the call.
void dispatch_page_call(AppCore& core, const std::string& window_label, const std::string& url,
                        const std::string& message, PageReply reply);

}  // namespace vindora::shell::detail
