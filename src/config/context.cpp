/*
 * Builds the shell context in one pass from compiled-in data and the given asset table. Several
 * steps stop the program on broken compiled-in data instead of returning an error, so the function
 * has no failure result.
 */
#include "config/context.hpp"

#include <memory>

#include "config/assets.hpp"
#include "config/command_permissions.hpp"
#include "config/configuration.hpp"
#include "config/package_info.hpp"
#include "config/page_scripts.hpp"
#include "config/window_icon.hpp"

namespace vindora::config {

shell::Context build_generated_context(AssetTable assets) {
    shell::Context context;
    context.config = build_configuration();
    context.package_info = build_package_info();
    // Only the table of spans is copied; the pages it points to are program constants.
    context.assets = std::make_unique<EmbeddedAssets>(assets);
    context.default_window_icon = default_window_icon();
    context.authority = command_authority();
    context.page_scripts = page_scripts();
    return context;
}

shell::Context context_thread_main(AssetTable assets) { return build_generated_context(assets); }

}  // namespace vindora::config
