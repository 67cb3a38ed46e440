/*
 * Reacts to a second launch only by showing the main window; the launch's arguments and working
 * folder are ignored.
 */
#include "core/second_instance.hpp"

#include "core/main_window.hpp"

namespace vindora::core {

void handle_second_instance(const shell::ApplicationHandle& app, std::vector<std::string> args, std::string cwd) {
    (void)args;
    (void)cwd;
    show_main_window(app);
}

}  // namespace vindora::core
