#pragma once
// An application on the fake backend with the facility a test gives it (or
// none), started, and ended the way the tray's quit entry ends it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/fake/fake_tray.hpp"
#include "test_context.hpp"

namespace vindora::shell::testing {

struct RunningApp {
    fake::FakeBackend backend;
    fake::FakeTrayService trays;
    std::optional<Application> app;

    ::testing::AssertionResult start(std::unique_ptr<Facility> facility = nullptr) {
        Builder builder;
        if (facility) builder.facility(std::move(facility));
        auto built = builder.build(test_context(), backend, trays);
        if (!built) return ::testing::AssertionFailure() << built.message();
        app.emplace(std::move(built).value());
        if (auto started = app->start({}); !started) return ::testing::AssertionFailure() << started.message();
        return ::testing::AssertionSuccess();
    }

    // exit(0) through the event loop, then the exit event: answers the code.
    int quit() {
        app->handle().exit(0);
        backend.run_until_idle();
        EXPECT_EQ(app->exit_code(), 0);
        return app->finish();
    }

    ApplicationHandle handle() const { return app->handle(); }
};

}  // namespace vindora::shell::testing
