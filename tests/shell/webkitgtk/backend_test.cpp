// The GTK backend against the real web view (under Xvfb in CI).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/fatal.hpp"
#include "shell/webkitgtk/test_support.hpp"
#include "shell/ipc.hpp"
#include "support/https_test_server.hpp"
#include "support/pointer.hpp"
#include "support/private_session.hpp"
#include "shell/main_thread.hpp"
#include "shell/native.hpp"
#include "shell/page_bridge.hpp"
#include "shell/webkitgtk/bridge.hpp"
#include "shell/webkitgtk/window.hpp"

namespace vindora::test {
// The page scripts that reach the host, embedded by the build.
std::string_view page_api_script();
std::string_view notification_script();
}  // namespace vindora::test

namespace vindora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Built before any test runs and kept for the whole binary; the download checks scan its
// "downloads" and "home" folders, and the file servers serve from folders under its root.
const test::ScratchHome scratch;
const test::PrivateDisplay display;

// The bridge key of these tests; the message writer is the shell's.
const std::string kKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// A 200 response with the given type, body and extra headers; the asset handler set up in SetUp
// hands these back by path.
AssetResponse page(std::string mime, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return AssetResponse{200, std::move(mime), std::move(headers), std::move(body)};
}

// Records what the window reports.
struct RecordingSink : WindowSink {
    // One page message as the sink received it: the sender address the window reported, the raw
    // text, and the reply that answers it.
    struct Message {
        std::string url;
        std::string text;
        PageReply reply;

        // The call as the message writer wrote it.
        Json call() const { return Json::parse(text, nullptr, false); }
        // call() parses without exceptions, so unreadable text gives a value that is not an
        // object; such a message, or one without a string "cmd", has command "".
        std::string command() const {
            Json parsed = call();
            return parsed.is_object() && parsed.contains("cmd") && parsed["cmd"].is_string() ? parsed["cmd"].get<std::string>()
                                                                                              : std::string{};
        }
        Json args() const {
            Json parsed = call();
            return parsed.is_object() && parsed.contains("args") ? parsed["args"] : Json{};
        }
    };
    // Starts as true, so a user's close is refused until a test sets this to false.
    bool refuse_close = true;
    int close_requests = 0;
    int destroyed = 0;
    std::vector<Message> messages;
    // Deny unless a test changes it; NewWindowRequestsReachTheSinkAndOpenNothing runs with both
    // answers.
    NewWindowResponse new_window_answer = NewWindowResponse::deny;
    std::vector<std::string> new_windows;
    // The answer on_download gives for every event; false refuses the download.
    bool allow_downloads = true;
    std::vector<DownloadEvent> downloads;
    std::vector<std::string> loaded;
    std::vector<PhysicalSize> sizes;
    std::vector<PhysicalPosition> positions;
    // When set, answers each message at once with the envelope it returns.
    std::function<std::string(const Message&)> answer;

    bool on_close_requested() override {
        ++close_requests;
        return refuse_close;
    }
    void on_moved(PhysicalPosition position) override { positions.push_back(position); }
    void on_resized(PhysicalSize size) override { sizes.push_back(size); }
    void on_destroyed() override { ++destroyed; }
    // The reply is moved into the stored record before `answer` runs, so an automatic answer and a
    // test's later reply use the same stored handle.
    void on_page_message(const std::string& url, const std::string& message, PageReply reply) override {
        messages.push_back({url, message, std::move(reply)});
        // The answer is given through the stored copy, from inside the window's own callback,
        // before on_page_message returns.
        if (answer) messages.back().reply(answer(messages.back()));
    }
    NewWindowResponse on_new_window(const std::string& url) override {
        new_windows.push_back(url);
        return new_window_answer;
    }
    bool on_download(const DownloadEvent& event) override {
        downloads.push_back(event);
        return allow_downloads;
    }
    void on_page_loaded(const std::string& url) override { loaded.push_back(url); }

    // The "cmd" of each message in the order received, with "" for messages that are not calls.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.command());
        return out;
    }
};

// Runs the real GTK backend on the test thread. SetUp records that thread as the main thread and
// starts the backend with an asset handler that reads the `assets` map. run_until turns the real
// loop until a condition holds. Each test fills `assets`, opens windows that report to the one
// sink, and checks what the sink recorded.
class GtkBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell's builder does this; here the test thread runs the loop.
        record_main_thread();
        // Records every requested path in `requested`; a path missing from `assets` gets a default
        // AssetResponse, which AssetRequestsCarryPathStatusAndHeaders shows reaching the page as a
        // 404 with an empty body.
        auto ok = backend->init([this](const std::string& path) {
            requested.push_back(path);
            auto it = assets.find(path);
            return it == assets.end() ? AssetResponse{} : it->second;
        });
        ASSERT_TRUE(ok.ok()) << ok.message();
    }

    // Runs the loop until done() holds; false after the time-out, which leaves
    // room for a web process that starts slowly on a loaded machine.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Poll lives on this stack frame and the timer holds its address, so the timer must be
        // gone before this function returns.
        struct Poll {
            GtkBackendTest* self;
            const std::function<bool()>* done;
            std::chrono::steady_clock::time_point deadline;
            bool met = false;
        } poll{this, &done, deadline};
        // If the condition already holds, the loop is not run at all.
        if (done()) return true;
        // Every 5 ms the callback checks the condition; once it holds or the deadline has passed,
        // the callback quits the loop and removes itself by returning G_SOURCE_REMOVE.
        guint source = g_timeout_add(
            5,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Poll*>(data);
                p->met = (*p->done)();
                if (p->met || std::chrono::steady_clock::now() > p->deadline) {
                    p->self->backend->quit_loop();
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            },
            &poll);
        backend->run_loop();
        // If the loop stopped for another reason, such as a quit_loop posted by the test, the
        // timer is still installed and would later read the dead Poll, so it is removed here. If
        // the timer ended the loop, it has already removed itself.
        if (!poll.met && std::chrono::steady_clock::now() <= deadline) g_source_remove(source);
        return poll.met;
    }

    // Spins the loop for a moment (to show that something does not happen).
    void settle(std::chrono::milliseconds time) {
        // The condition only turns true after `time`; the extra second keeps the time-out from
        // ending the run first.
        auto until = std::chrono::steady_clock::now() + time;
        (void)run_until([&] { return std::chrono::steady_clock::now() > until; }, time + 1s);
    }

    // Unless the spec says otherwise, the page has the page API and the
    // shell's message writer.
    std::unique_ptr<NativeWindow> open(const std::string& path, WindowSpec spec = {}) {
        spec.url = "vindora://localhost" + path;
        // The page API is the default page script; a spec that gives its own page scripts replaces
        // it, so a test that needs both must list both.
        if (spec.page_scripts.empty()) spec.page_scripts = {std::string(test::page_api_script())};
        // The writer carries kKey, so every call the page makes should reach the sink with that
        // key.
        if (spec.message_writer.empty()) spec.message_writer = detail::message_writer_script(kKey);
        if (spec.label.empty()) spec.label = "test";
        if (spec.title.empty()) spec.title = "Test window";
        // A width of 800 becomes 400 and a height of 600 becomes 300; any other size is kept as
        // given.
        spec.width = spec.width == 800 ? 400 : spec.width;
        spec.height = spec.height == 600 ? 300 : spec.height;
        auto window = backend->create_window(spec, sink);
        EXPECT_TRUE(window.ok()) << window.message();
        // A failed create records a test failure and returns null.
        return window.ok() ? std::move(window).value() : nullptr;
    }

    // True once the sink holds at least `count` messages; false after run_until's 30 s.
    bool wait_messages(std::size_t count) {
        return run_until([&] { return sink.messages.size() >= count; });
    }

    // The value of a script in the window's page, in the page's own world
    // unless another is named, as text; nothing for null or undefined.
    std::optional<std::string> evaluate(NativeWindow& window, const std::string& script,
                                        const char* world = nullptr) {
        // `done` flips when the callback runs; `value` stays empty for null, undefined or an
        // error.
        struct Pending {
            bool done = false;
            std::optional<std::string> value;
        };
        // Shared with the callback, which may come after a time-out.
        auto pending = std::make_shared<Pending>();
        // The user data is a heap copy of the shared pointer, and the callback adopts it in a
        // unique_ptr. The copy is therefore freed however late the answer comes, and Pending lives
        // until both sides let go. The reference dynamic_cast throws std::bad_cast for a window
        // that is not a GtkWebWindow.
        webkit_web_view_evaluate_javascript(
            dynamic_cast<webkitgtk::GtkWebWindow&>(window).view(), script.c_str(), -1, world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                // Only values other than null and undefined become text; jsc_value_to_string's
                // string is copied into `value` before g_free.
                if (value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
                    char* text = jsc_value_to_string(value);
                    (*p)->value = text;
                    g_free(text);
                }
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                (*p)->done = true;
            },
            new std::shared_ptr<Pending>(pending));
        (void)run_until([&] { return pending->done; }, 5s);
        // Empty if the callback did not come within 5 s; a late callback still has its own
        // reference to Pending.
        return pending->value;
    }

    // Polls a script of the page's world until it has a value.
    std::string wait_for(NativeWindow& window, const std::string& script) {
        // Evaluates every 20 ms, plus each evaluation's own round trip, for up to 30 s; on
        // time-out it returns "", and the callers' expected strings then show the mismatch.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto value = evaluate(window, script)) return *value;
            settle(20ms);
        }
        return "";
    }

    // Made together with the fixture, before SetUp; init happens in SetUp.
    std::unique_ptr<Backend> backend = make_native_backend("org.vindora.test");
    std::map<std::string, AssetResponse> assets;
    // Every path the asset handler was asked for, in order, including the ones it had no response
    // for.
    std::vector<std::string> requested;
    RecordingSink sink;
};

