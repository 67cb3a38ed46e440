// The facility on the fake engine: the owner's callback on the main thread, a
// second copy that ends before any later facility starts, and the owner
// letting go at the exit.
#include "facilities/single_instance/single_instance_facility.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"

namespace vindora::facilities::single_instance {
namespace {

using platform::InstanceRole;

// A facility after the single instance, telling when it starts.
class Later final : public shell::Facility {
public:
    explicit Later(std::function<void()> on_start) : on_start_(std::move(on_start)) {}
    std::string_view name() const override { return "later"; }
    base::Result<void> initialize(const shell::ApplicationHandle&) override {
        on_start_();
        return base::success();
    }

private:
    std::function<void()> on_start_;
};

struct Heard {
    std::vector<std::string> args;
    std::string cwd;
    bool on_main_thread = false;
};

struct Copy {
    explicit Copy(std::vector<std::string> args) {
        auto facility = std::make_unique<SingleInstanceFacility>(
            [this](const shell::ApplicationHandle& handle, std::vector<std::string> got_args, std::string cwd) {
                heard.push_back({std::move(got_args), std::move(cwd), handle.is_main_thread()});
            },
            [this](int code) { ended_with = code; });
        instance = facility.get();
        shell::Builder builder;
        builder.facility(std::move(facility));
        builder.facility(std::make_unique<Later>([this] {
            later_started = true;
            ended_before_later = ended_with.has_value();
        }));
        builder.args(std::move(args));
        auto built = builder.build(shell::testing::test_context(), backend, trays);
        if (built) app.emplace(std::move(built).value());
    }

    shell::fake::FakeBackend backend;
    shell::fake::FakeTrayService trays;
    std::optional<shell::Application> app;
    SingleInstanceFacility* instance = nullptr;
    std::vector<Heard> heard;
    std::optional<int> ended_with;
    bool later_started = false;
    bool ended_before_later = false;
};

TEST(SingleInstanceFacility, ASecondCopyEndsWithCodeZeroBeforeLaterFacilitiesAndTheOwnerHearsItOnTheMainThread) {
    shell::testing::TempConfigHome home;
    Copy owner({"/usr/bin/vindora-desktop"});
    ASSERT_TRUE(owner.app.has_value());
    EXPECT_EQ(owner.instance->role(), InstanceRole::owner);
    EXPECT_TRUE(owner.later_started);
    EXPECT_FALSE(owner.ended_with);

    {
        Copy second({"vindora-desktop", "--flag", "x|y"});
        EXPECT_EQ(second.instance->role(), InstanceRole::forwarded);
        EXPECT_EQ(second.ended_with, 0);
        // The test's end returns and the build goes on: what counts is that
        // the end came first.
        EXPECT_TRUE(second.ended_before_later);
    }

    ASSERT_TRUE(owner.backend.run_until([&] { return !owner.heard.empty(); }));
    ASSERT_EQ(owner.heard.size(), 1u);
    EXPECT_EQ(owner.heard[0].args, (std::vector<std::string>{"vindora-desktop", "--flag", "x", "y"}));
    EXPECT_FALSE(owner.heard[0].cwd.empty());
    EXPECT_TRUE(owner.heard[0].on_main_thread);

    // At the exit the owner lets go; the next copy owns the instance.
    owner.app->handle().exit(0);
    owner.backend.run_until_idle();
    EXPECT_EQ(owner.app->finish(), 0);
    Copy next({"vindora-desktop"});
    EXPECT_EQ(next.instance->role(), InstanceRole::owner);
    EXPECT_FALSE(next.ended_with);
}

}  // namespace
}  // namespace vindora::facilities::single_instance
