// The facility with the Linux entry, in a configuration folder of the test's own.
#include "facilities/autostart/autostart_facility.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"

namespace vindora::facilities::autostart {
namespace {

using shell::Json;
using shell::testing::read_file;
using shell::testing::TempConfigHome;

// The facility writes the package name into the entry. The tests rely on this authority to let the
// page's commands reach the facility.
shell::Context vindora_context() {
    auto context = shell::testing::test_context();
    context.package_info.name = "Vindora";
    context.authority = std::make_shared<shell::testing::GrantingAuthority>();
    return context;
}

class AutostartFacilityTest : public ::testing::Test {
protected:
    ::testing::AssertionResult start(std::unique_ptr<AutostartFacility> facility) {
        shell::Builder builder;
        builder.facility(std::move(facility));
        auto built = builder.build(vindora_context(), backend, trays);
        if (!built) return ::testing::AssertionFailure() << built.message();
        app.emplace(std::move(built).value());
        if (auto started = app->start({}); !started) return ::testing::AssertionFailure() << started.message();
        auto window = app->handle().build_window({.label = "main", .page = "setup.html"});
        if (!window) return ::testing::AssertionFailure() << window.message();
        // The fake backend owns the window; page only points at it.
        page = backend.window("main");
        return ::testing::AssertionSuccess();
    }

    // The entry lives in the temporary config home's autostart folder, named after the identifier
    // with .desktop appended. The tests read and edit this file directly.
    std::filesystem::path entry() const { return home.root() / "autostart" / "app.vindora.test.desktop"; }

    // The facility's command as a page calls it: its value, or "error: " and the text.
    std::string call(const std::string& command) {
        // run_until_idle lets the facility finish. A call still unanswered afterwards comes back
        // as text, so EXPECT_EQ shows it instead of crashing on the answer.
        auto answer = page->invoke("plugin:autostart|" + command);
        backend.run_until_idle();
        if (!answer->answered) return "<no answer>";
        // Values come back as JSON text, such as false, true or null.
        return answer->ok ? answer->value.dump() : "error: " + answer->value.get<std::string>();
    }

    // Members are destroyed in reverse order, so app goes before the trays, the backend and the
    // temporary home it was built with.
    TempConfigHome home;
    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
    shell::fake::FakeWindow* page = nullptr;
};

TEST_F(AutostartFacilityTest, RegistersTheManagerForTheRunningProgram) {
    ASSERT_TRUE(start(std::make_unique<AutostartFacility>()));
    const auto& manager = app->handle().state<AutostartManager>();
    EXPECT_EQ(manager.entry().name, "Vindora");
    EXPECT_EQ(manager.entry().identifier, "app.vindora.test");
    // Without a path source, the test expects the facility to use the running program's own path,
    // which /proc/self/exe resolves to.
    EXPECT_EQ(manager.entry().program, std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST_F(AutostartFacilityTest, TheProgramDoesNotStartWithoutItsPath) {
    auto facility = std::make_unique<AutostartFacility>(
        []() -> base::Result<std::string> { return base::make_error("No such file or directory (os error 2)"); });
    auto started = start(std::move(facility));
    ASSERT_FALSE(started);
    EXPECT_STREQ(started.message(), "the autostart entry needs the program's path: No such file or directory (os error 2)");
}

TEST_F(AutostartFacilityTest, EnableSwitchOffEnableDisableThroughThePageCommands) {
    ASSERT_TRUE(start(std::make_unique<AutostartFacility>(
        []() -> base::Result<std::string> { return std::string("/opt/Vindora App/vindora-desktop"); })));
    const auto& manager = app->handle().state<AutostartManager>();

    EXPECT_EQ(call("is_enabled"), "false");
    EXPECT_EQ(call("enable"), "null");
    EXPECT_EQ(call("is_enabled"), "true");
    // The manager's own answer agrees with the page command.
    EXPECT_EQ(manager.is_enabled().value(), true);

    // What a desktop's own settings write when the user switches it off.
    {
        // Appending keeps the facility's lines, as a desktop settings tool would.
        std::ofstream out(entry(), std::ios::app);
        out << "Hidden=true\n";
    }
    // An entry that is present but hidden counts as disabled.
    EXPECT_EQ(call("is_enabled"), "false");

    // Enabling again clears the switch-off.
    EXPECT_EQ(call("enable"), "null");
    EXPECT_EQ(call("is_enabled"), "true");
    // Enabling rewrites the entry, so no Hidden line survives.
    EXPECT_EQ(read_file(entry()).find("Hidden"), std::string::npos);

    EXPECT_EQ(call("disable"), "null");
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_EQ(call("is_enabled"), "false");
    // With the entry gone, a second disable fails, naming the path and the OS error.
    EXPECT_EQ(call("disable"), "error: cannot remove the autostart entry " + entry().string() +
                                   ": No such file or directory (os error 2)");
    EXPECT_FALSE(manager.disable().ok());

    // reveal is not a command this facility registers.
    EXPECT_EQ(call("reveal"), "error: Command plugin:autostart|reveal is not available in this program");
}

}  // namespace
}  // namespace vindora::facilities::autostart
