#include "base/utf8.hpp"

#include <cstdint>

namespace vindora::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The UTF-8 sequence at the start of bytes: how many bytes it takes and
// whether it is valid. An invalid one spans its lead and the continuation
// bytes that could still have begun a valid sequence (a maximal subpart),
// and becomes one replacement. Overlong forms, surrogates and values past
// U+10FFFF are invalid.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence next_sequence(std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    std::uint8_t lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t i = 1;
    for (; i < length && i < bytes.size(); ++i) {
        std::uint8_t b = byte(i);
        // Only the second byte has a narrowed range.
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) break;
    }
    return {i, i == length};
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        Sequence sequence = next_sequence(bytes);
        out.append(sequence.valid ? bytes.substr(0, sequence.length) : kReplacement);
        bytes.remove_prefix(sequence.length);
    }
    return out;
}


bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        Sequence sequence = next_sequence(bytes);
        if (!sequence.valid) return false;
        bytes.remove_prefix(sequence.length);
    }
    return true;
}

}  // namespace vindora::base
