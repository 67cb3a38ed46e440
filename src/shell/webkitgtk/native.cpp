#include "shell/native.hpp"

#include "shell/webkitgtk/backend.hpp"

namespace vindora::shell {

// WebKitGTK keeps its data where the shell's data folder is: no identifier of its own.
std::unique_ptr<Backend> make_native_backend(std::string_view) { return std::make_unique<webkitgtk::GtkBackend>(); }

}  // namespace vindora::shell
