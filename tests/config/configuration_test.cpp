/*
 * Checks the configuration that build_configuration assembles: product identity, a version tied to
 * the build's version constant, the content security policy, the development and distribution
 * paths, and the bundle icons. It then parses the facility settings JSON, which must hold only the
 * updater, and unpacks the updater key through two base64 layers to check its shape. The last
 * tests show that unwrapping a failed URL parse throws base::Panic with the message shown.
 */
#include "config/configuration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/build_info.hpp"
#include "base/url/url.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64/base64.hpp"
#include "base/fatal.hpp"
#include "base/unwrap.hpp"

namespace vindora::config {
namespace {

// Decodes base64 to raw bytes held in a string; on failure it returns a marker text, so later
// checks fail and print it instead of stopping the test.
std::string base64_decode(const std::string& text) {
    auto bytes = base::base64::decode(text);
    if (!bytes) return "<not base64>";
    return std::string(bytes.value().begin(), bytes.value().end());
}

TEST(Configuration, IdentityPolicyAndBuildSettings) {
    shell::Config config = build_configuration();
    EXPECT_EQ(config.product_name, "Vindora");
    EXPECT_EQ(config.version, "1.8.0");
    EXPECT_EQ(config.version, base::kAppVersion) << "the build's version is the one source";
    EXPECT_EQ(config.identifier, "app.vindora.desktop");
    EXPECT_EQ(config.csp,
              "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data:; connect-src 'self'");
    EXPECT_EQ(config.csp.size(), 129u);
    EXPECT_EQ(config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(config.frontend_dist, "../src");
    EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                              "icons/128x128@2x.png", "icons/icon.png",
                                                              "icons/icon.ico"}));
}

TEST(Configuration, FacilitySettingsHoldOnlyTheUpdaterWithoutEndpoints) {
    // ordered_json keeps the keys in the order the JSON text gives them, so the key list below
    // checks that order too.
    auto settings = nlohmann::ordered_json::parse(build_configuration().plugins_json);
    ASSERT_TRUE(settings.is_object());
    ASSERT_EQ(settings.size(), 1u);
    const auto& updater = settings.at("updater");
    std::vector<std::string> keys;
    for (const auto& [key, value] : updater.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pubkey", "windows"}));
    EXPECT_EQ(updater.at("windows"), nlohmann::ordered_json::parse(R"({"installMode":"passive"})"));
    EXPECT_FALSE(updater.contains("endpoints"));
}

// The key must be usable by the signature check: base64 of a two-line
// minisign public-key file whose second line is "Ed", a key id and the key.
TEST(Configuration, UpdaterKeyIsAMinisignPublicKeyFile) {
    auto settings = nlohmann::json::parse(build_configuration().plugins_json);
    std::string pubkey = settings["updater"]["pubkey"].get<std::string>();
    EXPECT_EQ(pubkey.size(), 152u);
    std::string file = base64_decode(pubkey);
    // rfind starting at position 0 can only match at 0, so this is a prefix test.
    ASSERT_EQ(file.rfind("untrusted comment: ", 0), 0u) << file;
    std::size_t eol = file.find('\n');
    ASSERT_NE(eol, std::string::npos);
    std::string line = file.substr(eol + 1);
    // Only one trailing newline is dropped before the second decode.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::string key = base64_decode(line);
    // The "Ed" prefix takes two of the 42 decoded bytes.
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(DevServerUrl, IsStoredInTheParsersSerialization) {
    // The expected text carries a trailing slash after the port.
    EXPECT_EQ(build_configuration().dev_url, "http://localhost:1420/");
}

// Any other exception type escapes the catch and fails the test through the framework, and a call
// that does not throw reaches FAIL.
TEST(DevServerUrl, AConstantThatDoesNotParseStopsTheProgram) {
    try {
        (void)base::unwrap(base::url::Url::parse("no address"));
        FAIL() << "no fatal error";
    } catch (const base::Panic& panic) {
        EXPECT_STREQ(panic.what(), "called `Result::unwrap()` on an `Err` value");
    }
}

}  // namespace
}  // namespace vindora::config
