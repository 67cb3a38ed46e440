/*
 * Returns the environment the app registered as state, or else one shared default instance.
 */
#include "update/update_environment.hpp"

namespace vindora::update {

const UpdateEnvironment& update_environment(const shell::ApplicationHandle& app) {
    // A function-local static is built once, so the returned reference stays valid for the whole
    // run.
    static const UpdateEnvironment defaults;
    const auto* registered = app.try_state<UpdateEnvironment>();
    return registered != nullptr ? *registered : defaults;
}

}  // namespace vindora::update
