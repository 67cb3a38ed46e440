// The Windows engine's pages under Wine, against the stand-in runtime: the
// asset origin, the page bridge, new windows, downloads, and the runtime's
// events that the test raises as the runtime would.
#include "shell/webview2/backend.hpp"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stand_in_install.hpp"

namespace vindora::shell::webview2 {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Scope;
using testing::StandInInstall;

// Records every callback in public vectors so tests can check contents and order. The sink always
// agrees to close, always allows new windows and always returns true for downloads, so any denial
// or cancellation the tests see must come from the engine.
class RecordingSink final : public WindowSink {
public:
    bool on_close_requested() override { return true; }
    void on_moved(PhysicalPosition position) override { moves.push_back(position); }
    void on_resized(PhysicalSize size) override { sizes.push_back(size); }
    void on_destroyed() override {}
    // Each reply is kept rather than called, so a test can answer later, out of order, twice, or
    // after the page has changed. messages[i] and replies[i] belong to the same arrival.
    void on_page_message(const std::string& url, const std::string& message, PageReply reply) override {
        messages.push_back({url, message});
        replies.push_back(std::move(reply));
    }
    NewWindowResponse on_new_window(const std::string& url) override {
        new_windows.push_back(url);
        return NewWindowResponse::allow;
    }
    bool on_download(const DownloadEvent& event) override {
        // Only the Requested alternative of the event variant is logged, as "url -> destination";
        // any other alternative leaves downloads unchanged.
        if (auto* requested = std::get_if<download_event::Requested>(&event)) {
            downloads.push_back(requested->url + " -> " + requested->destination);
        }
        return true;  // the engine cancels all the same
    }
    void on_page_loaded(const std::string&) override {}

    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<PageReply> replies;
    std::vector<std::string> new_windows;
    std::vector<std::string> downloads;
    std::vector<PhysicalPosition> moves;
    std::vector<PhysicalSize> sizes;
};

// The header the asset handler attaches to the setup page; the first asset case expects it
// verbatim in the engine's answer.
const char* const kPolicy =
    "default-src 'self'; script-src 'self' 'sha256-UDdM0p0WJUoMxfXd0RTD0eQ8QRvrr0ShYW2bBd7HLpI='; "
    "style-src 'self' 'nonce-Vz6tB1gq'";

// What the shell's asset handler answers: the setup page, or nothing.
AssetResponse assets(const std::string& path) {
    // Both the bare root and "/index.html" give the same setup page.
    if (path == "/" || path == "/index.html") {
        return AssetResponse{200, "text/html", {{"Content-Security-Policy", kPolicy}}, "<!doctype html><p>Setup</p>"};
    }
    if (path == "/app.js") return AssetResponse{200, "text/javascript", {}, "void 0;"};
    // Any other path yields a default AssetResponse, which the tests expect the engine to turn
    // into an empty 404 whose whole text is the "\n\n" separator.
    return AssetResponse{};
}

// Each test gets a fresh user-scope install and a backend initialised against it. backend_ is
// built from install_.root(), which works because install_ is declared first and members are
// initialised in declaration order.
class WebView2PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_.install(Scope::user, "120.0.2210.91");
        // The install comes before init, so the runtime is registered by the time the backend
        // starts. The asset handler above serves every page of the program's origin.
        ASSERT_TRUE(backend_.init(&assets)) << "init";
    }

    HMODULE runtime() const { return backend_.runtime()->module(); }
    template <class F>
    F* stand_in(const char* name) const {
        // Looks up an export of the loaded runtime module and casts it to signature F. EXPECT_TRUE
        // does not stop the test, so the pointer is returned either way.
        auto* fn = reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(runtime(), name)));
        EXPECT_TRUE(fn) << name;
        return fn;
    }
    // The runtime's text log of the calls the engine made. Tests match whole entries by including
    // the trailing "\n".
    std::string record() const { return testing::stand_in_record(runtime()); }
    bool wait_for(const std::string& text) {
        // Pumps messages until the text appears in the log. Returns false if pump_until gives up
        // first.
        return testing::pump_until([&] { return record().find(text) != std::string::npos; });
    }

    // A window whose first page is url, its view there and its navigation started.
    std::unique_ptr<NativeWindow> open(const std::string& url) {
        WindowSpec spec;
        spec.label = "main";
        spec.title = "Vindora";
        spec.url = url;
        // A JavaScript function literal that the engine puts into its bridge script; the bridge
        // test checks that it appears and that the placeholder is gone.
        spec.message_writer = "(function (cmd, args) { return JSON.stringify({cmd: cmd, args: args}); })";
        auto window = backend_.create_window(spec, sink_);
        EXPECT_TRUE(window) << window.message();
        if (!window) return nullptr;
        // The engine's navigate call is logged first. Only then is the start event raised, and
        // until it is raised the origin still answers 404, as the navigation test shows.
        EXPECT_TRUE(wait_for("navigate " + url + "\n"));
        EXPECT_TRUE(stand_in<BOOL()>("stand_in_start_navigation")());
        return std::move(window).value();
    }

    struct Answer {
        int status;
        std::string text;
    };
    Answer request(const wchar_t* uri, int context) {
        char buffer[8192];
        // Raises a resource request for uri in the given context. The engine's answer (status line
        // aside, headers and body separated by "\n\n") is written into buffer. Status 0 means the
        // engine left the request to the network.
        int status = stand_in<int(LPCWSTR, int, char*, int)>("stand_in_request")(uri, context, buffer, sizeof buffer);
        return Answer{status, buffer};
    }
    BOOL navigate(const wchar_t* uri, BOOL redirected = FALSE) {
        // Raises a top-level navigation start as if the page caused it. The return value says
        // whether it went ahead; FALSE means the engine cancelled it.
        return stand_in<BOOL(LPCWSTR, BOOL, BOOL)>("stand_in_navigate")(uri, TRUE, redirected);
    }
    void web_message(const wchar_t* source, const wchar_t* message) {
        // Delivers raw message text from the top frame, with source as the sender's address.
        stand_in<void(LPCWSTR, LPCWSTR)>("stand_in_web_message")(source, message);
    }

    StandInInstall install_;
    // Keeps the backend's profile inside the install root, so it goes away with the install.
    WebView2Backend backend_{(install_.root() / L"profile").wstring()};
    RecordingSink sink_;
};

