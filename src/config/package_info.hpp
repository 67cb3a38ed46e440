#pragma once
// The package information of the program: name, version, authors,
// description and package name.

#include <string_view>

#include "base/result.hpp"
#include "shell/context.hpp"

namespace vindora::config {

inline constexpr std::string_view kPackageName = "vindora-desktop";

// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numbers without
// leading zeros, dot-separated identifiers of ASCII letters, digits and
// hyphens, numeric pre-release identifiers without leading zeros.
base::Result<shell::SemanticVersionInfo> parse_semantic_version(std::string_view text);

// Stops the program when the compiled-in version is not a semantic version.
shell::PackageInfo build_package_info();

}  // namespace vindora::config
