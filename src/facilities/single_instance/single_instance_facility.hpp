#pragma once
// The single-instance facility: one running copy. Started first of all
// facilities, a second start hands its arguments and working folder to the
// running copy and ends with exit code 0 before any other facility, window or
// tray icon exists; the running copy's callback runs on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.hpp"
#include "shell/facility.hpp"

namespace vindora::facilities::single_instance {

inline constexpr std::string_view kSingleInstanceFacilityName = "single-instance";

// The running copy's answer to a second start: its arguments, then its
// working folder.
using SecondInstanceCallback =
    std::function<void(const shell::ApplicationHandle& app, std::vector<std::string> args, std::string cwd)>;

class SingleInstanceFacility final : public shell::Facility {
public:
    // Ends the process with the code, without the program's exit sequence.
    using EndProcess = std::function<void(int code)>;

    explicit SingleInstanceFacility(SecondInstanceCallback callback);
    // end_process stands in for the end of the process (tests).
    SingleInstanceFacility(SecondInstanceCallback callback, EndProcess end_process);

    std::string_view name() const override;
    // Claims the instance under the application identifier; a second start
    // runs the clean-up before exit and ends here.
    base::Result<void> initialize(const shell::ApplicationHandle& app) override;
    // The owner lets go of the instance at the exit.
    void on_event(const shell::ApplicationHandle& app, const shell::RunEvent& event) override;

    // What the claim made of this copy; owner before initialize.
    platform::InstanceRole role() const;

private:
    SecondInstanceCallback callback_;
    EndProcess end_process_;
    std::unique_ptr<platform::SingleInstance> instance_;
};

}  // namespace vindora::facilities::single_instance
