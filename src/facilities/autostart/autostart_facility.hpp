#pragma once
// The autostart facility: the entry that starts the program when the user
// logs in, reached by the program through AutostartManager and by pages
// through the commands enable, disable and is_enabled.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/autostart.hpp"
#include "shell/facility.hpp"

namespace vindora::facilities::autostart {

inline constexpr std::string_view kAutostartFacilityName = "autostart";

// The managed object: the entry of this program, fixed when the facility
// starts. Errors are the system's texts.
class AutostartManager {
public:
    static constexpr std::string_view state_name = "vindora_shell::AutostartManager";

    explicit AutostartManager(platform::AutostartEntry entry) : entry_(std::move(entry)) {}

    base::Result<bool> is_enabled() const { return platform::autostart_is_enabled(entry_); }
    base::Result<void> enable() const { return platform::autostart_enable(entry_); }
    base::Result<void> disable() const { return platform::autostart_disable(entry_); }

    const platform::AutostartEntry& entry() const { return entry_; }

private:
    platform::AutostartEntry entry_;
};

class AutostartFacility final : public shell::Facility {
public:
    using ProgramPath = std::function<base::Result<std::string>()>;

    // The entry starts the running executable.
    AutostartFacility();
    // The entry starts what program_path answers (tests).
    explicit AutostartFacility(ProgramPath program_path);

    std::string_view name() const override;
    // Registers AutostartManager under the product name and the application
    // identifier; fails when the program's path cannot be determined.
    base::Result<void> initialize(const shell::ApplicationHandle& app) override;
    bool on_command(std::string_view command, shell::Invoke& call) override;

private:
    ProgramPath program_path_;
    const AutostartManager* manager_ = nullptr;  // registered for the whole run
};

}  // namespace vindora::facilities::autostart
