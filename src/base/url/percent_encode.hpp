#pragma once
// The percent-encode sets of the URL Standard, UTF-8 percent-encoding and
// percent-decoding.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vindora::base::url {

// Each set contains the one before it, except that the fragment set and the
// query set branch off the C0 control set separately.
enum class EncodeSet : unsigned char {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    component,
    form_urlencoded,
};

namespace detail {

constexpr std::uint8_t encode_set_bit(EncodeSet set) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

// One bit per set for each byte.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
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
        if (c0) v |= encode_set_bit(EncodeSet::c0_control);
        if (fragment) v |= encode_set_bit(EncodeSet::fragment);
        if (query) v |= encode_set_bit(EncodeSet::query);
        if (special_query) v |= encode_set_bit(EncodeSet::special_query);
        if (path) v |= encode_set_bit(EncodeSet::path);
        if (userinfo) v |= encode_set_bit(EncodeSet::userinfo);
        if (component) v |= encode_set_bit(EncodeSet::component);
        if (form) v |= encode_set_bit(EncodeSet::form_urlencoded);
        table[static_cast<std::size_t>(c)] = v;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

}  // namespace detail

// True when the byte has to be percent-encoded in the given set. Every byte
// above 0x7E is in every set, so UTF-8 text can be encoded byte by byte.
inline bool in_encode_set(unsigned char byte, EncodeSet set) {
    return (detail::kEncodeTable[byte] & detail::encode_set_bit(set)) != 0;
}

// Appends text to out, each byte of the set written as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XX" with its byte; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

}  // namespace vindora::base::url
