// The setup page as the embedded-asset origin serves it from the real context.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "config/assets.hpp"
#include "config/context.hpp"
#include "shell/asset_protocol.hpp"
#include "test_files.hpp"

namespace vindora::config {
namespace {

// Returns the first header whose name matches exactly, or an empty string, which would then fail
// the policy match.
std::string header(const shell::AssetResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return {};
}

TEST(ServedSetupPage, FreshStyleNonceEachTimeAndTheScriptHash) {
    shell::Context context = build_generated_context(setup_asset_table());
    shell::AssetServer server(*context.assets, context.config.csp);
    // The asset table's first CSP hash for the page must be the one the served policy carries.
    std::string hash = context.assets->csp_hashes("/setup.html").at(0).source;

    // Group 1 captures the script hash source, which is 43 base64 characters and one pad, as a
    // 32-byte digest encodes; group 2 captures the decimal style nonce.
    std::regex shape("default-src 'self'; script-src 'self' 'unsafe-inline' ('sha256-[A-Za-z0-9+/]{43}='); "
                     "style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)'; img-src 'self' data:; connect-src 'self'");
    std::string page = test::read_source("web/setup.html");
    std::string nonces[2];
    // Serves the page twice, and each pass fills one of the two nonce slots.
    for (auto& nonce : nonces) {
        shell::AssetResponse response = server.serve("/setup.html");
        ASSERT_EQ(response.status, 200);
        std::string policy = header(response, "Content-Security-Policy");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(policy, match, shape)) << policy;
        EXPECT_EQ(match[1].str(), hash);
        nonce = match[2].str();
        // The page goes out as written, with the number in the style element.
        std::string expected = page;
        std::string placeholder = "__VINDORA_STYLE_NONCE__";
        // Only the first occurrence of the placeholder is replaced with the nonce.
        expected.replace(expected.find(placeholder), placeholder.size(), nonce);
        EXPECT_EQ(response.body, expected);
    }
    // Two serves must not reuse a nonce.
    EXPECT_NE(nonces[0], nonces[1]);
}

}  // namespace
}  // namespace vindora::config
