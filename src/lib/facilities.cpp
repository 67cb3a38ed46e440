#include "lib/facilities.hpp"

#include <string>

#include "shell/settings_store.hpp"

namespace vindora::lib {
namespace {

// Holds a facility's place in the order until the facility itself is built.
class ReservedFacility final : public shell::Facility {
public:
    explicit ReservedFacility(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }

private:
    std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<shell::Facility>> make_facilities() {
    std::vector<std::unique_ptr<shell::Facility>> facilities;
    facilities.push_back(std::make_unique<ReservedFacility>("single-instance"));
    facilities.push_back(std::make_unique<shell::SettingsStoreFacility>());
    for (const char* name : {"notification", "window-state", "autostart", "opener", "updater"}) {
        facilities.push_back(std::make_unique<ReservedFacility>(name));
    }
    return facilities;
}

}  // namespace vindora::lib
