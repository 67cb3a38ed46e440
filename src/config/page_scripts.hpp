#pragma once
// The page scripts of the global page API (window.__VINDORA__), in the order
// in which every web view runs them at document start: core page API,
// autostart, notification, opener, store, updater, window state.
//
// Only the core script holds the placeholder __VINDORA_BRIDGE_KEY__, and only
// the opener's __VINDORA_ASSET_ORIGIN__; the shell puts the run's bridge key
// and the embedded-asset origin in their places before it injects the scripts.

#include <cstddef>
#include <string>
#include <vector>

namespace vindora::config {

inline constexpr std::size_t kPageScriptCount = 7;

std::vector<std::string> page_scripts();

}  // namespace vindora::config
