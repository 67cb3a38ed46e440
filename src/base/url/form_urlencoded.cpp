/*
 * Serializes names and values as application/x-www-form-urlencoded. A space becomes '+', and each
 * byte that in_encode_set places in the form_urlencoded set becomes "%XX" in upper-case hex.
 * form_urlencoded_serialize joins the pairs with '&' and '='.
 */
#include "base/url/form_urlencoded.hpp"

#include "base/url/percent_encode.hpp"

namespace vindora::base::url {

void form_urlencode_append(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // The space is tested first, so it becomes '+' whatever the encode set says about it.
        if (b == ' ') {
            out.push_back('+');
        } else if (in_encode_set(b, EncodeSet::form_urlencoded)) {
            const char enc[3] = {'%', kHex[b >> 4], kHex[b & 0xF]};
            out.append(enc, 3);
        } else {
            out.push_back(ch);
        }
    }
}

std::string form_urlencode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    form_urlencode_append(out, text);
    return out;
}

std::string form_urlencoded_serialize(const QueryPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // An empty list gives an empty string. A pair with an empty name and value still writes
        // "=", so later pairs are still separated by '&'.
        if (!out.empty()) out.push_back('&');
        form_urlencode_append(out, name);
        out.push_back('=');
        form_urlencode_append(out, value);
    }
    return out;
}

}  // namespace vindora::base::url
