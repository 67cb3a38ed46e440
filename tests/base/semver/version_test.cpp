#include "base/semver/version.hpp"

#include <gtest/gtest.h>

namespace vindora::base::semver {
namespace {

TEST(SemverParse, AcceptsTheGrammarAndPrintsTheCanonicalForm) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    } cases[] = {
        {"1.8.0", 1, 8, 0, "", ""},
        {"0.0.0", 0, 0, 0, "", ""},
        {"1.10.0", 1, 10, 0, "", ""},
        {"1.8.0-beta.gaf78157", 1, 8, 0, "beta.gaf78157", ""},
        {"1.8.0-beta.gaf78157.2", 1, 8, 0, "beta.gaf78157.2", ""},
        {"1.8.0+build.7", 1, 8, 0, "", "build.7"},
        {"1.0.0-alpha-1.0+001.sha-5114f85", 1, 0, 0, "alpha-1.0", "001.sha-5114f85"},
        {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
        {"1.0.0--", 1, 0, 0, "-", ""},
        {"1.0.0-0a", 1, 0, 0, "0a", ""},  // alphanumeric: a leading zero is fine
        {"18446744073709551615.0.1", 18446744073709551615ull, 0, 1, "", ""},
    };
    for (const auto& c : cases) {
        auto v = Version::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.message();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre_release, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(SemverParse, RefusesEverythingOutsideTheGrammar) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "empty string, expected a semantic version"},
        {"1", "unexpected end of input while parsing minor version number"},
        {"1.8", "unexpected end of input while parsing patch version number"},
        {"1.8.", "unexpected end of input while parsing patch version number"},
        {"1.8.0.1", "unexpected character '.' after patch version number"},
        {"v1.8.0", "unexpected character 'v' while parsing major version number"},
        {"V1.8.0", "unexpected character 'V' while parsing major version number"},
        {" 1.8.0", "unexpected character ' ' while parsing major version number"},
        {"1.8.0 ", "unexpected character ' ' after patch version number"},
        {"1.8.0\n", "unexpected character byte 0x0A after patch version number"},
        {"01.8.0", "invalid leading zero in major version number"},
        {"1.08.0", "invalid leading zero in minor version number"},
        {"1.8.00", "invalid leading zero in patch version number"},
        {"1.-8.0", "unexpected character '-' while parsing minor version number"},
        {"1.8.0-", "empty identifier segment in pre-release identifier"},
        {"1.8.0-beta..1", "empty identifier segment in pre-release identifier"},
        {"1.8.0-beta.", "empty identifier segment in pre-release identifier"},
        {"1.8.0-01", "invalid leading zero in pre-release identifier"},
        {"1.8.0-beta.01", "invalid leading zero in pre-release identifier"},
        {"1.8.0-beta_1", "unexpected character '_' in pre-release identifier"},
        {"1.8.0-b\xc3\xa9ta", "unexpected character byte 0xC3 in pre-release identifier"},
        {"1.8.0+", "empty identifier segment in build metadata"},
        {"1.8.0+a..b", "empty identifier segment in build metadata"},
        {"1.8.0+a+b", "unexpected character '+' in build metadata"},
        {"1.8.0-+b", "empty identifier segment in pre-release identifier"},
        {"18446744073709551616.0.0", "value of major version number exceeds the 64-bit range"},
        {"1.99999999999999999999.0", "value of minor version number exceeds the 64-bit range"},
    };
    for (const auto& c : cases) {
        auto v = Version::parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.message(), c.error) << c.text;
    }
}

TEST(SemverPrecedence, FollowsTheOrderOfTheStandard) {
    // Each is lower than the next (the chain from the standard's own example, and more).
    const char* chain[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",            "1.2.0",         "1.10.0",           "2.0.0-0",
                           "2.0.0-9",          "2.0.0-10",      "2.0.0-a",          "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        auto a = Version::parse(chain[i]), b = Version::parse(chain[i + 1]);
        ASSERT_TRUE(a && b);
        EXPECT_LT(compare_precedence(*a, *b), 0) << chain[i] << " < " << chain[i + 1];
        EXPECT_GT(compare_precedence(*b, *a), 0) << chain[i + 1] << " > " << chain[i];
        EXPECT_EQ(compare_precedence(*a, *a), 0) << chain[i];
    }
    auto with_build = Version::parse("1.0.0+build.1"), plain = Version::parse("1.0.0");
    EXPECT_EQ(compare_precedence(*with_build, *plain), 0);
}

}  // namespace
}  // namespace vindora::base::semver