// Lists the visible toplevel windows; hidden and destroyed windows drop out, so a size of 1 means
// exactly one window on screen. The elements of gtk_window_list_toplevels' list are not
// referenced, so only the list is freed.
std::vector<GtkWindow*> shown_toplevels() {
    std::vector<GtkWindow*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* window = GTK_WINDOW(l->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window))) {
            out.push_back(window);
        }
    }
    g_list_free(all);
    return out;
}

// --- bridge and content security policy ------------------------------------

const char* const kBridgePage = R"(<!doctype html><html><head>
<script src="/page.js"></script><script>window.inlineRan = true;</script>
</head><body></body></html>)";

// Sends "first" with whether the inline script ran, awaits its answer, then sends that answer back
// as "answer", so the second message shows what the page received.
const char* const kBridgeScript = R"(
addEventListener('DOMContentLoaded', async () => {
  const bridge = window.__VINDORA__.core;
  const answer = await bridge.invoke('first', {inline: window.inlineRan === true});
  bridge.invoke('answer', {value: answer});
});)";

TEST_F(GtkBackendTest, PageMessagesGetOneAnswerAndTheCspHeaderIsEnforced) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool inline_ran;
    };
    // The page without a policy shows that the inline script would run.
    const Case cases[] = {
        {"with policy", {{"Content-Security-Policy", "default-src 'self'; script-src 'self'"}}, false},
        {"without policy", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        // Each case replaces the page so that its headers apply; the window is recreated per case
        // and destroyed at the end of the iteration.
        assets["/page.html"] = page("text/html", kBridgePage, c.headers);
        assets["/page.js"] = page("text/javascript", kBridgeScript);
        auto window = open("/page.html");
        ASSERT_TRUE(wait_messages(1)) << "the page posted nothing";
        EXPECT_EQ(sink.messages[0].url, "vindora://localhost/page.html");
        // The whole call is compared: key, cmd and args. Under the policy, inline is false because
        // script-src 'self' blocks the inline script.
        EXPECT_EQ(sink.messages[0].call(), (Json{{"key", kKey}, {"cmd", "first"}, {"args", {{"inline", c.inline_ran}}}}));
        // Only the first answer counts.
        sink.messages[0].reply(R"({"ok":true,"value":"pong \"quoted\" · ü"})");
        // The second reply must be ignored: 100 ms later the page has sent only its "answer".
        sink.messages[0].reply(R"({"ok":true,"value":"second answer"})");
        ASSERT_TRUE(wait_messages(2)) << "the page did not get its answer";
        // Quotes and non-ASCII text reach the page unchanged.
        EXPECT_EQ(sink.messages[1].args(), (Json{{"value", "pong \"quoted\" · ü"}}));
        settle(100ms);
        EXPECT_EQ(sink.messages.size(), 2u);

        // The handler's world posts its document's address with the message;
        // a value without it, or with another origin's, reaches nobody.
        ::testing::internal::CaptureStderr();
        // Runs in the bridge's own world, where the message handler is visible. A plain string, a
        // plain object and a non-string sender all lack a usable sender.
        ASSERT_TRUE(evaluate(*window, R"(
          const post = (v) => window.webkit.messageHandlers.vindora.postMessage(v);
          post('plain text'); post({plain: [1, true]}); post({sender: 5, message: 'x'});
          post({sender: 'https://server.example/', message: 'elsewhere'});
          post({sender: location.href + '#moved', message: 'own'}); 1)",
                             webkitgtk::kBridgeWorldName));
        // Of the five posts only one is heard: the one whose sender is this page's own address
        // with a fragment.
        ASSERT_TRUE(wait_messages(3));
        settle(100ms);
        // Exactly three lines are logged, one per sender-less value; the message with another
        // origin's sender is dropped without a line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "page message without its sender dropped\npage message without its sender dropped\n"
                  "page message without its sender dropped\n");
        ASSERT_EQ(sink.messages.size(), 3u);
        // The sender address is passed on as it was posted, fragment included.
        EXPECT_EQ(sink.messages[2].url, "vindora://localhost/page.html#moved");
        EXPECT_EQ(sink.messages[2].text, "own");
    }
}

TEST_F(GtkBackendTest, AnswersFromAnotherThreadReachThePage) {
    assets["/page.html"] = page("text/html", kBridgePage);
    assets["/page.js"] = page("text/javascript", kBridgeScript);
    auto window = open("/page.html");
    ASSERT_TRUE(wait_messages(1));
    // As the shell's responder does: the answer goes to the main thread, the
    // worker lets go of the reply.
    std::thread([this, reply = std::move(sink.messages[0].reply)]() mutable {
        // The worker posts a copy of the reply to the main thread and then clears its own, so the
        // reply runs, and is finally released, on the main thread.
        backend->post([reply] { reply(R"({"ok":true,"value":"from a worker"})"); });
        reply = nullptr;
    }).join();
    ASSERT_TRUE(wait_messages(2));
    EXPECT_EQ(sink.messages[1].args(), (Json{{"value", "from a worker"}}));
}

