#pragma once
// The program's setup step on the fake engine and tray, with the facilities it
// works with (settings store, autostart entry, opener) in a configuration
// folder of the test's own, and closing handled as the program handles it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/main_window.hpp"
#include "core/setup_step.hpp"
#include "facilities/autostart/autostart_facility.hpp"
#include "facilities/opener/opener_facility.hpp"
#include "facilities/store/settings_store.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"
#include "support/recording_opener.hpp"

namespace vindora::core::testing {

// Lets every page call through and takes every run-time capability, noting
// how many pages window main had loaded when it came.
class RecordingAuthority final : public shell::Authority {
public:
    struct Added {
        std::string identifier;
        std::vector<std::string> remote_urls;
        std::size_t navigations_before = 0;
    };
    std::function<std::size_t()> navigations;
    std::vector<Added> added;

    base::Result<shell::Grant> check(const shell::CallOrigin&, std::string_view) const override {
        return shell::Grant{};
    }
    base::Result<void> add_runtime_capability(const shell::Capability& capability) override {
        added.push_back({capability.identifier, capability.remote_urls, navigations ? navigations() : 0});
        return base::success();
    }
};

struct FakeProgram {
    struct Parts {
        bool autostart = true;  // the autostart facility, which registers AutostartManager
        bool opener = true;
    };

    // Builds and starts the application; the setup step runs in start().
    ::testing::AssertionResult start(Parts parts) {
        shell::Builder builder;
        builder.facility(std::make_unique<facilities::store::SettingsStoreFacility>());
        if (parts.autostart) {
            builder.facility(std::make_unique<facilities::autostart::AutostartFacility>(
                []() -> base::Result<std::string> { return std::string(kProgram); }));
        }
        if (parts.opener) builder.facility(std::make_unique<facilities::opener::OpenerFacility>(opener));
        builder.setup(setup_app);
        builder.on_window_event(hide_on_close_request);
        auto context = shell::testing::test_context();
        authority->navigations = [this] {
            auto* window = backend.window("main");
            return window ? window->navigations.size() : 0;
        };
        context.authority = authority;
        if (edit_context) edit_context(context);
        auto built = builder.build(std::move(context), backend, trays);
        if (!built) return ::testing::AssertionFailure() << built.message();
        app.emplace(std::move(built).value());
        if (before_setup) before_setup(app->handle());
        if (auto started = app->start({}); !started) return ::testing::AssertionFailure() << started.message();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult start() { return start(Parts{}); }

    // What is stored before the start.
    void store_address(const std::string& address) {
        home.write("config.json", shell::Json{{"server_url", address}}.dump());
    }

    shell::ApplicationHandle handle() const { return app->handle(); }
    shell::fake::FakeWindow* window() const { return backend.window("main"); }
    shell::fake::FakeTray* tray() const { return trays.tray("main"); }

    // The autostart entry of the test context's application.
    std::filesystem::path autostart_entry() const { return home.root() / "autostart" / "app.vindora.test.desktop"; }

    static constexpr const char* kProgram = "/opt/vindora/vindora-desktop";
    shell::testing::TempConfigHome home;
    std::shared_ptr<test::RecordingOpener> opener = std::make_shared<test::RecordingOpener>();
    std::shared_ptr<RecordingAuthority> authority = std::make_shared<RecordingAuthority>();
    std::function<void(shell::Context&)> edit_context;
    // Runs after the build, before the setup step: state the setup step's work reads.
    std::function<void(const shell::ApplicationHandle&)> before_setup;
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;  // after the engine and the tray service: goes first
};

}  // namespace vindora::core::testing
