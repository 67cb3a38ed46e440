/*
 * Connects the autostart facility to the shell. initialize builds one AutostartManager from the
 * package name, the configured identifier and the program path, registers it with the application
 * and keeps a pointer to it. on_command then answers is_enabled, enable and disable through that
 * pointer, resolving with the result or rejecting with the error message.
 */
#include "facilities/autostart/autostart_facility.hpp"

#include "base/text.hpp"
#include "platform/executable_path.hpp"

namespace vindora::facilities::autostart {

AutostartFacility::AutostartFacility() : AutostartFacility(platform::executable_path) {}

AutostartFacility::AutostartFacility(ProgramPath program_path) : program_path_(std::move(program_path)) {}

std::string_view AutostartFacility::name() const { return kAutostartFacilityName; }

base::Result<void> AutostartFacility::initialize(const shell::ApplicationHandle& app) {
    auto program = program_path_();
    if (!program) {
        return base::make_error(base::format("the autostart entry needs the program's path: {}", program.message()));
    }
    app.manage(AutostartManager(platform::AutostartEntry{
        app.context().package_info.name,
        app.context().config.identifier,
        std::move(program).value(),
    }));
    // Points at the object the application holds as state, not at the temporary given to manage.
    manager_ = &app.state<AutostartManager>();
    return base::success();
}

bool AutostartFacility::on_command(std::string_view command, shell::Invoke& call) {
    // Until initialize has succeeded, no command is claimed and the call falls through as
    // unhandled.
    if (manager_ == nullptr) return false;
    if (command == "is_enabled") {
        auto enabled = manager_->is_enabled();
        if (enabled) {
            call.responder.resolve(*enabled);
        } else {
            call.responder.reject(enabled.message());
        }
        return true;
    }
    if (command == "enable" || command == "disable") {
        auto done = command == "enable" ? manager_->enable() : manager_->disable();
        if (done) {
            call.responder.resolve(nullptr);
        } else {
            call.responder.reject(done.message());
        }
        return true;
    }
    return false;
}

}  // namespace vindora::facilities::autostart
