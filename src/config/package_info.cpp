/*
 * Fills the package information from the product name, the build's app version parsed as a
 * semantic version, and the package name; authors and description stay empty.
 */
#include "config/package_info.hpp"

#include "base/build_info.hpp"
#include "base/semver/version.hpp"
#include "config/configuration.hpp"
#include "base/unwrap.hpp"

namespace vindora::config {

shell::PackageInfo build_package_info() {
    shell::PackageInfo info;
    info.name = std::string(kProductName);
    info.version = base::unwrap(base::semver::Version::parse(base::kAppVersion));
    info.authors = "";
    info.description = "";
    info.package_name = std::string(kPackageName);
    return info;
}

}  // namespace vindora::config