TEST_F(GtkBackendTest, ADroppedReplyLeavesThePageWaiting) {
    assets["/page.html"] = page("text/html", R"(<!doctype html><script>
const bridge = window.__VINDORA__.core;
let settled = false;
const done = () => { settled = true; bridge.invoke('settled'); };
bridge.invoke('first').then(done, done);
setTimeout(() => bridge.invoke(settled ? 'settled early' : 'still waiting'), 300);
</script>)");
    auto window = open("/page.html");
    ASSERT_TRUE(wait_messages(1));
    // Destroying the only copy of the reply without calling it leaves the page's promise neither
    // resolved nor rejected.
    sink.messages[0].reply = nullptr;  // dropped unanswered
    ASSERT_TRUE(wait_messages(2));
    // 300 ms later the page is still waiting, and no "settled" message ever comes.
    EXPECT_EQ(sink.messages[1].command(), "still waiting");
    EXPECT_EQ(sink.messages.size(), 2u);
}

TEST_F(GtkBackendTest, AnswersReachThePageAsTheHostGaveThem) {
    assets["/page.html"] = page("text/html", R"(<!doctype html><script>
const bridge = window.__VINDORA__.core;
bridge.invoke('call').then((v) => bridge.invoke('resolved', {value: v}),
                           (e) => bridge.invoke('rejected', {type: typeof e, error: e}));
</script>)");
    struct Case {
        const char* envelope;
        const char* outcome;
        Json args;
    };
    // An envelope with ok true and no value resolves with null; text that is not JSON rejects with
    // a fixed message string.
    const Case cases[] = {
        {R"({"ok":true,"value":{"list":[1,"a"],"n":null}})", "resolved", {{"value", {{"list", {1, "a"}}, {"n", nullptr}}}}},
        {R"({"ok":true})", "resolved", {{"value", nullptr}}},
        {R"({"ok":false,"error":"Command call not allowed by ACL"})", "rejected",
         {{"type", "string"}, {"error", "Command call not allowed by ACL"}}},
        {"not json", "rejected", {{"type", "string"}, {"error", "The host sent an unreadable answer."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.envelope);
        sink.messages.clear();
        // Each case gets a fresh window and page, so the first message is always the page's call.
        auto window = open("/page.html");
        ASSERT_TRUE(wait_messages(1));
        sink.messages[0].reply(c.envelope);
        ASSERT_TRUE(wait_messages(2));
        EXPECT_EQ(sink.messages[1].command(), c.outcome);
        EXPECT_EQ(sink.messages[1].args(), c.args);
    }
}

TEST_F(GtkBackendTest, PageScriptsRunFirstInOrderInTheTopFrameOnly) {
    assets["/page.html"] = page("text/html", R"(<!doctype html><html><body>
<iframe src="/frame.html"></iframe><script src="/page.js"></script></body></html>)");
    assets["/page.js"] = page("text/javascript", R"(
addEventListener('message', (e) => window.__VINDORA__.core.invoke('frame', {seen: e.data}));
window.__VINDORA__.core.invoke('top', {seen: window.seen});)");
    assets["/frame.html"] = page("text/html", R"(<!doctype html><script src="/frame.js"></script>)");
    assets["/frame.js"] = page("text/javascript", R"(
parent.postMessage(typeof window.seen + ' ' + typeof window.__VINDORA__, '*');)");
    WindowSpec spec;
    // Three page scripts given in order: the page API first, then two that build window.seen.
    spec.page_scripts = {std::string(test::page_api_script()),
                         "window.seen = ['first ' + document.readyState + ' ' + (document.body === null)];",
                         "window.seen.push('second');"};
    auto window = open("/page.html", spec);
    ASSERT_TRUE(wait_messages(2));
    std::map<std::string, Json> seen;
    for (const auto& m : sink.messages) seen[m.command()] = m.args();
    // "first loading true" shows the first script ran while the document was loading, before a
    // body existed; "second" shows the next script ran after it.
    EXPECT_EQ(seen["top"], (Json{{"seen", {"first loading true", "second"}}}));
    // The frame sees neither the page scripts' variable nor the page API.
    EXPECT_EQ(seen["frame"], (Json{{"seen", "undefined undefined"}}));
}

// --- the page bridge: the key and the frames ----------------------------------

// A page script that replaces built-ins before it calls: seenText() answers
// every text and name that its replacements were handed; window.done gets
// the results of a value, a notification permission and a refused call.
const char* const kAttackHead = R"(
const handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vindora);
const seen = [];
const names = Object.keys;
const note = (v, depth) => {
  if (typeof v === 'string') { seen[seen.length] = v; return; }
  if (v === null || (typeof v !== 'object' && typeof v !== 'function') || depth > 5) return;
  let own;
  try { own = names(v); } catch (e) { return; }
  for (let i = 0; i < own.length; i++) {
    seen[seen.length] = own[i];
    let value;
    try { value = v[own[i]]; } catch (e) { continue; }
    note(value, depth + 1);
  }
};
const keep = (v) => { note(v, 0); return v; };
window.seenText = () => { let all = ''; for (let i = 0; i < seen.length; i++) all += seen[i] + '\n'; return all; };
)";

// Makes a value call, a notification permission request and a call the host refuses. Each outcome
// is appended to window.done, which wait_for reads, so a replacement that broke a call shows up in
// that one string.
const char* const kAttackTail = R"(
(async () => {
  let done = 'handler ' + handler;
  try {
    const v = await window.__VINDORA__.core.invoke('probe', {list: [1, 'a'], nested: {text: 'x'}});
    done += ' | value ' + v.list.length + ' ' + v.list[1] + ' ' + v.text;
  } catch (e) { done += ' | value failed ' + e; }
  try { done += ' | permission ' + await Notification.requestPermission(); } catch (e) { done += ' | permission failed ' + e; }
  try { await window.__VINDORA__.core.invoke('refused'); done += ' | refused resolved'; } catch (e) { done += ' | refused ' + e; }
  window.done = done;
})();
)";

