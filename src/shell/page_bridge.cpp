#include "shell/page_bridge.hpp"

#include <cstdio>
#include <random>

#include "shell/app_core.hpp"

namespace vindora::shell::detail {

namespace {

bool is_local_url(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return false;
    auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace

std::string make_bridge_key() {
    std::random_device device;
    std::string key;
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
    return key;
}

std::string message_writer_script(std::string_view key) {
    // Run where the page's built-ins are not: this JSON is the writer's own.
    return "(function () {\n"
           "  \"use strict\";\n"
           "  const key = " + Json(std::string(key)).dump() + ";\n"
           "  return function (command, args) {\n"
           "    return JSON.stringify({ key: key, cmd: command, args: args });\n"
           "  };\n"
           "})()";
}

void dispatch_page_call(AppCore& core, const std::string& window_label, const std::string& url,
                        const std::string& message, PageReply reply) {
    // A page may post any nesting; copying and writing arguments recurse once
    // per level, so a deeper message is dropped like a malformed one.
    bool too_deep = false;
    Json parsed = Json::parse(message, [&too_deep](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        too_deep = too_deep || (opens && static_cast<std::size_t>(depth) >= kMaxPageCallDepth);
        return !too_deep;
    }, false);
    if (too_deep || parsed.is_discarded() || !parsed.is_object() || !parsed.contains("key") || !parsed["key"].is_string() ||
        parsed["key"].get<std::string>() != core.bridge_key || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
        std::fprintf(stderr, "page call without the bridge key from %s dropped\n", url.c_str());
        return;
    }

    Invoke call;
    call.command = parsed["cmd"].get<std::string>();
    if (parsed.contains("args")) call.args = std::move(parsed["args"]);
    call.origin.window_label = window_label;
    call.origin.webview_label = window_label;
    call.origin.url = url;
    call.origin.local = is_local_url(url, core.backend.asset_origin());

    // The one place that moves answers to the main thread: the engine's reply
    // only answers, there.
    std::weak_ptr<AppCore> weak = core.weak_from_this();
    auto shared_reply = std::make_shared<PageReply>(std::move(reply));
    call.responder = Responder([weak, shared_reply](bool ok, Json payload) {
        Json envelope = ok ? Json{{"ok", true}, {"value", std::move(payload)}}
                           : Json{{"ok", false}, {"error", std::move(payload)}};
        auto text = envelope.dump();
        auto strong = weak.lock();
        if (!strong) return;
        if (is_main_thread()) {
            (*shared_reply)(std::move(text));
        } else {
            strong->main_calls.post(
                [shared_reply, text = std::move(text)]() mutable { (*shared_reply)(std::move(text)); });
        }
    });

    auto verdict = core.context.authority->check(call.origin, call.command);
    if (!verdict) {
        call.responder.reject(verdict.message());
        return;
    }
    call.grant = std::move(verdict).value();

    std::string_view command = call.command;
    if (command.starts_with("plugin:")) {
        auto rest = command.substr(7);
        auto bar = rest.find('|');
        auto facility_name = rest.substr(0, bar);
        auto facility_command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        facility_command = facility_command.substr(0, facility_command.find('|'));
        for (auto& facility : core.facilities) {
            if (facility->name() == facility_name) {
                if (facility->on_command(facility_command, call)) return;
                break;
            }
        }
        // Allowed, but nothing here takes it: say so rather than pretend.
        call.responder.reject(not_available_error(call.command));
        return;
    }
    if (core.invoke_handler && core.invoke_handler(core.handle(), call)) return;
    call.responder.reject(not_found_error(call.command));
}

}  // namespace vindora::shell::detail
