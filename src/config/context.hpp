#pragma once
// Builds the application context that the shell starts from.

#include "config/embedded.hpp"
#include "shell/context.hpp"

namespace vindora::config {

// Assembles the context from the compiled-in constants and the asset table:
// configuration, asset provider, default window icon, package information,
// command authority, page scripts. Reads no file.
shell::Context build_generated_context(AssetTable assets);

// The body of the context worker thread.
shell::Context context_thread_main(AssetTable assets);

}  // namespace vindora::config