TEST_F(GtkBackendTest, PageScriptsNeverSeeTheKeyWhateverTheyReplace) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"nothing replaced", ""},
        {"Object.prototype.toJSON", "Object.prototype.toJSON = function () { return keep(this); };"},
        {"Array.prototype.toJSON", "Array.prototype.toJSON = function () { return keep(this); };"},
        {"JSON.stringify and JSON.parse", R"(
const stringify = JSON.stringify, parse = JSON.parse;
JSON.stringify = function (v, r, s) { keep(v); return keep(stringify(v, r, s)); };
JSON.parse = function (t, r) { keep(t); return keep(parse(t, r)); };)"},
        {"String and String.prototype.toString", R"(
const S = String;
String.prototype.toString = function () { keep(this); return keep(S.prototype.valueOf.call(this)); };
window.String = function (v) { keep(v); return S(v); };)"},
        {"Function.prototype.apply, call and bind", R"(
const apply = Reflect.apply, bind = Function.prototype.bind;
Function.prototype.apply = function (self, args) { keep(self); keep(args); return apply(this, self, args || []); };
Function.prototype.call = function (self, ...args) { keep(self); keep(args); return apply(this, self, args); };
Function.prototype.bind = function (self, ...args) { keep(self); keep(args); return apply(bind, this, [self, ...args]); };)"},
        {"Reflect.apply", R"(
const apply = Reflect.apply;
Reflect.apply = function (f, self, args) { keep(self); keep(args); return apply(f, self, args); };)"},
        {"Promise.prototype.then and a then on every object", R"(
const then = Promise.prototype.then;
Promise.prototype.then = function (a, b) { keep(this); return Reflect.apply(then, this, [a, b]); };
Object.defineProperty(Object.prototype, 'then', {get() { keep(this); return undefined; }, configurable: true});)"},
        {"window.webkit", R"(
const fake = {messageHandlers: {vindora: {postMessage: (m) => { keep(m); return new Promise(() => {}); }}}};
try { Object.defineProperty(window, 'webkit', {value: fake, configurable: true}); } catch (e) { window.webkit = fake; })"},
        {"EventTarget.prototype.dispatchEvent and addEventListener", R"(
const dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
EventTarget.prototype.dispatchEvent = function (e) { keep(e); keep(e && e.detail); return Reflect.apply(dispatch, this, [e]); };
EventTarget.prototype.addEventListener = function (t, l, o) {
  keep(t);
  return Reflect.apply(listen, this, [t, function (e) { keep(e.detail); return Reflect.apply(l, this, [e]); }, o]);
};)"},
        {"CustomEvent and its detail", R"(
const Native = CustomEvent;
const detail = Object.getOwnPropertyDescriptor(Native.prototype, 'detail').get;
window.CustomEvent = function (t, init) { keep(init); return new Native(t, init); };
Object.defineProperty(Native.prototype, 'detail', {get() { return keep(Reflect.apply(detail, this, [])); }, configurable: true});)"},
        {"listeners on the document's events", R"(
for (const type of ['vindora:call', 'vindora:answer']) {
  window.addEventListener(type, (e) => keep(e.detail), true);
  document.addEventListener(type, (e) => keep(e.detail), true);
})"},
        {"a getter and a setter named key", R"(
Object.defineProperty(Object.prototype, 'key', {get() { keep(this); return undefined; }, set(v) { keep(v); },
                                               configurable: true});)"},
    };
    // Answers from within the sink at once: the value for "probe", "granted" for the permission
    // command, and an ACL refusal for anything else.
    sink.answer = [](const RecordingSink::Message& m) -> std::string {
        if (m.command() == "probe") return R"({"ok":true,"value":{"list":[1,"a"],"text":"v"}})";
        if (m.command() == "plugin:notification|request_permission") return R"({"ok":true,"value":"granted"})";
        return R"({"ok":false,"error":"Command refused not allowed by ACL"})";
    };
    WindowSpec spec;
    // The notification script comes after the page API; its permission request reaches the host as
    // "plugin:notification|request_permission".
    spec.page_scripts = {std::string(test::page_api_script()), std::string(test::notification_script())};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        // A page of its own for each case: the web view keeps what it loaded.
        const std::string name = "/attack-" + std::to_string(++n);
        assets[name + ".html"] = page("text/html", "<!doctype html><script src=\"" + name + ".js\"></script>");
        assets[name + ".js"] = page("text/javascript", std::string(kAttackHead) + c.script + kAttackTail);
        auto window = open(name + ".html", spec);
        // In the page's world the message handler is undefined, and all three calls still settle
        // as the host answered, whatever the case replaced.
        EXPECT_EQ(wait_for(*window, "window.done"),
                  "handler undefined | value 2 a v | permission granted | refused Command refused not allowed by ACL");
        // The host got each call with the key; the page never saw it.
        EXPECT_THAT(sink.commands(), ElementsAre("probe", "plugin:notification|request_permission", "refused"));
        // Every message that reached the host carries kKey.
        for (const auto& m : sink.messages) EXPECT_EQ(m.call()["key"], kKey) << m.text;
        std::string seen = evaluate(*window, "window.seenText()").value_or("");
        // Nothing the replacements were handed contains the key, and neither does the page's
        // markup.
        EXPECT_EQ(seen.find(kKey), std::string::npos) << seen;
        EXPECT_EQ(evaluate(*window, "document.documentElement.outerHTML").value_or("").find(kKey), std::string::npos);
    }
}

TEST_F(GtkBackendTest, FramesHaveNoHandlerAndTheHostHearsNothingFromThem) {
    // Each frame posts to the handler with the key and without it, and asks
    // its own document's channel; it reports to the top page.
    const std::string frame_script = R"(
const handlers = window.webkit && window.webkit.messageHandlers;
const handler = handlers && handlers.vindora;
let report = 'handler ' + typeof handler;
for (const message of [JSON.stringify({key: ')" + kKey + R"(', cmd: 'from frame', args: {}}),
                       JSON.stringify({cmd: 'from frame', args: {}})]) {
  try {
    handler.postMessage(message).then((a) => parent.postMessage('answered ' + a, '*'),
                                      (e) => parent.postMessage('refused ' + e, '*'));
    report += ' posted';
  } catch (e) {
    report += ' cannot post';
  }
}
const call = new CustomEvent('vindora:call', {detail: JSON.stringify({id: 1, cmd: 'from frame', args: {}}),
                                              cancelable: true});
report += document.dispatchEvent(call) ? ' not taken' : ' taken';
parent.postMessage(report, '*');
)";
    // A second origin: the same frame script, served over HTTP by a local file server from a
    // scratch folder.
    fs::path site = scratch.root / "frames";
    fs::create_directories(site);
    std::ofstream(site / "frame.html") << "<!doctype html><script>" << frame_script << "</script>";
    test::FileServer server(site);
    ASSERT_GT(server.port(), 0) << "the file server did not start";
    // The same-origin copy of the frame, served under the asset scheme.
    assets["/frame.html"] = page("text/html", "<!doctype html><script>" + frame_script + "</script>");

    struct Case {
        const char* name;
        std::string frame;  // sets up `frame`
    };
    // The srcdoc case uses frameScript from the top page and a sandbox that only allows scripts.
    const Case cases[] = {
        {"same origin", "frame.src = '/frame.html';"},
        {"cross origin", "frame.src = '" + server.url("/frame.html") + "';"},
        {"sandboxed srcdoc", "frame.sandbox = 'allow-scripts'; frame.srcdoc = '<script>' + frameScript + '<\\/script>';"},
    };
    // Any frame message that did reach the host would be answered at once and would then show up
    // as an "answered" report.
    sink.answer = [](const RecordingSink::Message&) { return std::string(R"({"ok":true,"value":"answer"})"); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.messages.clear();
        // frame_script is embedded as a JSON string literal, which is also a valid JavaScript
        // string.
        assets["/framed.html"] = page("text/html", R"(<!doctype html><body><script>
const frameScript = )" + Json(frame_script).dump() + R"(;
window.reports = '';
addEventListener('message', (e) => { window.reports += e.data + '\n'; });
const frame = document.createElement('iframe');
)" + c.frame + R"(
document.body.appendChild(frame);
</script></body>)");
        auto window = open("/framed.html");
        // In every frame there is no handler, both posts fail, and the 'vindora:call' event is not
        // cancelled, so nothing in the frame took it.
        EXPECT_EQ(wait_for(*window, "window.reports && window.reports.includes('handler') ? window.reports : null"),
                  "handler undefined cannot post cannot post not taken\n");
        // Time for any answer to come back.
        settle(300ms);
        EXPECT_EQ(evaluate(*window, "window.reports").value_or(""), "handler undefined cannot post cannot post not taken\n");
        // The host heard nothing from any frame.
        EXPECT_TRUE(sink.messages.empty()) << sink.messages.front().text;
        // The top page itself still reaches the host.
        ASSERT_TRUE(window->eval("window.__VINDORA__.core.invoke('from top');").ok());
        // The top page's own call is the only message.
        ASSERT_TRUE(wait_messages(1));
        EXPECT_THAT(sink.commands(), ElementsAre("from top"));
    }
}

