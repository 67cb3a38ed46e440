/*
 * Claims the single running instance under the configured identifier during initialize. A copy
 * whose claim comes back forwarded runs the application's clean-up and ends through end_process_.
 * The owner keeps the platform instance and releases it on the Exit run event. Later starts reach
 * the owner through on_second_start, which brings the callback onto the main thread.
 */
#include "facilities/single_instance/single_instance_facility.hpp"

#include <cstdio>
#include <cstdlib>

namespace vindora::facilities::single_instance {

namespace {

[[noreturn]] void end_now(int code) {
    std::fflush(nullptr);
    // _Exit skips atexit handlers and static destructors, so open output streams are flushed by
    // hand first.
    std::_Exit(code);
}

}  // namespace

SingleInstanceFacility::SingleInstanceFacility(SecondInstanceCallback callback)
    : SingleInstanceFacility(std::move(callback), end_now) {}

SingleInstanceFacility::SingleInstanceFacility(SecondInstanceCallback callback, EndProcess end_process)
    : callback_(std::move(callback)), end_process_(std::move(end_process)) {}

std::string_view SingleInstanceFacility::name() const { return kSingleInstanceFacilityName; }

base::Result<void> SingleInstanceFacility::initialize(const shell::ApplicationHandle& app) {
    auto callback = callback_;
    // Captures copies of the handle and the callback, never this, so the handler works on its own
    // after initialize returns.
    auto on_second_start = [app, callback](platform::SecondStart start) {
        if (!callback) return;
        auto deliver = [app, callback, start = std::move(start)]() mutable {
            callback(app, std::move(start.args), std::move(start.cwd));
        };
        // Windows dispatches the message on the main thread already.
        if (app.is_main_thread()) {
            deliver();
        } else {
            app.run_on_main_thread(std::move(deliver));
        }
    };
    instance_ = platform::claim_single_instance(app.context().config.identifier, app.args(), on_second_start);
    // The code after end_process_ runs only when a test's end_process returns, and then initialize
    // succeeds as usual.
    if (instance_->role() == platform::InstanceRole::forwarded) {
        // Nothing else has started yet, so there is nothing to save.
        app.cleanup_before_exit();
        end_process_(0);
    }
    return base::success();
}

void SingleInstanceFacility::on_event(const shell::ApplicationHandle& app, const shell::RunEvent& event) {
    (void)app;
    if (instance_ && std::holds_alternative<shell::run_event::Exit>(event)) instance_->release();
}

platform::InstanceRole SingleInstanceFacility::role() const {
    // Before initialize there is no claim, so the role is reported as owner.
    return instance_ ? instance_->role() : platform::InstanceRole::owner;
}

}  // namespace vindora::facilities::single_instance
