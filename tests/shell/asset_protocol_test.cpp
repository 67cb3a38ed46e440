/*
 * Checks the asset server over the test context's assets, and the complete_policy function that
 * builds its policy header. An HTML page is served with a Content-Security-Policy built from
 * kPolicy plus the page's hashes and a nonce. The nonce differs per response and also appears in
 * the served page. Other assets get no policy header. Paths are looked up with fallbacks and
 * answered with 404 when nothing matches.
 */
#include "shell/asset_protocol.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "test_context.hpp"

namespace vindora::shell {
namespace {

// The base policy handed to the server; the regex below expects it back unchanged apart from the
// added hash and nonce.
const std::string kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'";

// Linear search by exact, case-sensitive name. It returns an empty string when the header is
// absent, and the script check at the end relies on that.
std::string header(const AssetResponse& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
        if (k == name) return v;
    }
    return {};
}

TEST(AssetServer, CompletesThePolicyWithFreshNoncesAndThePageHashes) {
    auto context = testing::test_context();
    AssetServer server(*context.assets, kPolicy);

    auto first = server.serve("/setup.html");
    auto second = server.serve("/setup.html");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.mime_type, "text/html");

    // Group 1 captures the nonce. 'sha256-abc' is the hash the test assets supply for the page,
    // and every other directive is kPolicy unchanged.
    std::regex shape(
        "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-abc'; "
        "style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)'; img-src 'self' data:; connect-src 'self'");
    std::smatch m1, m2;
    auto p1 = header(first, "Content-Security-Policy");
    auto p2 = header(second, "Content-Security-Policy");
    ASSERT_TRUE(std::regex_match(p1, m1, shape)) << p1;
    ASSERT_TRUE(std::regex_match(p2, m2, shape)) << p2;
    EXPECT_NE(m1[1], m2[1]) << "every response gets its own nonce";
    // The page carries the same number as its header.
    EXPECT_EQ(first.body, "<style nonce=\"" + m1[1].str() + "\"></style><script>x</script>");
}

TEST(CompletePolicy, AddsSelfNoncesPerPlaceholderAndCreatesMissingDirectives) {
    // The nonces go into script-src after 'self', in order, and each hash goes to its named
    // directive. style-src is missing from the input, so it is created with 'self' ahead of its
    // hash. default-src is left alone.
    auto policy = complete_policy("default-src 'none'; script-src https:", {"1", "2"}, {},
                                  {{"style-src", "'sha256-s'"}, {"script-src", "'sha256-j'"}});
    EXPECT_EQ(policy,
              "default-src 'none'; script-src https: 'self' 'nonce-1' 'nonce-2' 'sha256-j'; style-src 'self' "
              "'sha256-s'");
}

TEST(AssetServer, LooksUpWithTheFallbacksAndAnswers404Otherwise) {
    auto context = testing::test_context();
    AssetServer server(*context.assets, kPolicy);
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"/setup.html", 200, nullptr}, {"/setup", 200, nullptr}, {"/docs", 200, "docs"},
        {"/app.js", 200, "js"},        {"/missing", 404, ""},    {"/", 404, ""},
    };
    for (const auto& c : cases) {
        auto r = server.serve(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        if (c.body) {
            EXPECT_EQ(r.body, c.body) << c.path;
        }
    }
    auto script = server.serve("/app.js");
    EXPECT_EQ(script.mime_type, "text/javascript");
    // Non-HTML assets are served with their MIME type and no policy header.
    EXPECT_TRUE(header(script, "Content-Security-Policy").empty());
}

}  // namespace
}  // namespace vindora::shell