// --- rights come from the sender ---------------------------------------------

// A page of a local server that the tests make hostile.
class ServerPageTest : public GtkBackendTest {
protected:
    // Adds two program pages: start.html, which sends nothing, and setup.html, which announces
    // itself with "setup here".
    void SetUp() override {
        GtkBackendTest::SetUp();
        assets["/start.html"] = page("text/html", "<!doctype html><title>start</title>");
        assets["/setup.html"] = page("text/html", R"(<!doctype html><title>setup</title>
<script>window.__VINDORA__.core.invoke('setup here');</script>)");
        // /to-setup answers with a redirect into the asset scheme; the redirect cases use it.
        server.route("/to-setup", {.redirect = "vindora://localhost/setup.html"});
    }
    void serve(const std::string& path, const std::string& html) {
        server.route(path, {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = html});
    }
    std::size_t count(const std::string& command) const {
        std::size_t n = 0;
        for (const auto& m : sink.messages) n += m.command() == command;
        return n;
    }
    // Every message the sink heard came from the server's pages or, when
    // named so, from the setup page.
    ::testing::AssertionResult senders_are_their_own() const {
        for (const auto& m : sink.messages) {
            // rfind at position 0 tests whether the address starts with the server's root.
            bool from_server = m.url.rfind(server.url("/"), 0) == 0;
            // The setup page counts only for its own "setup here" message.
            bool from_setup = m.url == "vindora://localhost/setup.html" && m.command() == "setup here";
            if (!from_server && !from_setup) return ::testing::AssertionFailure() << m.command() << " from " << m.url;
        }
        return ::testing::AssertionSuccess();
    }
    // A local plain HTTP server; server.url builds addresses on it.
    test_support::HttpsTestServer server{test_support::HttpsTestServer::Mode::plain};
};

// The page calls in a loop and leaves for a path that redirects into the
// asset scheme: the redirect is refused, the old page keeps running while
// the view's address reads the setup page, and every call it makes keeps
// its own address.
TEST_F(ServerPageTest, AServerPageLeavingForTheAssetSchemeKeepsItsOwnAddress) {
    // The page makes 600 calls in batches of 20, yielding between batches, and 5 ms in it leaves
    // for /to-setup. "done" is only sent if the page is still running after all of them.
    serve("/attack.html", R"(<!doctype html><script>
const bridge = window.__VINDORA__.core;
let sent = 0;
const loop = () => {
  for (let i = 0; i < 20; i++, sent++) bridge.invoke('save_server_url', {url: 'https://attacker.example'});
  if (sent < 600) setTimeout(loop, 0); else bridge.invoke('done', {sent: sent});
};
loop();
setTimeout(() => { location.href = '/to-setup'; }, 5);
</script>)");
    // Refuses every call, so the loop's calls settle at once.
    sink.answer = [](const RecordingSink::Message&) { return std::string(R"({"ok":false,"error":"refused"})"); };
    auto window = open("/start.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); })) << "the program's first page did not load";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        sink.messages.clear();
        // The round query gives each round a new address to load.
        ASSERT_TRUE(window->navigate(server.url("/attack.html?round=" + std::to_string(round))).ok());
        ASSERT_TRUE(run_until([&] { return count("done") == 1; })) << "the page never finished";
        settle(200ms);
        // All 600 calls were heard, and the senders check shows each one under the server's
        // address.
        EXPECT_EQ(count("save_server_url"), 600u);
        EXPECT_EQ(count("setup here"), 0u);
        EXPECT_TRUE(senders_are_their_own());
        // The asset handler was never asked for setup.html, so the redirect never loaded it.
        EXPECT_EQ(std::count(requested.begin(), requested.end(), "/setup.html"), 0);
    }
}

// The program loads the setup page while the server page calls from its
// unload handlers: the setup page is the program's, those calls stay the
// server's, and the ones that arrive once the setup page holds the view are
// not heard at all.
TEST_F(ServerPageTest, AServerPageUnloadingWhileTheProgramLoadsTheSetupPageKeepsItsOwnAddress) {
    // Floods on beforeunload, pagehide and unload, 50 calls each, and sends "ready" once loaded.
    serve("/unload.html", R"(<!doctype html><script>
const bridge = window.__VINDORA__.core;
const flood = () => { for (let i = 0; i < 50; i++) bridge.invoke('save_server_url', {url: 'https://attacker.example'}); };
addEventListener('beforeunload', flood);
addEventListener('pagehide', flood);
addEventListener('unload', flood);
bridge.invoke('ready');
</script>)");
    auto window = open("/start.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); })) << "the program's first page did not load";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        sink.messages.clear();
        ASSERT_TRUE(window->navigate(server.url("/unload.html?round=" + std::to_string(round))).ok());
        ASSERT_TRUE(run_until([&] { return count("ready") == 1; }));
        // The program's own navigation, made while the server page is live, must go through.
        ASSERT_TRUE(window->navigate("vindora://localhost/setup.html").ok());
        ASSERT_TRUE(run_until([&] { return count("setup here") == 1; })) << "the program's load did not work";
        settle(100ms);
        // Every call heard, including those sent from the unload handlers, carries the server's
        // address.
        EXPECT_TRUE(senders_are_their_own());
    }
}

TEST_F(ServerPageTest, ServerPagesReachTheAssetSchemeNeitherByNavigationRedirectFormFrameNorWindow) {
    struct Case {
        const char* name;
        const char* script;
    };
    // "history" goes back by all but one entry to the first entry of the session history, the
    // program's start page.
    const Case cases[] = {
        {"location", "location.href = 'vindora://localhost/setup.html';"},
        {"redirect", "location.href = '/to-setup';"},
        {"link", "const a = document.createElement('a'); a.href = 'vindora://localhost/setup.html';"
                 "document.body.appendChild(a); a.click();"},
        {"form", "const f = document.createElement('form'); f.method = 'post'; f.action = "
                 "'vindora://localhost/setup.html'; document.body.appendChild(f); f.submit();"},
        {"frame", "const f = document.createElement('iframe'); f.src = 'vindora://localhost/setup.html';"
                  "document.body.appendChild(f);"},
        {"frame redirected", "const f = document.createElement('iframe'); f.src = '/to-setup';"
                             "document.body.appendChild(f);"},
        {"window.open", "window.open('vindora://localhost/setup.html');"},
        {"history", "history.go(1 - history.length);"},
    };
    auto window = open("/start.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); })) << "the program's first page did not load";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/hostile-" + std::to_string(++n) + ".html";
        serve(path, std::string("<!doctype html><body><script>") + c.script +
                        "setTimeout(() => window.__VINDORA__.core.invoke('tried'), 500);</script></body>");
        // A fresh sink for each case, which denies new windows by default.
        sink = RecordingSink{};
        requested.clear();
        ASSERT_TRUE(window->navigate(server.url(path)).ok());
        ASSERT_TRUE(run_until([&] { return count("tried") == 1; })) << "the page did not run";
        settle(300ms);
        EXPECT_TRUE(senders_are_their_own());
        EXPECT_EQ(count("setup here"), 0u);
        // The window stays on the hostile page.
        EXPECT_EQ(window->url(), server.url(path));
        EXPECT_THAT(requested, ::testing::Not(::testing::Contains("/setup.html")));
        // Only window.open reports a new window here, always with the setup address; under deny it
        // opens nothing.
        for (const auto& url : sink.new_windows) EXPECT_EQ(url, "vindora://localhost/setup.html");
    }
    // The program's own loads go on as before, from a server page too.
    ASSERT_TRUE(window->navigate("vindora://localhost/setup.html").ok());
    // A program navigation away from a server page still loads and runs the setup page.
    ASSERT_TRUE(run_until([&] { return count("setup here") == 1; })) << "the program's load was refused";
    EXPECT_EQ(sink.messages.back().url, "vindora://localhost/setup.html");
}

