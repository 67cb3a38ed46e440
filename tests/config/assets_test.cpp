#include "config/assets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "test_files.hpp"

namespace vindora::config {
namespace {

using test::read_source;
using test::sha256_source;

std::vector<std::string> sources(const std::vector<shell::Assets::Hash>& hashes, const std::string& directive) {
    std::vector<std::string> out;
    for (const auto& h : hashes) {
        if (h.directive == directive) out.push_back(h.source);
    }
    return out;
}

TEST(SetupAssets, GetYieldsThePageBytesAndNothingForOtherKeys) {
    EmbeddedAssets assets(setup_asset_table());
    assets.setup();
    std::string page = read_source("web/setup.html");
    auto got = assets.get("/setup.html");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, page);
    for (const char* key : {"", "/", "setup.html", "/setup", "/index.html", "/SETUP.HTML", "/setup.html/"}) {
        EXPECT_FALSE(assets.get(key).has_value()) << key;
    }
    auto all = assets.iterate();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "/setup.html");
    EXPECT_EQ(all[0].second, page);
}

TEST(SetupAssets, ListsTheHashOfThePagesOneInlineScript) {
    EmbeddedAssets assets(setup_asset_table());
    std::string page = read_source("web/setup.html");
    const std::string open = "<script type=\"module\">";
    std::size_t start = page.find(open);
    ASSERT_NE(start, std::string::npos);
    start += open.size();
    std::size_t end = page.find("</script>", start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(page.find("<script", end), std::string::npos) << "the page has one script";

    auto hashes = assets.csp_hashes("/setup.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].directive, "script-src");
    EXPECT_EQ(hashes[0].source, sha256_source(page.substr(start, end - start)));
    EXPECT_EQ(hashes[0].source.size(), 53u);
    EXPECT_TRUE(sources(hashes, "style-src").empty());
    for (const char* key : {"", "/", "/other.html", "setup.html"}) {
        EXPECT_TRUE(assets.csp_hashes(key).empty()) << key;
    }
}

TEST(SetupAssets, InlineStyleCarriesTheNoncePlaceholder) {
    std::string page = *EmbeddedAssets(setup_asset_table()).get("/setup.html");
    EXPECT_NE(page.find("<style nonce=\"__VINDORA_STYLE_NONCE__\">"), std::string::npos);
    EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Vindora \u2013 Desktop-App einrichten</title>"), std::string::npos);
}

// The build's table maker over pages with several kinds of script element.
TEST(GeneratedTable, HashesEachInlineScriptInDocumentOrder) {
    EmbeddedAssets assets(test::sample_assets());
    auto hashes = assets.csp_hashes("/scripts.html");
    // Not hashed: the element with src (twice), the one inside a comment, the style.
    std::vector<std::string> expected = {
        sha256_source("first();"),
        sha256_source("\n  second(\"</scrip\", 2);\n"),
        sha256_source("third()"),
    };
    EXPECT_EQ(sources(hashes, "script-src"), expected);
    EXPECT_EQ(hashes.size(), expected.size());
    EXPECT_TRUE(assets.csp_hashes("/plain.html").empty());
}

TEST(GeneratedTable, CanListAnotherPagesHashesForTests) {
    EmbeddedAssets assets(test::mismatched_assets());
    EXPECT_EQ(assets.get("/plain.html"), read_source("tests/config/data/plain.html"));
    EXPECT_EQ(sources(assets.csp_hashes("/plain.html"), "script-src"),
              sources(EmbeddedAssets(test::sample_assets()).csp_hashes("/scripts.html"), "script-src"));
    EXPECT_FALSE(assets.get("/scripts.html").has_value());
}

TEST(GeneratedTable, KeepsEveryPageUnderItsFileName) {
    EmbeddedAssets assets(test::sample_assets());
    std::string scripts = read_source("tests/config/data/scripts.html");
    std::string plain = read_source("tests/config/data/plain.html");
    EXPECT_EQ(assets.get("/scripts.html"), scripts);
    EXPECT_EQ(assets.get("/plain.html"), plain);
    auto all = assets.iterate();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], std::make_pair(std::string("/scripts.html"), scripts));
    EXPECT_EQ(all[1], std::make_pair(std::string("/plain.html"), plain));
}

TEST(EmbeddedAssetsHashes, EveryPageHashesComeFirstThenThePagesOwn) {
    static constexpr AssetHash global[] = {{"", "style-src", "'sha256-g'"}};
    static constexpr AssetHash pages[] = {
        {"/a.html", "script-src", "'sha256-a1'"},
        {"/b.html", "script-src", "'sha256-b'"},
        {"/a.html", "style-src", "'sha256-a2'"},
    };
    EmbeddedAssets assets(AssetTable{{}, global, pages});
    auto a = assets.csp_hashes("/a.html");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].source, "'sha256-g'");
    EXPECT_EQ(a[1].source, "'sha256-a1'");
    EXPECT_EQ(a[2].directive, "style-src");
    EXPECT_EQ(a[2].source, "'sha256-a2'");
    auto other = assets.csp_hashes("/c.html");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].source, "'sha256-g'");
}

TEST(EmbeddedAssetsBrotli, BrokenOrTruncatedStreamIsAProgrammingError) {
    static constexpr std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    AssetTable real = setup_asset_table();
    auto packed = real.entries[0].brotli;
    AssetEntry entries[] = {{"/bad.html", garbage}, {"/cut.html", packed.first(packed.size() / 2)}};
    EmbeddedAssets assets(AssetTable{entries, {}, {}});
    EXPECT_THROW((void)assets.get("/bad.html"), base::Panic);
    EXPECT_THROW((void)assets.get("/cut.html"), base::Panic);
}

}  // namespace
}  // namespace vindora::config
