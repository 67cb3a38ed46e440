/*
 * Percent-encodes the bytes that belong to one of the sets in kEncodeTable, and decodes "%XX"
 * escapes. percent_encode_append copies each run of unchanged bytes with one append and escapes
 * only bytes whose table entry has the set's bit. Both percent_encode and percent_decode reserve
 * room for the input's length.
 */
#include "base/url/percent_encode.hpp"

namespace vindora::base::url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Reads one hex digit in either case, or gives -1 so that the caller leaves the "%" as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view text, EncodeSet set) {
    const std::uint8_t mask = detail::encode_set_bit(set);
    std::size_t run = 0;  // start of the pending run of bytes that stay as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((detail::kEncodeTable[b] & mask) == 0) continue;
        // Flushes the run before the escaped byte; for "a b" with the query set, "a" is written,
        // then "%20".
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
        // Needs two characters after the "%", so a "%4" at the end or a "%zz" is copied literally.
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