constexpr int kDocument = 1;
constexpr int kScript = 6;
constexpr int kFetch = 8;

// Covers the origin's filter registration, answers built from the asset handler, 404s for anything
// it does not serve, and pass-through for other hosts.
TEST_F(WebView2PagesTest, TheAssetOriginServesTheProgramsPagesFromMemoryAndNothingGoesToTheNetwork) {
    auto window = open("https://vindora.localhost/");
    ASSERT_TRUE(window);
    EXPECT_THAT(record(), HasSubstr("add web-resource-requested\n"));
    EXPECT_THAT(record(), HasSubstr("add-filter *://vindora.localhost/* context=0\n"));

    struct Case {
        const wchar_t* uri;
        int context;
        int status;
        std::vector<std::string> in_answer;
    };
    // Percent-encoded traversal stays an unknown path. A different scheme or port is not the
    // origin, even on the same host. The host is matched without regard to case, so the upper-case
    // host still serves app.js.
    const std::vector<Case> cases = {
        {L"https://vindora.localhost/", kDocument, 200,
         {"Content-Type: text/html\r\n", std::string("Content-Security-Policy: ") + kPolicy, "\n\n<!doctype html><p>Setup</p>"}},
        {L"https://vindora.localhost/app.js", kScript, 200, {"Content-Type: text/javascript", "\n\nvoid 0;"}},
        // Unknown paths, as on Linux: an empty 404.
        {L"https://vindora.localhost/missing.css", kScript, 404, {}},
        {L"https://vindora.localhost/%2e%2e%2Fsecret", kFetch, 404, {}},
        // Other doors to the same host never reach the network either.
        {L"http://vindora.localhost/", kFetch, 404, {}},
        {L"https://vindora.localhost:8443/", kFetch, 404, {}},
        {L"https://VINDORA.localhost/app.js", kScript, 200, {"void 0;"}},
    };
    // Each status must match and each listed fragment must appear. A 404 must be exactly "\n\n":
    // no headers and no body.
    for (const auto& c : cases) {
        auto answer = request(c.uri, c.context);
        EXPECT_EQ(answer.status, c.status) << platform::win32::to_utf8(c.uri).value_or("?");
        for (const auto& part : c.in_answer) EXPECT_THAT(answer.text, HasSubstr(part));
        if (c.status == 404) {
            EXPECT_EQ(answer.text, "\n\n");
        }
    }
    // No "network" entry means none of the origin's requests was passed on.
    EXPECT_THAT(record(), Not(HasSubstr("network ")));
    // A server's address is not the engine's to answer: it goes its way.
    EXPECT_EQ(request(L"https://cloud.example/app.js", kScript).status, 0);
    EXPECT_THAT(record(), HasSubstr("network https://cloud.example/app.js\n"));
}

