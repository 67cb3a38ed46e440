#pragma once
// The page-bridge protocol: the run's bridge key that the page scripts carry,
// and a page's message turned into a call of a facility or of the program's
// command handler, checked by the command authority first.

#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"

namespace vindora::shell::detail {

struct AppCore;

// 32 lowercase hex digits from the system's random source.
std::string make_bridge_key();

// The scripts with key in place of every bridge-key placeholder.
std::vector<std::string> with_bridge_key(std::vector<std::string> scripts, std::string_view key);

// message: {"key": ..., "cmd": ..., "args": ...} as the page script posts it;
// one without the run's key is dropped unanswered. The answer, the envelope
// {"ok": true, "value": ...} or {"ok": false, "error": ...}, reaches reply on
// the main thread, whichever thread answers the call.
void dispatch_page_call(AppCore& core, const std::string& window_label, const std::string& url,
                        const std::string& message, PageReply reply);

}  // namespace vindora::shell::detail