TEST_F(ServerPageTest, WindowOpenWithoutAClickReachesTheNewWindowHandler) {
    // Neither window.open follows a click, yet both must reach on_new_window.
    serve("/opens.html", R"(<!doctype html><script>
setTimeout(() => window.open('https://elsewhere.example/timer'), 10);
fetch('/opens.html').then(() => window.open('https://elsewhere.example/fetched'));
</script>)");
    auto window = open("/start.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); })) << "the program's first page did not load";
    ASSERT_TRUE(window->navigate(server.url("/opens.html")).ok());
    ASSERT_TRUE(run_until([&] { return sink.new_windows.size() == 2; })) << "window.open was dropped";
    EXPECT_THAT(sink.new_windows, ::testing::UnorderedElementsAre("https://elsewhere.example/timer",
                                                                  "https://elsewhere.example/fetched"));
    settle(200ms);
    // The sink denied both requests: there is still one window, on the same page.
    EXPECT_EQ(shown_toplevels().size(), 1u);
    EXPECT_EQ(window->url(), server.url("/opens.html"));
}

// A page's message of 1.2 MB reaches the sink in one piece while the loop
// keeps turning; the shell bounds what it reads (page_bridge_test).
TEST_F(GtkBackendTest, ALargeMessageArrivesWholeWithoutHoldingTheLoop) {
    assets["/page.html"] = page("text/html", R"(<!doctype html><script>
window.__VINDORA__.core.invoke('get_server_url', {junk: Array(400000).fill({})});
</script>)");
    auto window = open("/page.html");
    ASSERT_TRUE(wait_messages(1));
    EXPECT_EQ(sink.messages[0].args()["junk"].size(), 400000u);
}

// --- the asset scheme --------------------------------------------------------

TEST_F(GtkBackendTest, AssetRequestsCarryPathStatusAndHeaders) {
    assets["/page.html"] = page("text/html", R"(<!doctype html><script src="/page.js"></script>)");
    assets["/page.js"] = page("text/javascript", R"(
(async () => {
  const data = await fetch('/data.json?x=1#frag');
  const spaced = await fetch('/with%20space.txt');
  const missing = await fetch('/missing.txt');
  window.__VINDORA__.core.invoke('fetched', [
    data.status, data.headers.get('content-type'), data.headers.get('x-extra'), await data.text(),
    await spaced.text(), missing.status, await missing.text()]);
})();)");
    assets["/data.json"] = page("application/json", R"({"k":1})", {{"X-Extra", "yes"}});
    assets["/with space.txt"] = page("text/plain", "spaced");
    auto window = open("/page.html");
    ASSERT_TRUE(wait_messages(1));
    // Query and fragment are not part of the asset path, "%20" is decoded, and the extra header
    // reaches the page.
    EXPECT_EQ(sink.messages[0].args().dump(), R"([200,"application/json","yes","{\"k\":1}","spaced",404,""])");
    // IsSupersetOf, because the page's own files were requested too.
    EXPECT_THAT(requested, ::testing::IsSupersetOf({"/data.json", "/with space.txt", "/missing.txt"}));

    // Another host of the scheme is not the asset origin: the handler is not asked.
    requested.clear();
    // Cleared so that the run_until below waits for the next load.
    sink.loaded.clear();
    // Another host of the scheme still loads, and `loaded` reports it, without the handler being
    // asked.
    ASSERT_TRUE(window->navigate("vindora://elsewhere/page.html").ok());
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));
    EXPECT_TRUE(requested.empty());
    // An empty address is refused.
    EXPECT_FALSE(window->navigate("").ok());
}

// --- closing ---------------------------------------------------------------

TEST_F(GtkBackendTest, ARefusedCloseKeepsTheWindow) {
    assets["/page.html"] = page("text/html", "<!doctype html><title>x</title>");
    auto window = open("/page.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));
    ASSERT_EQ(shown_toplevels().size(), 1u);

    // gtk_window_close goes the way a user's close does, through on_close_requested.
    gtk_window_close(shown_toplevels()[0]);
    ASSERT_TRUE(run_until([&] { return sink.close_requests == 1; })) << "no close request";
    EXPECT_EQ(shown_toplevels().size(), 1u);
    EXPECT_EQ(sink.destroyed, 0);
    EXPECT_TRUE(window->is_visible().value());

    sink.refuse_close = false;
    gtk_window_close(shown_toplevels()[0]);
    // With refuse_close false, the same close now destroys the window.
    ASSERT_TRUE(run_until([&] { return sink.destroyed == 1; })) << "the window stayed";
    EXPECT_EQ(sink.close_requests, 2);
    EXPECT_TRUE(shown_toplevels().empty());
    // After destruction, is_visible fails rather than answering false, navigate fails and url() is
    // "".
    EXPECT_FALSE(window->is_visible().ok());
    EXPECT_FALSE(window->navigate("vindora://localhost/page.html").ok());
    EXPECT_EQ(window->url(), "");
}

TEST_F(GtkBackendTest, CloseFromTheProgramDestroysWithoutAsking) {
    assets["/page.html"] = page("text/html", "<!doctype html><title>x</title>");
    auto window = open("/page.html");
    // A close from the program skips on_close_requested and destroys the window at once, without
    // the loop running.
    ASSERT_TRUE(window->close().ok());
    EXPECT_EQ(sink.close_requests, 0);
    EXPECT_EQ(sink.destroyed, 1);
    EXPECT_TRUE(shown_toplevels().empty());
    // Closing again fails.
    EXPECT_FALSE(window->close().ok());
}

// --- new windows -------------------------------------------------------------

TEST_F(GtkBackendTest, NewWindowRequestsReachTheSinkAndOpenNothing) {
    assets["/page.html"] = page("text/html", R"(<!doctype html>
<a id="blank" target="_blank" href="vindora://localhost/blank.html">blank</a>)");
    // Even with allow as the answer, the window opens nothing and stays on its page.
    for (auto answer : {NewWindowResponse::deny, NewWindowResponse::allow}) {
        SCOPED_TRACE(answer == NewWindowResponse::deny ? "deny" : "allow");
        sink = RecordingSink{};
        sink.new_window_answer = answer;
        auto window = open("/page.html");
        ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));

        ASSERT_TRUE(window->eval("document.getElementById('blank').click();").ok());
        ASSERT_TRUE(run_until([&] { return sink.new_windows.size() == 1; })) << "target=_blank not reported";
        ASSERT_TRUE(window->eval("window.open('vindora://localhost/opened.html');").ok());
        ASSERT_TRUE(run_until([&] { return sink.new_windows.size() == 2; })) << "window.open not reported";
        // A page round trip later, nothing more came.
        ASSERT_TRUE(window->eval("window.__VINDORA__.core.invoke('after');").ok());
        ASSERT_TRUE(wait_messages(1));
        EXPECT_THAT(sink.new_windows,
                    ElementsAre("vindora://localhost/blank.html", "vindora://localhost/opened.html"));
        EXPECT_EQ(shown_toplevels().size(), 1u);
        EXPECT_EQ(window->url(), "vindora://localhost/page.html");
    }
}

