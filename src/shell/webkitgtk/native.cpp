#include "shell/native.hpp"

#include "shell/webkitgtk/backend.hpp"

namespace vindora::shell {

std::unique_ptr<Backend> make_native_backend() { return std::make_unique<webkitgtk::GtkBackend>(); }

}  // namespace vindora::shell
