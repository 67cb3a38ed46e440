#pragma once
// The package information of the program: name, version, authors,
// description and package name.

#include <string_view>

#include "base/result.hpp"
#include "shell/context.hpp"

namespace vindora::config {

inline constexpr std::string_view kPackageName = "vindora-desktop";


// Stops the program when the compiled-in version is not a semantic version.
shell::PackageInfo build_package_info();

}  // namespace vindora::config
