#pragma once
// The updater facility: the update check against the endpoint, package verification and the hand-over to the installer.
// Until it is built it only holds its place in the facility order.

#include <string_view>

#include "shell/facility.hpp"

namespace vindora::facilities::updater {

inline constexpr std::string_view kUpdaterFacilityName = "updater";

class UpdaterFacility final : public shell::Facility {
public:
    std::string_view name() const override;
};

}  // namespace vindora::facilities::updater
