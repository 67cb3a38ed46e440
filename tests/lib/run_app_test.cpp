/*
 * Tests the application's start-up, run loop and shutdown on a fake window backend and fake tray
 * service. The areas covered are facility order, which exit requests the run-event handler
 * refuses, the main window's spec and its close and quit behaviour, shutdown while network
 * transfers are in flight, and exit code 101 when context, build or setup fails. fake_options
 * supplies the factories that assemble_app and run_app_with call. Each test then drives the app
 * through handle calls or fake window and tray events, and drains queued work with run_until_idle
 * before checking. The in-flight test forks one child per round against a local TLS test server
 * and checks its exit status and the two files it leaves.
 */
#include "lib/run_app.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "base/fatal.hpp"
#include "core/server_probe.hpp"
#include "facilities/window_state/window_state_file.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"
#include "support/https_test_server.hpp"
#include "update/update_environment.hpp"
#include "update/update_install.hpp"

namespace vindora::lib {
namespace {

using shell::fake::FakeBackend;
using shell::fake::FakeTrayService;

// Baseline every test starts from: the test context, and a fresh fake backend and tray each time a
// factory is called. keep_alive_after_exit is off here; run_until_quit turns it back on for its
// child process.
StartOptions fake_options() {
    StartOptions options;
    options.keep_alive_after_exit = false;
    options.build_context = [] { return shell::testing::test_context(); };
    options.make_backend = [] { return std::make_unique<FakeBackend>(); };
    options.make_tray_service = [] { return std::make_unique<FakeTrayService>(); };
    return options;
}

// Pins the registration order; adding, removing or moving a facility in make_builder changes this
// list and fails the test.
TEST(Facilities, AreRegisteredInTheFixedOrder) {
    std::vector<std::string> names;
    auto builder = make_builder();
    for (const auto& facility : builder.facilities()) names.emplace_back(facility->name());
    EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "store", "notification", "window-state",
                                               "autostart", "opener", "updater"}));
}

// Each case gets its own Refusal. Only the request without a code expects it to be set, so exit
// with 0 or with 3 always goes through.
TEST(HandleRunEvent, RefusesOnlyExitRequestsWithoutACode) {
    FakeBackend backend;
    FakeTrayService trays;
    auto app = shell::Builder().build(shell::testing::test_context(), backend, trays);
    ASSERT_TRUE(app.ok());
    struct Case {
        std::optional<int> code;
        bool refused;
    } cases[] = {{std::nullopt, true}, {0, false}, {3, false}};
    for (const auto& c : cases) {
        shell::Refusal refusal;
        handle_run_event(app->handle(), shell::run_event::ExitRequested{c.code, &refusal});
        EXPECT_EQ(refusal.refused(), c.refused);
    }
}

TEST(RunApp, ShowsTheSetupPageAnswersThePageStaysOnCloseRequestsAndEndsWithCodeZero) {
    shell::testing::TempConfigHome home;
    auto assembled = assemble_app(fake_options());
    auto& backend = static_cast<FakeBackend&>(*assembled.backend);
    ASSERT_TRUE(assembled.app.start(handle_run_event).ok());

    auto* window = backend.window("main");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->spec().url, "vindora://localhost/setup.html");
    EXPECT_EQ(window->spec().title, "Vindora");
    EXPECT_EQ(window->spec().width, 1280);
    EXPECT_EQ(window->spec().height, 800);
    EXPECT_TRUE(window->spec().center);

    // invoke returns an answer slot that is only filled once the backend has run its queued work,
    // so run_until_idle must come before the checks.
    auto info = window->invoke("get_client_info");
    backend.run_until_idle();
    ASSERT_TRUE(info->answered);
    EXPECT_EQ(info->value, "Vindora-App 1.8.0 · Stand af78157");

    // request_exit carries no code, so handle_run_event refuses it and exit_code stays empty. The
    // later exit(0) does end the run, and finish returns that 0.
    assembled.app.handle().request_exit();
    backend.run_until_idle();
    EXPECT_FALSE(assembled.app.exit_code().has_value()) << "an exit request without a code is refused";

    assembled.app.handle().exit(0);
    backend.run_until_idle();
    EXPECT_EQ(assembled.app.finish(), 0);
}

TEST(RunApp, ClosingHidesWindowMainAndTheTraysQuitEndsTheProgramWithCodeZero) {
    shell::testing::TempConfigHome home;
    auto assembled = assemble_app(fake_options());
    auto& backend = static_cast<FakeBackend&>(*assembled.backend);
    auto& trays = static_cast<FakeTrayService&>(*assembled.trays);
    ASSERT_TRUE(assembled.app.start(handle_run_event).ok());
    auto* window = backend.window("main");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(trays.tray("main"), nullptr);

    // request_close reports true when the close was refused. The window must be hidden but not
    // closed, and the tray must remain, so the program keeps running.
    EXPECT_TRUE(window->request_close()) << "the close is refused";
    backend.run_until_idle();
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->closed);
    EXPECT_FALSE(assembled.app.exit_code().has_value()) << "the program stays in the tray";
    ASSERT_NE(trays.tray("main"), nullptr);

    // The tray's "quit" entry ends the run with 0. The store file in the temporary config home
    // then holds the empty object written on exit.
    trays.tray("main")->choose("quit");
    backend.run_until_idle();
    ASSERT_EQ(assembled.app.exit_code(), 0);
    EXPECT_EQ(assembled.app.finish(), 0);
    EXPECT_EQ(shell::testing::read_file(home.file("config.json")), "{}") << "the exit event wrote the store";
}

