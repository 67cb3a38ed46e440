#pragma once
// The asset provider: the embedded asset table behind the shell's four
// asset operations. Pages are stored Brotli-compressed and unpacked on access.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/embedded.hpp"
#include "shell/context.hpp"

namespace vindora::config {

// The program's asset table: /setup.html and the hash of its inline script.
AssetTable setup_asset_table();

// Unpacks a compiled-in Brotli stream; a broken one stops the program.
std::string brotli_decompress(std::span<const std::uint8_t> packed);

class EmbeddedAssets final : public shell::Assets {
public:
    explicit EmbeddedAssets(AssetTable table) : table_(table) {}

    void setup() override {}
    std::optional<std::string> get(std::string_view key) const override;
    std::vector<std::pair<std::string, std::string>> iterate() const override;
    // The hashes for every page, then the page's own; none for an unknown key
    // unless the table has hashes for every page.
    std::vector<Hash> csp_hashes(std::string_view key) const override;

private:
    AssetTable table_;
};

}  // namespace vindora::config
