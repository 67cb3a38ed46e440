#include "config/package_info.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/fatal.hpp"
#include "config/unwrap.hpp"

namespace vindora::config {
namespace {

TEST(PackageInfo, NameVersionAndEmptyTexts) {
    shell::PackageInfo info = build_package_info();
    EXPECT_EQ(info.name, "Vindora");
    EXPECT_EQ(info.version.major, 1u);
    EXPECT_EQ(info.version.minor, 8u);
    EXPECT_EQ(info.version.patch, 0u);
    EXPECT_EQ(info.version.pre, "");
    EXPECT_EQ(info.version.build, "");
    EXPECT_EQ(info.authors, "");
    EXPECT_EQ(info.description, "");
    EXPECT_EQ(info.crate_name, "vindora-desktop");
}

TEST(SemanticVersion, ParsesValidVersions) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    for (auto c : {Case{"0.0.0", 0, 0, 0, "", ""},
                   Case{"1.8.0", 1, 8, 0, "", ""},
                   Case{"10.20.30", 10, 20, 30, "", ""},
                   Case{"1.8.0-beta.2", 1, 8, 0, "beta.2", ""},
                   Case{"1.8.0-0.3.7", 1, 8, 0, "0.3.7", ""},
                   Case{"1.8.0-x-y-z.--", 1, 8, 0, "x-y-z.--", ""},
                   Case{"1.8.0+af78157", 1, 8, 0, "", "af78157"},
                   Case{"1.8.0-rc.1+build.001", 1, 8, 0, "rc.1", "build.001"},
                   Case{"1.0.0-alpha+001-x", 1, 0, 0, "alpha", "001-x"},
                   Case{"18446744073709551615.0.1", 18446744073709551615ull, 0, 1, "", ""}}) {
        auto v = parse_semantic_version(c.text);
        ASSERT_TRUE(v.ok()) << c.text;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

TEST(SemanticVersion, RefusesInvalidVersions) {
    for (const char* bad : {"", "1", "1.8", "1.8.0.1", "01.8.0", "1.08.0", "1.8.00", "v1.8.0", " 1.8.0",
                            "1.8.0 ", "1.8.0-", "1.8.0+", "1.8.0-beta..1", "1.8.0-01", "1.8.0-beta_1",
                            "1.8.0+a+b", "1..0", "-1.8.0", "1.8.-0", "18446744073709551616.0.0", "1.8.x"}) {
        EXPECT_FALSE(parse_semantic_version(bad).ok()) << bad;
    }
}

TEST(SemanticVersion, AConstantThatDoesNotParseStopsTheProgram) {
    EXPECT_THROW((void)unwrap(parse_semantic_version("1.8")), base::Panic);
}

}  // namespace
}  // namespace vindora::config
