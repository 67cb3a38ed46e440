/*
 * Serves the compiled-in asset table. get and iterate unpack a page's Brotli stream on every call,
 * and csp_hashes joins the table-wide hashes with those filed under one page key. Unpacking runs
 * the streaming decoder through a fixed buffer and stops the program on a broken stream or on
 * bytes left after it.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "base/fatal.hpp"

namespace vindora::config {

std::string brotli_decompress(std::span<const std::uint8_t> packed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) base::fatal("out of memory while unpacking an embedded asset");
    std::string out;
    std::size_t avail_in = packed.size();
    const std::uint8_t* next_in = packed.data();
    BrotliDecoderResult result;
    // Each pass takes up to 16384 bytes of output, and NEEDS_MORE_OUTPUT means the buffer filled.
    // A 40000-byte page therefore takes three passes, of 16384, 16384 and 7232 bytes.
    do {
        std::uint8_t buffer[16384];
        std::size_t avail_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // A truncated stream ends without success, and avail_in above zero means bytes followed the
    // end of the stream; in either case no partial page is returned.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) {
        base::fatal("embedded asset is not a complete Brotli stream");
    }
    return out;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
    for (const AssetEntry& entry : table_.entries) {
        // The first entry with an equal key wins, so a later entry with the same key is never
        // reached.
        if (entry.key == key) return brotli_decompress(entry.brotli);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> EmbeddedAssets::iterate() const {
    std::vector<std::pair<std::string, std::string>> all;
    all.reserve(table_.entries.size());
    for (const AssetEntry& entry : table_.entries) {
        all.emplace_back(std::string(entry.key), brotli_decompress(entry.brotli));
    }
    return all;
}

std::vector<shell::Assets::Hash> EmbeddedAssets::csp_hashes(std::string_view key) const {
    std::vector<Hash> hashes;
    for (const AssetHash& hash : table_.global_hashes) {
        hashes.push_back({std::string(hash.directive), std::string(hash.source)});
    }
    for (const AssetHash& hash : table_.page_hashes) {
        if (hash.key == key) hashes.push_back({std::string(hash.directive), std::string(hash.source)});
    }
    return hashes;
}

}  // namespace vindora::config
