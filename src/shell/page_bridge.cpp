/*
 * Turns a page's posted message into a host call. A SAX pass first reads the bridge key and the
 * command while counting bytes, nesting and values. Only a call within every limit is then parsed
 * in full. A message without the run's key, or one that is malformed, is dropped with a note on
 * stderr. A call over a limit gets a refusal envelope instead. The Responder built here wraps each
 * answer in the ok/value or ok/error envelope and holds AppCore only weakly. It moves delivery to
 * the main thread through main_calls. The authority check comes before routing, which sends
 * plugin: commands to a facility and all others to the program's invoke handler.
 */
#include "shell/page_bridge.hpp"

#include <cstdio>
#include <optional>
#include <random>

#include "base/text.hpp"

#include "shell/app_core.hpp"

namespace vindora::shell::detail {

namespace {

bool is_local_url(std::string_view url, std::string_view origin) {
    if (!url.starts_with(origin)) return false;
    auto rest = url.substr(origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// What a page call says before its arguments: the key and the command,
// read in one linear pass that stops at the bounds.
struct CallOutline {
    // Only string values of top-level members are taken. With duplicate members, the last string
    // value wins.
    std::optional<std::string> key;
    std::optional<std::string> command;
    bool too_large = false;
    bool too_deep = false;
    bool too_many = false;
    bool malformed = false;
};

class OutlineReader final : public nlohmann::json_sax<Json> {
public:
    explicit OutlineReader(CallOutline& out) : out_(out) {}

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& text) override {
        // Only depth 1 is the call object itself, so a key or cmd member nested inside args never
        // counts.
        if (depth_ == 1 && member_ == "key") out_.key = text;
        if (depth_ == 1 && member_ == "cmd") out_.command = text;
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& name) override {
        // Member names are tracked only at the top level. Deeper names leave member_ alone, and
        // the depth test in string() ignores it there.
        if (depth_ == 1) member_ = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    // Stops the pass. A large call cut at kOutlineOfLargeCall also ends here, and the key and
    // command read before the cut are kept.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        out_.malformed = true;
        return false;
    }

private:
    bool value() {
        // A top-level member other than a string value (key or cmd) is no
        // key or command.
        if (depth_ == 1 && (member_ == "key" || member_ == "cmd")) member_.clear();
        // Containers count as values but member names do not, so {"a":[1]} holds 3 values.
        if (++values_ > kMaxPageCallValues) {
            out_.too_many = true;
            return false;
        }
        return true;
    }
    bool open() {
        if (!value()) return false;
        // Depth counts the call object, so an object placed directly in args sits at depth 2.
        if (++depth_ > kMaxPageCallDepth) {
            out_.too_deep = true;
            return false;
        }
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    CallOutline& out_;
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
    std::string member_;
};

// A larger call is not read beyond its start, which holds the key and the
// command as the message writer puts them first.
constexpr std::size_t kOutlineOfLargeCall = 4096;

CallOutline read_call_outline(const std::string& message) {
    CallOutline out;
    // An oversized call is still outlined, on its first 4096 bytes only. That way its key can be
    // checked and its refusal can name the command.
    out.too_large = message.size() > kMaxPageCallBytes;
    std::string_view text = message;
    if (out.too_large) text = text.substr(0, kOutlineOfLargeCall);
    OutlineReader reader(out);
    (void)Json::sax_parse(text.begin(), text.end(), &reader);
    return out;
}

}  // namespace

std::string make_bridge_key() {
    std::random_device device;
    std::string key;
    const char* hex = "0123456789abcdef";
    // 32 digits of 4 bits each give 128 bits, each digit taken as one draw modulo 16.
    for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
    return key;
}

// The key is embedded through Json::dump, so it appears in the script as a quoted and escaped
// string literal.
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
    auto outline = read_call_outline(message);
    // The key is checked first. Without the run's key nothing else is looked at, not even the
    // limits, and nothing is answered.
    if (!outline.key || *outline.key != core.bridge_key || !outline.command) {
        std::fprintf(stderr, "page call without the bridge key from %s dropped\n", url.c_str());
        return;
    }
    Json parsed;
    std::optional<std::string> refusal;
    // The order matters. A truncated large call also reads as malformed, so too_large must be
    // tested before malformed.
    if (outline.too_large) {
        refusal = base::format("Command {} refused: the call is larger than {} bytes", *outline.command,
                               kMaxPageCallBytes);
    } else if (outline.too_deep) {
        refusal = base::format("Command {} refused: the call is nested deeper than {} levels", *outline.command,
                               kMaxPageCallDepth);
    } else if (outline.too_many) {
        refusal = base::format("Command {} refused: the call holds more than {} values", *outline.command,
                               kMaxPageCallValues);
    } else if (outline.malformed || (parsed = Json::parse(message, nullptr, false)).is_discarded()) {
        std::fprintf(stderr, "page call without the bridge key from %s dropped\n", url.c_str());
        return;
    }
    if (refusal) {
        // Answered like any refused call: the page learns why, its next calls work.
        Json envelope{{"ok", false}, {"error", *refusal}};
        // No Invoke exists yet, so the refusal goes straight through reply rather than through a
        // Responder.
        reply(envelope.dump());
        return;
    }

    Invoke call;
    call.command = *outline.command;
    // A call without args keeps the empty object that Invoke starts with.
    if (parsed.contains("args")) call.args = std::move(parsed["args"]);
    call.origin.window_label = window_label;
    // The web view carries the same label as its window.
    call.origin.webview_label = window_label;
    call.origin.url = url;
    // Only URLs under the backend's asset origin count as local.
    call.origin.local = is_local_url(url, core.backend.asset_origin());

    // The one place that moves answers to the main thread: the engine's reply
    // only answers, there.
    std::weak_ptr<AppCore> weak = core.weak_from_this();
    // The reply is shared so that deliver and the job it posts both refer to one reply object.
    auto shared_reply = std::make_shared<PageReply>(std::move(reply));
    call.responder = Responder([weak, shared_reply](bool ok, Json payload) {
        Json envelope = ok ? Json{{"ok", true}, {"value", std::move(payload)}}
                           : Json{{"ok", false}, {"error", std::move(payload)}};
        auto text = envelope.dump();
        // If AppCore is gone, the answer is dropped and the page's promise stays pending.
        auto strong = weak.lock();
        if (!strong) return;
        // On the main thread the reply runs at once. From any other thread it goes through
        // main_calls.post, which drops it once the loop has ended.
        if (is_main_thread()) {
            (*shared_reply)(std::move(text));
        } else {
            strong->main_calls.post(
                [shared_reply, text = std::move(text)]() mutable { (*shared_reply)(std::move(text)); });
        }
    });

    // The check runs before any routing, so a denied command gets the authority's message even
    // when nothing would handle it.
    auto verdict = core.context.authority->check(call.origin, call.command);
    if (!verdict) {
        call.responder.reject(verdict.message());
        return;
    }
    call.grant = std::move(verdict).value();

    std::string_view command = call.command;
    // The form is plugin:NAME|COMMAND, so plugin:window|title gives facility window and command
    // title. Text after a second bar is cut, so plugin:window|title|x also runs title. With no bar
    // at all the command is empty.
    if (command.starts_with("plugin:")) {
        auto rest = command.substr(7);
        auto bar = rest.find('|');
        auto facility_name = rest.substr(0, bar);
        auto facility_command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
        facility_command = facility_command.substr(0, facility_command.find('|'));
        for (auto& facility : core.facilities) {
            if (facility->name() == facility_name) {
                // Only the first facility with this name is asked. If it declines the call, the
                // search stops and the call is refused below.
                if (facility->on_command(facility_command, call)) return;
                break;
            }
        }
        // Allowed, but nothing here takes it: say so rather than pretend.
        call.responder.reject(not_available_error(call.command));
        return;
    }
    // A handler returns true when it took the call. If there is no handler, or it declines, the
    // page gets Command NAME not found.
    if (core.invoke_handler && core.invoke_handler(core.handle(), call)) return;
    call.responder.reject(not_found_error(call.command));
}

}  // namespace vindora::shell::detail
