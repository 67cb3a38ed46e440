#include "shell/webkitgtk/bridge.hpp"

#include <atomic>
#include <memory>

#include "base/text.hpp"
#include "shell/webkitgtk/main_loop.hpp"

namespace vindora::shell::webkitgtk {

namespace detail {
std::string_view transport_source();  // transport.js, embedded by the build
}  // namespace detail

namespace {

// Owns a reference on the reply until it is answered or dropped. WebKit
// objects are only touched on the main thread.
class ReplyHolder {
public:
    ReplyHolder(WebKitScriptMessageReply* reply, JSCContext* context, std::weak_ptr<ReplyParking> parking)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          parking_(std::move(parking)) {}
    ReplyHolder(const ReplyHolder&) = delete;
    ReplyHolder& operator=(const ReplyHolder&) = delete;

    ~ReplyHolder() {
        auto* reply = reply_;
        auto* context = context_;
        bool answered = answered_.load();
        on_main_thread([reply, context, answered, parking = std::move(parking_)] {
            g_object_unref(context);
            if (auto lot = parking.lock(); lot && !answered) {
                lot->park(reply);
            } else {
                webkit_script_message_reply_unref(reply);
            }
        });
    }

    // Main thread only.
    void answer(const std::string& envelope) {
        if (answered_.exchange(true)) return;
        GBytes* bytes = g_bytes_new(envelope.data(), envelope.size());
        JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::weak_ptr<ReplyParking> parking_;
    std::atomic<bool> answered_{false};
};

}  // namespace

std::string transport_script(const std::string& message_writer) {
    std::string script(detail::transport_source());
    base::replace_all(script, "__VINDORA_MESSAGE_WRITER__", message_writer);
    return script;
}

namespace {

std::optional<std::string> string_member(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (member && jsc_value_is_string(member)) {
        char* text = jsc_value_to_string(member);
        if (text) out = text;
        g_free(text);
    }
    if (member) g_object_unref(member);
    return out;
}

}  // namespace

std::optional<PostedMessage> posted_message(JSCValue* value) {
    if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return std::nullopt;
    auto sender = string_member(value, "sender");
    auto message = string_member(value, "message");
    if (!sender || !message) return std::nullopt;
    return PostedMessage{std::move(*sender), std::move(*message)};
}

void ReplyParking::release() {
    for (auto* reply : parked_) webkit_script_message_reply_unref(reply);
    parked_.clear();
}

PageReply make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context,
                          std::weak_ptr<ReplyParking> parking) {
    auto holder = std::make_shared<ReplyHolder>(reply, context, std::move(parking));
    // The shell hands every answer to the main thread; the last reference may
    // still go on a worker, so the holder lets go of WebKit's objects there.
    return [holder](std::string envelope) { holder->answer(envelope); };
}

}  // namespace vindora::shell::webkitgtk
