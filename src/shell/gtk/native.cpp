/*
 * Builds the GTK backend as the native backend.
 */
#include "shell/native.hpp"

#include "shell/gtk/backend.hpp"

namespace vindora::shell {

std::unique_ptr<Backend> make_native_backend() { return std::make_unique<gtk::GtkBackend>(); }

}  // namespace vindora::shell
