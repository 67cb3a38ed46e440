/*
 * Checks the package info from build_package_info: its name, the version 1.8.0 with empty
 * pre-release and build parts, empty authors and description, and the package name. It also checks
 * that unwrapping a failed version parse throws base::Panic.
 */
#include "config/package_info.hpp"

#include <gtest/gtest.h>

#include "base/build_info.hpp"
#include "base/fatal.hpp"
#include "base/semver/version.hpp"
#include "base/unwrap.hpp"

namespace vindora::config {
namespace {

TEST(PackageInfo, NameVersionAndEmptyTexts) {
    shell::PackageInfo info = build_package_info();
    EXPECT_EQ(info.name, "Vindora");
    EXPECT_EQ(info.version.major, 1u);
    EXPECT_EQ(info.version.minor, 8u);
    EXPECT_EQ(info.version.patch, 0u);
    EXPECT_EQ(info.version.pre_release, "");
    EXPECT_EQ(info.version.build, "");
    EXPECT_EQ(info.version.to_string(), base::kAppVersion) << "the build's version is the one source";
    EXPECT_EQ(info.authors, "");
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.package_name, "vindora-desktop");
}

TEST(SemanticVersion, AConstantThatDoesNotParseStopsTheProgram) {
    // The two-part text "1.8" fails to parse, so unwrap throws.
    EXPECT_THROW((void)base::unwrap(base::semver::Version::parse("1.8")), base::Panic);
}

}  // namespace
}  // namespace vindora::config
