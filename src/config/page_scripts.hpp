#pragma once
// The page scripts of the global page API (window.__VINDORA__), in the order
// in which every web view runs them at document start: core page API,
// autostart, notification, opener, store, updater, window state.
//
// They run in the page's own world and hold no bridge key: every call goes
// through the core script's command call to the engine's transport. Only the
// opener's script holds the placeholder __VINDORA_ASSET_ORIGIN__, which the
// shell replaces with the embedded-asset origin before it injects the scripts.

#include <cstddef>
#include <string>
#include <vector>

namespace vindora::config {

inline constexpr std::size_t kPageScriptCount = 7;

std::vector<std::string> page_scripts();

}  // namespace vindora::config