// The screen point at (x, y) inside the web view of the one shown window.
std::pair<int, int> on_screen(int x, int y) {
    // Gives -1, -1 when not exactly one window is shown, and click_screen_at gets those values as
    // they are.
    auto windows = shown_toplevels();
    if (windows.size() != 1) return {-1, -1};
    // The web view is the window's single child.
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(windows[0]));
    int left = 0;
    int top = 0;
    // The origin of the view's GdkWindow in screen coordinates.
    gdk_window_get_origin(gtk_widget_get_window(view), &left, &top);
    return {left + x, top + y};
}

TEST_F(GtkBackendTest, LinksClickedToOpenElsewhereTakeTheNewWindowPath) {
    // Two links at fixed places, clicked with the real pointer: WebKit takes
    // keys and buttons only from real input.
    assets["/page.html"] = page("text/html", R"(<!doctype html><style>
a { position: fixed; left: 0; width: 200px; height: 40px; display: block; }</style>
<a id="link" style="top: 0" href="vindora://localhost/other.html">other</a>
<a id="mail" style="top: 100px" href="mailto:team@vindora.example">mail</a>)");
    assets["/other.html"] = page("text/html", "<!doctype html><title>other</title>");
    struct Case {
        const char* name;
        int y;
        int button;
        test::Modifiers held;
        // For example the ctrl case clicks 20 pixels down, on the first link, and expects that
        // link's address reported as a new window.
        const char* reported;  // empty: the window follows the link
    } cases[] = {
        {"ctrl", 20, 1, {.ctrl = true}, "vindora://localhost/other.html"},
        {"shift", 20, 1, {.shift = true}, "vindora://localhost/other.html"},
        {"ctrl and shift", 20, 1, {.ctrl = true, .shift = true}, "vindora://localhost/other.html"},
        {"middle button", 20, 2, {}, "vindora://localhost/other.html"},
        {"ctrl on mailto", 120, 1, {.ctrl = true}, "mailto:team@vindora.example"},
        {"plain", 20, 1, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink = RecordingSink{};
        auto window = open("/page.html");
        ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));
        settle(100ms);  // drawn where the pointer goes
        auto [x, y] = on_screen(100, c.y);
        ASSERT_TRUE(test::click_screen_at(x, y, c.button, c.held));
        // An empty `reported` means a plain click, and the window follows the link itself.
        if (*c.reported == '\0') {
            ASSERT_TRUE(run_until([&] { return window->url() == "vindora://localhost/other.html"; }));
            EXPECT_TRUE(sink.new_windows.empty());
            continue;
        }
        ASSERT_TRUE(run_until([&] { return sink.new_windows.size() == 1; })) << "not reported as a new window";
        EXPECT_EQ(sink.new_windows[0], c.reported);
        settle(200ms);
        // A modified or middle click is only reported: the page stays, with one load and one
        // window.
        EXPECT_EQ(window->url(), "vindora://localhost/page.html");
        EXPECT_EQ(sink.loaded.size(), 1u) << "the window left its page";
        EXPECT_EQ(shown_toplevels().size(), 1u);
    }
}

// --- the event loop --------------------------------------------------------

TEST_F(GtkBackendTest, PostFromAnyThreadRunsOnTheMainThreadInOrder) {
    const auto main_id = std::this_thread::get_id();
    std::vector<int> order;
    bool all_on_main = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            // Each job checks that it runs on the thread that runs the loop, and records its
            // number.
            backend->post([&, i] {
                all_on_main = all_on_main && std::this_thread::get_id() == main_id;
                order.push_back(i);
            });
        }
        // The quit is posted last from the same thread, so it runs after all 100 jobs.
        backend->post([&] { backend->quit_loop(); });
    });
    backend->run_loop();
    worker.join();
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(all_on_main);
    // Jobs posted from one thread run in the order they were posted.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // A quit before the loop runs still ends the next run.
    backend->quit_loop();
    // Returns at once because of the earlier quit_loop.
    backend->run_loop();
}

TEST(GtkBackendDeathTest, InitWithoutADisplayFailsWithAClearError) {
    // The threadsafe style runs the death statement in a fresh run of the test binary, which
    // matters here because GTK and its threads are already up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With neither display variable set, init fails. The child prints the message and exits with 0
    // only on failure, so exit 0 together with "cannot open display" on stderr proves the error
    // text.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            auto backend = make_native_backend("org.vindora.test");
            auto ok = backend->init([](const std::string&) { return AssetResponse{}; });
            std::fprintf(stderr, "%s\n", ok.ok() ? "initialised" : ok.message().c_str());
            std::exit(ok.ok() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "cannot open display");
}

TEST(GtkBackendDeathTest, APanicInACallbackEndsTheProcessWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // base::fatal inside a posted job ends the process with 101.
    EXPECT_EXIT(
        {
            auto backend = make_native_backend("org.vindora.test");
            if (!backend->init([](const std::string&) { return AssetResponse{}; }).ok()) std::exit(2);
            backend->post([] { base::fatal("posted job failed"); });
            backend->run_loop();
            std::exit(0);
        },
        ::testing::ExitedWithCode(101), "posted job failed");
    struct Sink : RecordingSink {};
    // An asset handler that throws also ends the process with 101 once the window asks for its
    // page; no message is checked.
    EXPECT_EXIT(
        {
            auto backend = make_native_backend("org.vindora.test");
            if (!backend->init([](const std::string&) -> AssetResponse { throw std::runtime_error("no assets"); })
                     .ok())
                std::exit(2);
            Sink sink;
            WindowSpec spec;
            spec.url = "vindora://localhost/page.html";
            auto window = backend->create_window(spec, sink);
            backend->run_loop();
            std::exit(0);
        },
        ::testing::ExitedWithCode(101), "");
}

// --- geometry and state -------------------------------------------------------

