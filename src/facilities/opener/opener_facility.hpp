#pragma once
// The opener facility: opening addresses in the default browser, for the
// program (open_in_browser) and for pages (the command open_url, within the
// scope their permission gives).

#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/opener.hpp"
#include "shell/facility.hpp"

namespace vindora::facilities::opener {

inline constexpr std::string_view kOpenerFacilityName = "opener";

class OpenerFacility final : public shell::Facility {
public:
    // With the system's opener.
    OpenerFacility();
    // With another opener (tests record what would open).
    explicit OpenerFacility(std::shared_ptr<platform::Opener> opener);

    std::string_view name() const override;
    base::Result<void> initialize(const shell::ApplicationHandle& app) override;
    // open_url: {"url": text}; opens the address when the call's scopes allow it.
    bool on_command(std::string_view command, shell::Invoke& call) override;

private:
    std::shared_ptr<platform::Opener> opener_;
};

// Hands url to the system's default action (no program named) and returns at
// once. No scope applies: this is the program's own call. Stops the program
// when the facility was never registered.
base::Result<void> open_in_browser(const shell::ApplicationHandle& app, const std::string& url);

// The refusal of open_url for an address outside its scope.
std::string not_in_scope_error(std::string_view url);

}  // namespace vindora::facilities::opener
