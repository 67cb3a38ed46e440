#include "lib/facilities.hpp"

#include <string>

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
    for (const char* name :
         {"single-instance", "store", "notification", "window-state", "autostart", "opener", "updater"}) {
        facilities.push_back(std::make_unique<ReservedFacility>(name));
    }
    return facilities;
}

}  // namespace vindora::lib
