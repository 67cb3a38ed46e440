/*
 * Builds the Windows backend with the default data folder for the given identifier.
 */
#include "shell/native.hpp"

#include "shell/webview2/backend.hpp"

namespace vindora::shell {

std::unique_ptr<Backend> make_native_backend(std::string_view identifier) {
    return std::make_unique<webview2::WebView2Backend>(webview2::default_user_data_folder(std::string(identifier)));
}

}  // namespace vindora::shell