TEST_F(WebView2PagesTest, OnlyTheProgramsOwnNavigationsReachTheAssetOrigin) {
    auto window = open("https://cloud.example/");
    ASSERT_TRUE(window);
    // A server page's link, redirect, frame or window to the program's pages.
    EXPECT_FALSE(navigate(L"https://vindora.localhost/"));
    EXPECT_TRUE(navigate(L"https://cloud.example/elsewhere"));
    EXPECT_FALSE(stand_in<BOOL(LPCWSTR)>("stand_in_navigate_frame")(L"https://vindora.localhost/"));
    EXPECT_TRUE(stand_in<BOOL(LPCWSTR)>("stand_in_navigate_frame")(L"https://cloud.example/frame"));
    // The new-window request to the origin is handled by the engine itself: the sink is never
    // asked.
    EXPECT_TRUE(stand_in<BOOL(LPCWSTR, BOOL)>("stand_in_new_window")(L"https://vindora.localhost/", FALSE));
    EXPECT_TRUE(sink_.new_windows.empty());
    // Nor may it fetch them, as a document or otherwise.
    EXPECT_EQ(request(L"https://vindora.localhost/", kDocument).status, 404);
    EXPECT_EQ(request(L"https://vindora.localhost/app.js", kFetch).status, 404);

    // The program's own navigation goes; a redirect onto the origin does not.
    ASSERT_TRUE(window->navigate("https://vindora.localhost/"));
    // window->navigate alone does not open the origin: it answers 404 until the runtime raises the
    // navigation start, then 200.
    EXPECT_EQ(request(L"https://vindora.localhost/", kDocument).status, 404);  // not started yet
    EXPECT_TRUE(stand_in<BOOL()>("stand_in_start_navigation")());
    EXPECT_EQ(request(L"https://vindora.localhost/", kDocument).status, 200);
    ASSERT_TRUE(window->navigate("https://cloud.example/"));
    // Once the program has moved on, a redirect onto the origin is cancelled, even though the
    // origin served a page a moment ago.
    EXPECT_FALSE(navigate(L"https://vindora.localhost/", TRUE));
    EXPECT_THAT(record(), Not(HasSubstr("network ")));
}

