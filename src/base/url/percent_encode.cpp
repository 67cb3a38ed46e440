#include "base/url/percent_encode.hpp"

#include <array>
#include <cstdint>

namespace vindora::base::url {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set)); }

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool c0 = c < 0x20 || c > 0x7E;
        const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        const bool special_query = query || c == '\'';
        const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
        const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                              (c >= '[' && c <= '^') || c == '|';
        const bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
        const bool form = component || c == '!' || (c >= '\'' && c <= ')') || c == '~';
        std::uint8_t v = 0;
        if (c0) v |= bit(EncodeSet::c0_control);
        if (fragment) v |= bit(EncodeSet::fragment);
        if (query) v |= bit(EncodeSet::query);
        if (special_query) v |= bit(EncodeSet::special_query);
        if (path) v |= bit(EncodeSet::path);
        if (userinfo) v |= bit(EncodeSet::userinfo);
        if (component) v |= bit(EncodeSet::component);
        if (form) v |= bit(EncodeSet::form_urlencoded);
        table[static_cast<std::size_t>(c)] = v;
    }
    return table;
}

constexpr auto kTable = make_table();
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (kTable[byte] & bit(set)) != 0; }

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
    const std::uint8_t mask = bit(set);
    std::size_t run = 0;  // start of the pending run of bytes that stay as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((kTable[b] & mask) == 0) continue;
        out.append(text.data() + run, i - run);
        const char enc[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
        out.append(enc, 3);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    percent_encode_append(out, text, set);
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace vindora::base::url
