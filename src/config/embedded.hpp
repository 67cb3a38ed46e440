#pragma once
// Data that the build compiles into the program (tools/embed_assets writes the
// definitions): asset tables of compressed pages, image pixels, script texts.

#include <cstdint>
#include <span>
#include <string_view>

namespace vindora::config {

// One page of an asset table: its key ("/setup.html") and its Brotli stream.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

// A content-security-policy hash source ("'sha256-…'") and the directive it
// belongs to. In a table's page hashes, key names the page.
struct AssetHash {
    std::string_view key;
    std::string_view directive;
    std::string_view source;
};

// The embedded asset table: the pages, the hashes for every page and the
// hashes of each page. Everything it refers to is a constant of the program.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const AssetHash> global_hashes;
    std::span<const AssetHash> page_hashes;
};

// RGBA pixels, 4 bytes a pixel, rows top to bottom.
struct EmbeddedImage {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace vindora::config