TEST_F(WebView2PagesTest, TheBridgeTakesTopFrameMessagesWithTheSendersAddressAndAnswersThatDocumentOnly) {
    auto window = open("https://vindora.localhost/");
    ASSERT_TRUE(window);
    std::string calls = record();
    // The transport, guarded to the top frame, posting through the runtime.
    EXPECT_THAT(calls, HasSubstr("add-script if (window === window.top) {\n// The page bridge's transport on Windows."));
    EXPECT_THAT(calls, HasSubstr("window.chrome.webview"));
    EXPECT_THAT(calls, HasSubstr("(function (cmd, args) { return JSON.stringify({cmd: cmd, args: args}); })"));
    // The placeholder must be replaced by the writer, not left in the script.
    EXPECT_THAT(calls, Not(HasSubstr("__VINDORA_MESSAGE_WRITER__")));

    // The address is the sender's as the runtime reports it, not the view's.
    web_message(L"https://vindora.localhost/", LR"({"id":7,"message":"call-one"})");
    // The sink gets the sender's full address, query and fragment included.
    web_message(L"https://vindora.localhost/settings?tab=2#top", LR"({"id":8,"message":"call-two"})");
    ASSERT_EQ(sink_.messages.size(), 2u);
    EXPECT_EQ(sink_.messages[0], (std::pair<std::string, std::string>{"https://vindora.localhost/", "call-one"}));
    EXPECT_EQ(sink_.messages[1],
              (std::pair<std::string, std::string>{"https://vindora.localhost/settings?tab=2#top", "call-two"}));

    // Each answer goes to its own call, once.
    sink_.replies[1]("{\"ok\":2}");
    sink_.replies[0]("{\"ok\":1}");
    sink_.replies[0]("{\"ok\":\"again\"}");
    calls = record();
    EXPECT_THAT(calls, HasSubstr("post-json {\"answer\":\"{\\\"ok\\\":2}\",\"id\":8}\n"));
    EXPECT_THAT(calls, HasSubstr("post-json {\"answer\":\"{\\\"ok\\\":1}\",\"id\":7}\n"));
    EXPECT_THAT(calls, Not(HasSubstr("again")));

    // What is not a call, or comes from a frame, is not taken.
    for (const wchar_t* text : {L"call-three", LR"({"id":"9","message":"x"})", LR"({"id":9})", L"[1,2]"}) {
        web_message(L"https://vindora.localhost/", text);
    }
    // A frame's message is refused (return 0) even when it comes from the origin.
    EXPECT_EQ(stand_in<int(LPCWSTR, LPCWSTR)>("stand_in_frame_web_message")(L"https://vindora.localhost/",
                                                                           LR"({"id":10,"message":"framed"})"),
              0);
    EXPECT_EQ(sink_.messages.size(), 2u);

    // An answer for a page that has gone is dropped.
    web_message(L"https://vindora.localhost/", LR"({"id":11,"message":"slow"})");
    ASSERT_EQ(sink_.replies.size(), 3u);
    // Navigating away and starting the new page invalidates reply 2, so its late answer posts
    // nothing.
    ASSERT_TRUE(window->navigate("https://cloud.example/"));
    ASSERT_TRUE(stand_in<BOOL()>("stand_in_start_navigation")());
    sink_.replies[2]("{\"late\":true}");
    EXPECT_THAT(record(), Not(HasSubstr("late")));
}

TEST_F(WebView2PagesTest, OnlyTheCommittedDocumentIsHeard) {
    auto window = open("https://vindora.localhost/");
    ASSERT_TRUE(window);
    struct Case {
        const wchar_t* source;
        bool taken;
    };
    // Sends the same message from each source and checks that the sink grew by exactly one or by
    // none.
    auto check = [&](std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            std::size_t before = sink_.messages.size();
            web_message(c.source, LR"({"id":1,"message":"m"})");
            EXPECT_EQ(sink_.messages.size() - before, c.taken ? 1u : 0u) << c.source;
        }
    };
    // Another origin, or a sender without one, is not the window's document.
    check({{L"https://vindora.localhost/", true},
           {L"https://cloud.example/", false},
           {L"http://vindora.localhost/", false},
           {L"https://vindora.localhost:8443/", false},
           {L"about:blank", false},
           {L"", false}});
    // While the next page loads the view reports its address, but the old
    // document is still the one there.
    ASSERT_TRUE(window->navigate("https://cloud.example/index.php"));
    // While the navigation is pending, the old document is still heard, and the address it is
    // heading to is not.
    check({{L"https://vindora.localhost/", true}, {L"https://cloud.example/index.php", false}});
    // Once the new one is committed, the replaced one is heard no more.
    ASSERT_TRUE(stand_in<BOOL()>("stand_in_start_navigation")());
    // After the start, a different path on the new origin is heard and the old origin is ignored.
    check({{L"https://cloud.example/apps/files", true}, {L"https://vindora.localhost/", false}});
    // No reply was called, so nothing may have been posted.
    EXPECT_THAT(record(), Not(HasSubstr("post-json")));
}

