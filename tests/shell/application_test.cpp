/*
 * Runs the shell's state registry, builder and application against a fake window backend and a
 * fake tray service, so each test pumps the event loop itself with run_until_idle or run_until.
 * Builder collects facilities and callbacks, and build initialises the facilities. It returns an
 * application whose handle builds windows, trays and menu items and passes work to the main
 * thread. Exit codes and Exit events show only after exit or request_exit has been queued and the
 * fake loop has processed it. Probe and Watcher append to a vector owned by the test, which then
 * checks the order of the lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "test_context.hpp"

namespace vindora::shell {
namespace {

using fake::FakeBackend;
using fake::FakeTray;
using fake::FakeTrayService;

// Copyable state for the first-value-wins test; Counter{1} and Counter{2} differ only in the
// number passed.
struct Counter {
    static constexpr std::string_view state_name = "vindora_desktop_lib::Counter";
    int value = 0;
};
// Never passed to manage, so it exercises the null result of try_state and the panic thrown by
// state.
struct Missing {
    static constexpr std::string_view state_name = "vindora_desktop_lib::Missing";
};
// Cannot move: only building it in place registers it.
struct Locked {
    static constexpr std::string_view state_name = "vindora_desktop_lib::Locked";
    // manage<Locked>(7, "first") forwards its arguments to this constructor. With the move
    // constructor deleted and a std::mutex member, the object can exist only where the registry
    // constructs it.
    Locked(int first, std::string second) : value(first), text(std::move(second)) {}
    Locked(Locked&&) = delete;
    std::mutex mutex;
    int value;
    std::string text;
};

// Records what the shell hands it.
class Probe final : public Facility {
public:
    // tag_ is declared after name_, so it is initialised after it and an empty tag can fall back
    // to the finished name. A distinct tag lets two probes with the same facility name be told
    // apart in the log.
    Probe(std::string name, std::vector<std::string>& log, std::string tag = {})
        : name_(std::move(name)), tag_(tag.empty() ? name_ : std::move(tag)), log_(log) {}
    std::string_view name() const override { return name_; }
    // The log line is written before fail is checked, so a failing probe still shows as
    // initialised, and the failing-build test expects that line.
    base::Result<void> initialize(const ApplicationHandle&) override {
        log_.push_back("init " + tag_);
        if (fail) return base::make_error("probe failed");
        return base::success();
    }
    // Only Ready and Exit are recorded; ExitRequested and every other event leave the log
    // untouched.
    void on_event(const ApplicationHandle&, const RunEvent& event) override {
        if (std::holds_alternative<run_event::Exit>(event)) log_.push_back("exit " + tag_);
        if (std::holds_alternative<run_event::Ready>(event)) log_.push_back("ready " + tag_);
    }
    // Must be set before the probe goes to the builder, because initialize reads it during build.
    bool fail = false;

private:
    std::string name_;
    std::string tag_;
    // Borrowed from the test, so the vector must outlive the application that owns the probe.
    std::vector<std::string>& log_;
};

TEST(StateRegistry, BuildsAValueInPlaceOnlyOnce) {
    StateRegistry states;
    // The first manage constructs the value and returns true. The second returns false and its
    // arguments go unused, so 7 and "first" stay.
    EXPECT_TRUE(states.manage<Locked>(7, "first"));
    EXPECT_FALSE(states.manage<Locked>(8, "second"));
    EXPECT_EQ(states.state<Locked>().value, 7);
    EXPECT_EQ(states.state<Locked>().text, "first");
}

TEST(StateRegistry, KeepsTheFirstValueAndStopsOnAMissingType) {
    StateRegistry states;
    // Counter{2} is dropped. state returns a mutable reference, so the 5 written through it is
    // seen by try_state. For the unmanaged Missing type, try_state gives nullptr where state
    // throws base::Panic.
    EXPECT_TRUE(states.manage(Counter{1}));
    EXPECT_FALSE(states.manage(Counter{2}));
    EXPECT_EQ(states.state<Counter>().value, 1);
    states.state<Counter>().value = 5;
    EXPECT_EQ(states.try_state<Counter>()->value, 5);
    EXPECT_EQ(states.try_state<Missing>(), nullptr);
    try {
        (void)states.state<Missing>();
        FAIL() << "no panic";
    } catch (const base::Panic& panic) {
        EXPECT_STREQ(panic.what(), "state() called before manage() for vindora_desktop_lib::Missing");
    }
}

TEST(Builder, InitialisesAndEndsFacilitiesInRegistrationOrderAndReplacesByName) {
    std::vector<std::string> log;
    FakeBackend backend;
    FakeTrayService trays;
    Builder builder;
    // The fourth probe reuses the name "store". The expected log has "init store-2" in the second
    // slot and no "init store", so the replacement takes the old probe's place in the order and
    // the replaced probe is never initialised.
    builder.facility(std::make_unique<Probe>("single-instance", log))
        .facility(std::make_unique<Probe>("store", log))
        .facility(std::make_unique<Probe>("notification", log))
        .facility(std::make_unique<Probe>("store", log, "store-2"));
    // build calls every initialize before it returns, so the init lines are already in the log
    // here.
    auto app = builder.build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(log, (std::vector<std::string>{"init single-instance", "init store-2", "init notification"}));

    // Cleared so that only the Ready and Exit lines produced by the run are compared below.
    log.clear();
    ASSERT_TRUE(app->start({}).ok());
    // exit only queues the request. exit_code is read after run_until_idle has processed it, and
    // finish must return the same code, 3.
    app->handle().exit(3);
    backend.run_until_idle();
    ASSERT_EQ(app->exit_code(), 3);
    EXPECT_EQ(app->finish(), 3);
    // Ready and Exit both reach the facilities in registration order, with store-2 in the replaced
    // probe's slot.
    EXPECT_EQ(log, (std::vector<std::string>{"ready single-instance", "ready store-2", "ready notification",
                                             "exit single-instance", "exit store-2", "exit notification"}));
}

TEST(Builder, AFailingFacilityStopsTheBuildBeforeTheNextOneStarts) {
    std::vector<std::string> log;
    FakeBackend backend;
    FakeTrayService trays;
    Builder builder;
    auto first = std::make_unique<Probe>("single-instance", log);
    first->fail = true;
    // The failing probe is registered first. The expected log therefore holds only its init line,
    // and build returns its error text unchanged.
    builder.facility(std::move(first)).facility(std::make_unique<Probe>("store", log));
    auto app = builder.build(testing::test_context(), backend, trays);
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.message(), "probe failed");
    EXPECT_EQ(log, std::vector<std::string>{"init single-instance"});
}

TEST(Application, RefusesExitRequestsWithoutACodeOnly) {
    FakeBackend backend;
    FakeTrayService trays;
    auto app = Builder().build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    int requests = 0;
    // The handler refuses every ExitRequested. request_exit produces one without a code, so the
    // refusal holds: one request, no exit code and no quit on the backend.
    ASSERT_TRUE(app->start([&](const ApplicationHandle&, const RunEvent& event) {
                       if (auto* request = std::get_if<run_event::ExitRequested>(&event)) {
                           ++requests;
                           request->refuse();  // refuses every request; only code-less ones can be refused
                       }
                   })
                    .ok());
    app->handle().request_exit();
    backend.run_until_idle();
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(app->exit_code().has_value());
    EXPECT_FALSE(backend.quit_requested());

    // exit(0) also produces an ExitRequested, so requests becomes 2. A request that carries a code
    // ignores refuse, so the code is set and the backend is told to quit.
    app->handle().exit(0);
    backend.run_until_idle();
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(app->exit_code(), 0);
    EXPECT_TRUE(backend.quit_requested());
}

TEST(Application, RunEndsWithTheCodeAndRemovesTrayIconsAndHidesWindows) {
    FakeBackend backend;
    FakeTrayService trays;
    Builder builder;
    // The setup callback runs during build and makes build fail by returning the window or tray
    // error.
    builder.setup([](const ApplicationHandle& app) -> base::Result<void> {
        auto window = app.build_window({.label = "main", .page = "setup.html", .title = "Vindora"});
        if (!window) return window.error();
        auto tray = app.build_tray({.id = "main", .tooltip = "tip"});
        if (!tray) return tray.error();
        // A thread that ends the program, as the tray's quit entry would.
        std::thread([app] { app.exit(0); }).detach();
        return base::success();
    });
    auto app = builder.build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    // run pumps the fake loop until the detached thread's exit(0) arrives, then returns that code.
    // The thread captured its own copy of the handle, so it can still be used after setup has
    // returned.
    EXPECT_EQ(app->run({}), 0);
    // After run, the tray is gone from the tray service, while the window still exists but is
    // hidden.
    EXPECT_EQ(trays.tray("main"), nullptr);
    ASSERT_NE(backend.window("main"), nullptr);
    EXPECT_FALSE(backend.window("main")->visible);
}

TEST(Application, TheLastWindowGoingAwayRequestsAnExitWithoutACode) {
    FakeBackend backend;
    FakeTrayService trays;
    auto app = Builder().build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    std::vector<std::optional<int>> requests;
    // Each request's code is recorded and the request is then refused.
    ASSERT_TRUE(app->start([&](const ApplicationHandle&, const RunEvent& event) {
                       if (auto* r = std::get_if<run_event::ExitRequested>(&event)) {
                           requests.push_back(r->exit_code);
                           r->refuse();
                       }
                   })
                    .ok());
    auto handle = app->handle();
    ASSERT_TRUE(handle.build_window({.label = "main", .page = "setup.html"}).ok());
    EXPECT_FALSE(backend.window("main")->request_close());  // nobody refuses: it closes
    // After the loop runs there is exactly one request, and it carries no code. The refusal leaves
    // exit_code empty even though the window can no longer be found by its label.
    backend.run_until_idle();
    EXPECT_EQ(requests, std::vector<std::optional<int>>{std::nullopt});
    EXPECT_FALSE(handle.get_webview_window("main").has_value());
    EXPECT_FALSE(app->exit_code().has_value());
}

TEST(Application, WindowsAreBuiltOnTheAssetOriginWithKeyedScriptsAndFacilitiesSeeThem) {
    std::vector<std::string> log;
    // An inline facility that logs window creation and close requests, to show that facilities see
    // windows built through the handle.
    struct Watcher final : Facility {
        std::vector<std::string>& seen;
        explicit Watcher(std::vector<std::string>& s) : seen(s) {}
        std::string_view name() const override { return "window-state"; }
        void on_window_created(const WebviewWindow& w) override { seen.push_back("created " + w.label()); }
        void on_window_event(const WebviewWindow& w, const WindowEvent& e) override {
            if (std::holds_alternative<window_event::CloseRequested>(e)) seen.push_back("close " + w.label());
        }
    };
    FakeBackend backend;
    FakeTrayService trays;
    Builder builder;
    builder.facility(std::make_unique<Watcher>(log));
    // The builder's own window-event handler hides the window and refuses the close; the Watcher
    // still logs the same CloseRequested.
    builder.on_window_event([&](const WebviewWindow& window, const WindowEvent& event) {
        if (auto* close = std::get_if<window_event::CloseRequested>(&event)) {
            (void)window.hide();
            close->refuse();
        }
    });
    auto app = builder.build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    auto handle = app->handle();
    auto window = handle.build_window({.label = "main", .page = "setup.html", .title = "Vindora", .width = 1280,
                                       .height = 800, .center = true});
    ASSERT_TRUE(window.ok());
    auto* fake = backend.window("main");
    ASSERT_NE(fake, nullptr);
    // The page name is resolved against the embedded-asset origin.
    EXPECT_EQ(fake->spec().url, "vindora://localhost/setup.html");
    EXPECT_EQ(fake->spec().title, "Vindora");
    // The window shows the context's icon.
    ASSERT_TRUE(fake->spec().icon.has_value());
    EXPECT_EQ(fake->spec().icon->rgba.data(), testing::kTestIconPixel);
    EXPECT_EQ(fake->spec().icon->width, 1u);
    // The page scripts go in as they are but for the embedded-asset origin;
    // only the message writer, which the engine keeps out of their reach,
    // holds the key.
    ASSERT_EQ(fake->spec().page_scripts.size(), 2u);
    EXPECT_EQ(fake->spec().page_scripts[0], testing::test_context().page_scripts[0]);
    EXPECT_EQ(fake->spec().page_scripts[1], "const own = \"vindora://localhost\";");
    // The key is 32 characters long. The loop below checks that no page script contains it, and
    // the next check finds it as a quoted string in the message writer.
    EXPECT_EQ(fake->bridge_key().size(), 32u);
    for (const auto& script : fake->spec().page_scripts) EXPECT_EQ(script.find(fake->bridge_key()), std::string::npos);
    EXPECT_NE(fake->spec().message_writer.find('"' + fake->bridge_key() + '"'), std::string::npos);

    // A second window with the same label is refused while the first one still exists.
    auto again = handle.build_window({.label = "main", .page = "setup.html"});
    ASSERT_FALSE(again.ok());

    // request_close returns true because the handler refused the close. The window is hidden but
    // can still be reached by its label.
    EXPECT_TRUE(fake->request_close());
    EXPECT_FALSE(fake->visible);
    EXPECT_EQ(log, (std::vector<std::string>{"created main", "close main"}));
    ASSERT_TRUE(handle.get_webview_window("main").has_value());
    // asset_url accepts a path with a leading slash and gives the same URL the window was built
    // with.
    EXPECT_EQ(handle.asset_url("/setup.html"), "vindora://localhost/setup.html");
}

TEST(Application, SettersFromOtherThreadsRunOnTheMainThreadAndReportFailures) {
    FakeBackend backend;
    FakeTrayService trays;
    auto app = Builder().build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    auto handle = app->handle();
    auto item = handle.make_menu_item("update", "Suche nach Updates…", false);
    auto check = handle.make_check_item("autostart", "Mit Windows starten", true, false);
    ASSERT_TRUE(item.ok() && check.ok());
    // The separator sits between the two items, so the tray menu has three entries with the
    // separator at index 1.
    auto menu = MenuBuilder().item(*item).separator().item(*check).build();
    ASSERT_TRUE(menu.ok());
    auto tray = handle.build_tray({.id = "main", .menu = *menu, .tooltip = "Vindora – nicht verbunden"});
    ASSERT_TRUE(tray.ok());
    auto* fake = trays.tray("main");
    ASSERT_NE(fake, nullptr);
    ASSERT_EQ(fake->menu().size(), 3u);
    EXPECT_EQ(fake->menu()[1].kind, platform::MenuEntry::Kind::separator);

    std::atomic<bool> done{false};
    base::Result<void> text_result, enabled_result, failed_result;
    // The worker calls the setters from a thread that is not the main one. Their results and the
    // tray's state are checked only after the main thread has pumped the loop.
    std::thread worker([&] {
        EXPECT_FALSE(handle.is_main_thread());
        text_result = item->set_text("Lädt … 30 %");
        enabled_result = item->set_enabled(true);
        fake->fail[FakeTray::Op::update_item] = "gone";  // read by the main thread only after this thread waits
        failed_result = item->set_text("x");
        done = true;
    });
    // Runs queued main-thread work until the worker sets done; the test requires run_until to
    // report that the predicate was reached.
    ASSERT_TRUE(backend.run_until([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(text_result.ok());
    EXPECT_TRUE(enabled_result.ok());
    ASSERT_FALSE(failed_result.ok());
    // The failure injected into the fake tray comes back to the worker as the setter's error text.
    EXPECT_EQ(failed_result.message(), "gone");
    EXPECT_EQ(fake->entry("update")->text, "Lädt … 30 %");
    EXPECT_TRUE(fake->entry("update")->enabled);
    // Drops the injected failures before the main-thread calls below.
    fake->fail.clear();
    EXPECT_FALSE(item->set_checked(true).ok()) << "a plain item has no check mark";
    EXPECT_TRUE(check->set_checked(true).ok());
    EXPECT_TRUE(fake->entry("autostart")->checked);
    EXPECT_TRUE(tray->set_tooltip("Vindora – host").ok());
    EXPECT_EQ(fake->tooltip(), "Vindora – host");
}

TEST(Application, WaitingForTheMainThreadFailsOnceTheLoopHasEnded) {
    FakeBackend backend;
    FakeTrayService trays;
    auto app = Builder().build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    auto handle = app->handle();
    ASSERT_TRUE(app->start({}).ok());
    handle.exit(0);
    backend.run_until_idle();
    // After finish, a waiting request from another thread returns the error "the event loop has
    // ended" instead of blocking. The thread is joined at once, so a hang would stall the test.
    app->finish();
    base::Result<void> late;
    std::thread([&] { late = handle.run_on_main_thread_and_wait([] {}); }).join();
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.message(), "the event loop has ended");
}

// A worker may still hold a handle when the application and its engine are
// gone (a check that ends after "Beenden"): what it asks of the main thread then
// is dropped or refused and never reaches the destroyed engine.
TEST(Application, AWorkersLateRequestsNeverReachAnEngineThatIsGone) {
    // Held in a unique_ptr so the backend can be destroyed while a copy of the handle is still
    // alive.
    auto backend = std::make_unique<FakeBackend>();
    FakeTrayService trays;
    std::optional<ApplicationHandle> handle;
    {
        auto app = Builder().build(testing::test_context(), *backend, trays);
        ASSERT_TRUE(app.ok());
        // Only this copy of the handle outlives the block; the application itself is destroyed at
        // the closing brace.
        handle = app->handle();
        ASSERT_TRUE(app->start({}).ok());
    }
    // The fake backend is destroyed before the worker makes any call.
    backend.reset();
    base::Result<void> waited;
    std::thread([&] {
        // The calls that give no result must return without touching the destroyed backend; only
        // the waiting call reports that the loop has ended.
        handle->run_on_main_thread([] {});
        handle->exit(0);
        handle->request_exit();
        waited = handle->run_on_main_thread_and_wait([] {});
    }).join();
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.message(), "the event loop has ended");
}

TEST(Application, AFailedWindowOrTrayBuildAnswersTheBackendsError) {
    FakeBackend backend;
    FakeTrayService trays;
    // The injected messages are the texts the failed builds must return.
    backend.fail_window = "no display";
    trays.fail_create = "no tray";
    auto app = Builder().build(testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    auto window = app->handle().build_window({.label = "main", .page = "setup.html"});
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.message(), "no display");
    auto tray = app->handle().build_tray({.id = "main"});
    ASSERT_FALSE(tray.ok());
    EXPECT_EQ(tray.message(), "no tray");
}

}  // namespace
}  // namespace vindora::shell