// How many requests for path (without its query) the server has seen.
std::size_t seen(const test_support::HttpsTestServer& server, const std::string& path) {
    std::size_t n = 0;
    // The target is cut at the first '?', or kept whole when find gives npos, and compared with
    // path. The bool result adds 0 or 1 to the count.
    for (const auto& r : server.requests()) n += r.target.substr(0, r.target.find('?')) == path;
    return n;
}

// The program as run_app runs it, on the fake engine, in a child process: once
// a check, a download and a stream of the setup page's probes are on the
// network, "Beenden" after quit_delay; the process then ends through run_app's
// end.
[[noreturn]] void run_until_quit(const test_support::HttpsTestServer& server, std::chrono::microseconds quit_delay) {
    // The factories store the fakes they create here so the helper thread's jobs can reach them.
    // The pointers are atomic because they are written on one thread and read in jobs queued from
    // another.
    std::atomic<shell::fake::FakeBackend*> backend{nullptr};
    std::atomic<shell::fake::FakeTrayService*> trays{nullptr};
    auto options = fake_options();
    options.keep_alive_after_exit = true;
    // An empty build_context makes run_app_with build the program's own context instead of the
    // test one.
    options.build_context = {};  // the program's own, with its permissions
    options.make_backend = [&] {
        auto made = std::make_unique<FakeBackend>();
        backend = made.get();
        return made;
    };
    options.make_tray_service = [&] {
        auto made = std::make_unique<FakeTrayService>();
        trays = made.get();
        return made;
    };
    // Runs with the application handle before the run loop starts. It registers update and probe
    // settings that trust the test server's CA and use 60-second timeouts, so no transfer times
    // out within a round, then starts the thread that drives the scenario.
    options.before_run = [&](const shell::ApplicationHandle& app) {
        update::UpdateEnvironment environment;
        environment.test_ca_file = server.ca_file();
        environment.check_timeout = std::chrono::seconds(60);
        environment.download_timeout = std::chrono::seconds(60);
        app.manage(std::move(environment));
        app.manage(core::ProbeOptions{std::chrono::seconds(60), server.ca_file()});
        // The detached thread holds references to locals of run_until_quit. These stay valid
        // because the function never returns: end_process ends the whole process while the thread
        // still runs.
        std::thread([app, &backend, &trays, &server, quit_delay] {
            // Queues job on the main thread, where the fakes are used. job is captured by value
            // because it runs after on_main has returned.
            auto on_main = [&](std::function<void(FakeBackend&, FakeTrayService&)> job) {
                app.run_on_main_thread([&backend, &trays, job] { job(*backend, *trays); });
            };
            // Invokes check_server on the main window and drops the answer; only the request it
            // causes on the server counts.
            auto probe = [&] {
                on_main([&server](FakeBackend& b, FakeTrayService&) {
                    (void)b.window("main")->invoke("check_server", shell::Json{{"url", server.url("/app/")}});
                });
            };
            // Earlier rounds' requests are in the server's log too.
            const auto checks = seen(server, "/app/api-proxy/desktop/update");
            const auto downloads = seen(server, "/pkg");
            // The setup step's check is on its way; the user opens the setup page.
            while (seen(server, "/app/api-proxy/desktop/update") == checks) usleep(2000);
            on_main([](FakeBackend&, FakeTrayService& t) { t.tray("main")->choose("change_server"); });
            // The update points at the server's slow /pkg route, so its download is still running
            // when quit comes.
            facilities::updater::FoundUpdate found;
            found.version = "1.9.0";
            found.current_version = "1.8.0";
            found.download_url = server.url("/pkg");
            found.signature = "c2ln";
            found.timeout = std::chrono::seconds(60);
            // Starts the download of the update described above.
            update::start_update_install(app, found, "Auf Version 1.9.0 aktualisieren");
            std::size_t probes = seen(server, "/app/api-proxy/health/version");
            // Probes every 3 ms until the download request has reached the server and at least 8
            // more version probes have arrived than before, so all three kinds of transfer are
            // live.
            while (seen(server, "/pkg") == downloads || seen(server, "/app/api-proxy/health/version") < probes + 8) {
                probe();
                usleep(3000);
            }
            // A random delay of 0 to 30 ms of further probing moves the quit to a different point
            // in the transfers each round.
            auto quit_at = std::chrono::steady_clock::now() + quit_delay;
            while (std::chrono::steady_clock::now() < quit_at) {
                probe();
                usleep(1000);
            }
            // Chooses "quit" from the tray while the check, the download and the probes are all
            // still under way.
            on_main([](FakeBackend&, FakeTrayService& t) { t.tray("main")->choose("quit"); });
            for (;;) {  // probes go on until the process ends
                probe();
                usleep(1000);
            }
        }).detach();
    };
    // The child's exit status is whatever end_process makes of run_app_with's result; the parent
    // checks it.
    end_process(run_app_with(std::move(options)));
}