TEST_F(WebView2PagesTest, NewWindowsAreDeniedAndDownloadsCancelledAndBothHandedToTheSink) {
    auto window = open("https://cloud.example/");
    ASSERT_TRUE(window);
    struct Case {
        const wchar_t* uri;
        BOOL user;
    };
    // Both a user-initiated and a script-initiated request reach the sink.
    for (const auto& c : {Case{L"https://cloud.example/share", TRUE}, Case{L"https://elsewhere.example/", FALSE}}) {
        EXPECT_TRUE(stand_in<BOOL(LPCWSTR, BOOL)>("stand_in_new_window")(c.uri, c.user));
    }
    EXPECT_EQ(sink_.new_windows,
              (std::vector<std::string>{"https://cloud.example/share", "https://elsewhere.example/"}));
    // The sink answered allow, yet no window was opened: the engine denies every new window.
    EXPECT_THAT(record(), Not(HasSubstr("new window opened")));

    EXPECT_TRUE(stand_in<BOOL(LPCWSTR, LPCWSTR)>("stand_in_download")(L"https://cloud.example/f/Bericht.pdf",
                                                                      L"C:\\Users\\Jörg\\Downloads\\Bericht.pdf"));
    EXPECT_EQ(sink_.downloads,
              std::vector<std::string>{"https://cloud.example/f/Bericht.pdf -> C:\\Users\\Jörg\\Downloads\\Bericht.pdf"});
    // The sink returned true, yet nothing was written: the engine cancels the download after
    // telling the sink.
    EXPECT_THAT(record(), Not(HasSubstr("download written")));
    EXPECT_THAT(record(), HasSubstr("add download-starting\n"));
}

TEST_F(WebView2PagesTest, ARendererFailureReloadsAndDropsWhatTheGonePageAsked) {
    auto window = open("https://vindora.localhost/");
    ASSERT_TRUE(window);
    web_message(L"https://vindora.localhost/", LR"({"id":1,"message":"before"})");
    ASSERT_EQ(sink_.replies.size(), 1u);
    // After a renderer failure the engine reloads, and the answer to a question from before the
    // failure is dropped.
    stand_in<void(int)>("stand_in_process_failed")(1);
    EXPECT_THAT(record(), HasSubstr("reload\n"));
    sink_.replies[0]("{\"gone\":true}");
    EXPECT_THAT(record(), Not(HasSubstr("gone")));
}

TEST_F(WebView2PagesTest, MovesAndSizesReachTheSink) {
    auto window = open("https://cloud.example/");
    ASSERT_TRUE(window);
    // Window creation may already have reported moves and sizes, so those are cleared first.
    sink_.moves.clear();
    sink_.sizes.clear();
    ASSERT_TRUE(window->set_outer_position(PhysicalPosition{140, 70}));
    ASSERT_TRUE(window->set_inner_size(PhysicalSize{500, 380}));
    ASSERT_FALSE(sink_.moves.empty());
    EXPECT_EQ(sink_.moves.back().x, 140);
    EXPECT_EQ(sink_.moves.back().y, 70);
    ASSERT_FALSE(sink_.sizes.empty());
    EXPECT_EQ(sink_.sizes.back().width, 500u);
    EXPECT_EQ(sink_.sizes.back().height, 380u);
    // The view fills the client area: the controller's bounds start at 0,0 and take the inner size
    // just set.
    EXPECT_THAT(record(), HasSubstr("controller bounds=0,0,500,380\n"));
}

TEST_F(WebView2PagesTest, TheViewsLaterEventsGoWithTheWindow) {
    {
        // The window is destroyed at the end of this scope, before the log is read.
        auto window = open("https://cloud.example/");
        ASSERT_TRUE(window);
    }
    std::string calls = record();
    for (const char* event : {"navigation-starting", "frame-navigation-starting", "content-loading",
                              "web-message-received", "new-window-requested", "web-resource-requested",
                              "process-failed", "download-starting"}) {
        // Every handler the engine added must have been removed again by the time the window is
        // gone.
        EXPECT_THAT(calls, HasSubstr(std::string("add ") + event + "\n"));
        EXPECT_THAT(calls, HasSubstr(std::string("remove ") + event + "\n"));
    }
}

}  // namespace
}  // namespace vindora::shell::webview2