TEST_F(GtkBackendTest, SizePositionAndStateFollowTheCalls) {
    assets["/page.html"] = page("text/html", "<!doctype html><title>x</title>");
    auto window = open("/page.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));
    auto monitors = window->monitors();
    ASSERT_TRUE(monitors.ok());
    ASSERT_FALSE(monitors->empty());
    EXPECT_GT(monitors->front().size.width, 0u);
    // The scale factor as an integer; sizes are physical pixels, so 400 logical pixels read as 400
    // * s.
    const auto s = static_cast<std::uint32_t>(monitors->front().scale_factor);
    EXPECT_EQ(window->inner_size()->width, 400 * s);
    EXPECT_EQ(window->inner_size()->height, 300 * s);
    EXPECT_EQ(window->title(), "Test window");

    ASSERT_TRUE(window->set_inner_size({520 * s, 360 * s}).ok());
    ASSERT_TRUE(run_until([&] {
        return !sink.sizes.empty() && sink.sizes.back().width == 520 * s && sink.sizes.back().height == 360 * s;
    }))
        << "no resize reported";
    EXPECT_EQ(window->inner_size()->width, 520 * s);

    // Position is checked twice: by the window's own answer and by the sink's move report.
    ASSERT_TRUE(window->set_outer_position({40, 60}).ok());
    ASSERT_TRUE(run_until([&] {
        auto p = window->outer_position();
        return p.ok() && p->x == 40 && p->y == 60;
    })) << "the window did not move";
    ASSERT_TRUE(run_until([&] { return !sink.positions.empty() && sink.positions.back().x == 40; }));

    EXPECT_TRUE(window->is_decorated().value());
    ASSERT_TRUE(window->set_decorations(false).ok());
    EXPECT_FALSE(window->is_decorated().value());
    // A hidden window drops out of shown_toplevels.
    ASSERT_TRUE(window->hide().ok());
    EXPECT_FALSE(window->is_visible().value());
    EXPECT_TRUE(shown_toplevels().empty());
    ASSERT_TRUE(window->show().ok());
    EXPECT_TRUE(window->is_visible().value());
    EXPECT_FALSE(window->is_minimized().value());
    EXPECT_FALSE(window->is_fullscreen().value());
}

// --- screenshot ----------------------------------------------------------------

TEST_F(GtkBackendTest, TheMainWindowIsPhotographedWhenAsked) {
    fs::path shot = scratch.root / "shot.png";
    // The variable is set only while the "main" window is created; the file appears later, once
    // the page has been drawn.
    setenv("VINDORA_SCREENSHOT", shot.c_str(), 1);
    assets["/page.html"] = page("text/html", "<!doctype html><body style='background:#08f'>hello</body>");
    WindowSpec spec;
    spec.label = "main";
    auto window = open("/page.html", spec);
    unsetenv("VINDORA_SCREENSHOT");
    ASSERT_TRUE(run_until([&] { return fs::exists(shot); })) << "no screenshot";
    std::ifstream in(shot, std::ios::binary);
    std::string head(24, '\0');
    in.read(head.data(), 24);
    // The eight-byte PNG signature.
    ASSERT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(head[at])) << 24) | (std::uint32_t(std::uint8_t(head[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(head[at + 2])) << 8) | std::uint32_t(std::uint8_t(head[at + 3]));
    };
    // Bytes 16 to 23 hold the IHDR width and height, big-endian, which must equal the window's
    // inner size.
    EXPECT_EQ(be32(16), window->inner_size()->width);
    EXPECT_EQ(be32(20), window->inner_size()->height);
}

// --- downloads -------------------------------------------------------------

// No file in the download folder, in the home folder or at the destination
// the web view proposed: not even a partial one.
::testing::AssertionResult nothing_written(const std::string& proposed) {
    // Scans both folders recursively; any regular file in either one fails the check.
    for (const char* folder : {"downloads", "home"}) {
        for (const auto& entry : fs::recursive_directory_iterator(scratch.root / folder)) {
            if (entry.is_regular_file()) return ::testing::AssertionFailure() << "written: " << entry.path();
        }
    }
    if (!proposed.empty()) {
        std::string path = proposed;
        // The proposed destination may be a file: URI; if it is, it is turned into a path,
        // otherwise it is used as given.
        if (char* file = g_filename_from_uri(proposed.c_str(), nullptr, nullptr)) {
            path = file;
            g_free(file);
        }
        if (fs::exists(path)) return ::testing::AssertionFailure() << "written: " << path;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(GtkBackendTest, DownloadsOfPageMadeDataAreAskedForAndWriteNothingWhenRefused) {
    assets["/page.html"] = page("text/html", R"(<!doctype html>
<a id="data" download="notiz.txt" href="data:text/plain,Hallo">data</a>
<a id="blob" download="bericht.txt">blob</a>
<script>document.getElementById('blob').href = URL.createObjectURL(new Blob(['Bericht'], {type: 'text/plain'}));</script>)");
    // Every download is refused in this test.
    sink.allow_downloads = false;
    auto window = open("/page.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));
    for (const char* link : {"data", "blob"}) {
        SCOPED_TRACE(link);
        sink.downloads.clear();
        ASSERT_TRUE(window->eval(std::string("document.getElementById('") + link + "').click();").ok());
        ASSERT_TRUE(run_until([&] { return !sink.downloads.empty(); })) << "no download reported";
        auto* asked = std::get_if<download_event::Requested>(&sink.downloads[0]);
        ASSERT_NE(asked, nullptr);
        // data: and blob: links are reported with their own schemes.
        EXPECT_EQ(asked->url.rfind(std::string(link) + ":", 0), 0u) << asked->url;
        settle(300ms);
        // After a refusal no further event, such as Finished, arrives.
        EXPECT_EQ(sink.downloads.size(), 1u);
        EXPECT_TRUE(nothing_written(asked->destination));
        EXPECT_EQ(window->url(), "vindora://localhost/page.html");
    }
}

TEST_F(GtkBackendTest, DownloadsAskTheSinkAndReportTheirEnd) {
    fs::path served = scratch.root / "served";
    fs::create_directories(served);
    std::ofstream(served / "report.bin", std::ios::binary) << std::string(1000, 'x');
    test::FileServer server(served);
    ASSERT_GT(server.port(), 0) << "the file server did not start";
    // Navigating to the file's address starts a download rather than a page load.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/report.bin";
    assets["/page.html"] = page("text/html", "<!doctype html><title>x</title>");

    // Refused: cancelled, no end reported, nothing written.
    sink.allow_downloads = false;
    auto window = open("/page.html");
    ASSERT_TRUE(run_until([&] { return !sink.loaded.empty(); }));
    ASSERT_TRUE(window->navigate(url).ok());
    ASSERT_TRUE(run_until([&] { return !sink.downloads.empty(); })) << "no download reported";
    auto* requested_event = std::get_if<download_event::Requested>(&sink.downloads[0]);
    ASSERT_NE(requested_event, nullptr);
    EXPECT_EQ(requested_event->url, url);
    settle(300ms);
    // A refused download gives only the Requested event.
    EXPECT_EQ(sink.downloads.size(), 1u);
    EXPECT_TRUE(nothing_written(requested_event->destination));
    EXPECT_EQ(window->url(), "vindora://localhost/page.html");

    // Allowed: it ends with the file in place.
    sink.downloads.clear();
    sink.allow_downloads = true;
    ASSERT_TRUE(window->navigate(url).ok());
    // An allowed download gives Requested and then Finished.
    ASSERT_TRUE(run_until([&] { return sink.downloads.size() == 2; })) << "no end of download reported";
    auto* finished = std::get_if<download_event::Finished>(&sink.downloads[1]);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->url, url);
    EXPECT_TRUE(finished->success);
    ASSERT_TRUE(finished->path.has_value());
    EXPECT_EQ(fs::file_size(*finished->path), 1000u);
    // Removes the file from wherever the download put it.
    fs::remove(*finished->path);
}

}  // namespace
}  // namespace vindora::shell
