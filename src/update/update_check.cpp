#include "update/update_check.hpp"

namespace vindora::update {

void start_update_check(const shell::ApplicationHandle& app, std::string address, bool install_when_found) {
    // The check task comes with the update flow; until then a check starts nothing.
    (void)app;
    (void)address;
    (void)install_when_found;
}

}  // namespace vindora::update
