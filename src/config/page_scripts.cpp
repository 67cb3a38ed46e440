/*
 * Copies the seven compiled-in page-script texts into owned strings.
 */
#include "config/page_scripts.hpp"

#include <string_view>

namespace vindora::config {

namespace detail {
std::string_view page_script_core();
std::string_view page_script_autostart();
std::string_view page_script_notification();
std::string_view page_script_opener();
std::string_view page_script_store();
std::string_view page_script_updater();
std::string_view page_script_window_state();
}  // namespace detail

// The entries must keep the order the header lists and must number exactly kPageScriptCount, since
// the web views run the scripts in this order.
std::vector<std::string> page_scripts() {
    return {
        std::string(detail::page_script_core()),         std::string(detail::page_script_autostart()),
        std::string(detail::page_script_notification()), std::string(detail::page_script_opener()),
        std::string(detail::page_script_store()),        std::string(detail::page_script_updater()),
        std::string(detail::page_script_window_state()),
    };
}

}  // namespace vindora::config
