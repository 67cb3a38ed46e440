#include "lib/run_app.hpp"

#include <gtest/gtest.h>

#include "base/fatal.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"

namespace vindora::lib {
namespace {

using shell::fake::FakeBackend;
using shell::fake::FakeTrayService;

StartOptions fake_options() {
    StartOptions options;
    options.keep_alive_after_exit = false;
    options.build_context = [] { return shell::testing::test_context(); };
    options.make_backend = [] { return std::make_unique<FakeBackend>(); };
    options.make_tray_service = [] { return std::make_unique<FakeTrayService>(); };
    return options;
}

TEST(Facilities, AreRegisteredInTheFixedOrder) {
    std::vector<std::string> names;
    auto builder = make_builder();
    for (const auto& facility : builder.facilities()) names.emplace_back(facility->name());
    EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "store", "notification", "window-state",
                                               "autostart", "opener", "updater"}));
}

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

    auto info = window->invoke("get_client_info");
    backend.run_until_idle();
    ASSERT_TRUE(info->answered);
    EXPECT_EQ(info->value, "Vindora-App 1.8.0 · Stand af78157");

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

    EXPECT_TRUE(window->request_close()) << "the close is refused";
    backend.run_until_idle();
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->closed);
    EXPECT_FALSE(assembled.app.exit_code().has_value()) << "the program stays in the tray";
    ASSERT_NE(trays.tray("main"), nullptr);

    trays.tray("main")->choose("quit");
    backend.run_until_idle();
    ASSERT_EQ(assembled.app.exit_code(), 0);
    EXPECT_EQ(assembled.app.finish(), 0);
    EXPECT_EQ(shell::testing::read_file(home.file("config.json")), "{}") << "the exit event wrote the store";
}

TEST(RunAppDeathTest, EndsWithCode101WhenTheContextCannotBeMadeOrTheBuildOrTheSetupFails) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    shell::testing::TempConfigHome home;
    {
        auto options = fake_options();
        options.build_context = []() -> shell::Context { base::fatal("boom"); };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101),
                    "the generated context failed during its creation");
    }
    {
        auto options = fake_options();
        options.context_stack_size = static_cast<std::size_t>(-1) / 2;  // no thread gets such a stack
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack: ");
    }
    {
        auto options = fake_options();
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
            backend->fail_window = "no window";
            return backend;
        };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101), "Failed to setup app: no window");
    }
    {
        auto options = fake_options();
        options.make_tray_service = [] {
            auto trays = std::make_unique<FakeTrayService>();
            trays->fail_create = "no tray host";
            return trays;
        };
        EXPECT_EXIT(run_app_with(options), ::testing::ExitedWithCode(101), "Failed to setup app: no tray host");
    }
    {
        auto options = fake_options();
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
