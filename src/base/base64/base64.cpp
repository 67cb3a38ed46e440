/*
 * Encodes bytes as standard padded base64 and decodes it strictly. decode checks the whole text
 * before producing any byte: symbols up to the first byte outside the alphabet, then only "=",
 * then the padding length, then zero unused bits in the last symbol. This makes encode of the
 * result give back the same text. Both directions use kAlphabet; decode goes through a reverse
 * table built from it at compile time.
 */
#include "base/base64/base64.hpp"

#include <array>

#include "base/text.hpp"

namespace vindora::base::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks table entries for bytes outside the alphabet; real indices run from 0 to 63, so this value
// cannot clash with them.
constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kNotASymbol;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}
constexpr auto kTable = make_table();

unsigned byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

}  // namespace

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    // The symbols run up to the first "="; only "=" may follow them.
    std::size_t symbols = 0;
    while (symbols < text.size() && kTable[byte_at(text, symbols)] != kNotASymbol) ++symbols;
    for (std::size_t i = symbols; i < text.size(); ++i) {
        if (text[i] != '=') return make_error(format("Invalid symbol {}, offset {}.", byte_at(text, i), i));
    }
    std::size_t padding = text.size() - symbols;
    // Symbols left over after the last complete group: 2 carry one byte and need "==", 3 carry two
    // bytes and need "="; for example "QQ==" has rest 2 and padding 2.
    std::size_t rest = symbols % 4;
    if (padding > 0 && (rest == 0 || rest == 1)) {
        // A "=" after a complete group (or after one lone symbol) cannot be padding.
        if (rest == 1) return make_error(format("Invalid input length: {}", symbols));
        return make_error(format("Invalid symbol {}, offset {}.", byte_at(text, symbols), symbols));
    }
    if (rest == 1) return make_error(format("Invalid input length: {}", symbols));
    if (rest != 0 && padding != 4 - rest) return make_error("Invalid padding");

    if (rest != 0) {
        unsigned last = kTable[byte_at(text, symbols - 1)];
        // Bits of the last symbol that fall into no output byte: the low 4 bits when two symbols
        // are left, the low 2 when three are.
        unsigned unused_mask = rest == 2 ? 0x0F : 0x03;
        if ((last & unused_mask) != 0) {
            return make_error(format("Invalid last symbol {}, offset {}.", byte_at(text, symbols - 1), symbols - 1));
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    // Each symbol adds 6 bits, and a byte is taken whenever 8 are held. For "QQ==", acc is 16,
    // then 1040 with 12 bits; that gives 1040 >> 4 = 65 and leaves 4 bits, which are zero.
    for (std::size_t i = 0; i < symbols; ++i) {
        acc = (acc << 6) | kTable[byte_at(text, i)];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(kAlphabet[(v >> 6) & 0x3F]);
        out.push_back(kAlphabet[v & 0x3F]);
    }
    std::size_t left = bytes.size() - i;
    // A tail of one byte, for example 0x41, gives "QQ=="; a tail of two bytes gives three symbols
    // and one "=".
    if (left > 0) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (left == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 0x3F]);
        out.push_back(left == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace vindora::base::base64