// "Beenden" while tasks are on the network (TLS transfers going on in
// several threads) ends with 0 every time, and both files are whole.
TEST(RunAppEnd, BeendenWithACheckADownloadAndProbesInFlightEndsWithZeroAndWritesBothFiles) {
    shell::testing::TempConfigHome home;
    test_support::HttpsTestServer server(test_support::HttpsTestServer::Mode::tls);
    // The update check route never answers, so the check stays in flight until the program ends.
    server.route("/app/api-proxy/desktop/update", test_support::Route{.hang = true});
    server.route("/app/api-proxy/health/version", test_support::Route{.body = R"({"version":"2.4.1"})"});
    test_support::Route download;
    // 400 chunks of 16384 bytes make 6,553,600 bytes. With 10 ms between chunks, the download
    // takes at least 4 s, far longer than any round's quit delay.
    download.chunks.assign(400, std::string(16384, 'x'));
    download.chunks.front()[0] = 'M';
    download.chunks.front()[1] = 'Z';
    download.chunk_delay_ms = 10;
    server.route("/pkg", download);
    // This is the exact text each round starts from, and it is compared byte for byte after the
    // child ends.
    const std::string config = "{\n  \"server_url\": \"" + server.url("/app/") + "\"\n}";
    std::random_device device;
    const unsigned seed = device();
    // The random seed is printed in the trace, so a failing sequence of quit delays can be
    // replayed with the same seed.
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    const auto folder = home.root() / "app.vindora.desktop";
    std::filesystem::create_directories(folder);
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every round starts from the same config and with no window-state file, so the file found
        // afterwards is one that this round wrote.
        std::ofstream(folder / "config.json", std::ios::binary | std::ios::trunc) << config;
        std::filesystem::remove(folder / ".window-state.json");
        auto quit_delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random));
        // The child runs the program and never returns here; the parent polls the child's status.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) run_until_quit(server, quit_delay);
        int status = 0;
        // Polls every 10 ms with WNOHANG for up to 60 s. A child that is still running is killed
        // and reaped before the failure, so no stray process is left behind.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            usleep(10000);
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the program did not end";
        }
        // Death by a signal fails the round and reports the signal number; 0 is shown when the
        // status is neither an exit nor a signal.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(shell::testing::read_file(folder / "config.json"), config);
        const auto window_state = shell::testing::read_file(folder / ".window-state.json");
        // The window-state file must parse and hold a "main" record; a half-written file would
        // fail here.
        auto records = facilities::window_state::parse_window_state_file(window_state);
        ASSERT_TRUE(records && records->count("main")) << "not a whole window-state file: " << window_state;
    }
}

TEST(RunAppDeathTest, EndsWithCode101WhenTheContextCannotBeMadeOrTheBuildOrTheSetupFails) {
    // The threadsafe style re-runs the test binary for each EXPECT_EXIT instead of only forking,
    // which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::testing::TempConfigHome home;
    {
        auto options = fake_options();
        // base::fatal inside context creation must end the process with 101 and a message matching
        // this regular expression on stderr.
        options.build_context = []() -> shell::Context { base::fatal("boom"); };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101),
                    "the generated context failed during its creation");
    }
    {
        auto options = fake_options();
        // Half of the largest size_t is asked for as the stack size, so the thread that builds the
        // context cannot be created.
        options.context_stack_size = static_cast<std::size_t>(-1) / 2;  // no thread gets such a stack
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack: ");
    }
    {
        auto options = fake_options();
        // The fake fails its init step with this text, which must appear after the build-error
        // prefix.
        options.make_backend = [] {
            auto backend = std::make_unique<FakeBackend>();
            backend->fail_init = "cannot open display";
            return backend;
        };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101),
                    "error while building Vindora desktop application: cannot open display");
    }
    {
        auto options = fake_options();
        options.make_backend = [] {
            auto backend = std::make_unique<FakeBackend>();
            // Window creation fails during setup with this text.
            backend->fail_window = "no window";
            return backend;
        };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101), "Failed to setup app: no window");
    }
    {
        auto options = fake_options();
        // Tray creation fails during setup, and its text follows the same setup prefix.
        options.make_tray_service = [] {
            auto trays = std::make_unique<FakeTrayService>();
            trays->fail_create = "no tray host";
            return trays;
        };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101), "Failed to setup app: no tray host");
    }
    {
        auto options = fake_options();
        // A context without a default window icon is rejected by setup_app.
        options.build_context = [] {
            auto context = shell::testing::test_context();
            context.default_window_icon.reset();
            return context;
        };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101),
                    "setup_app: der Kontext muss ein Fenstersymbol haben");
    }
}

}  // namespace
}  // namespace vindora::lib
