#pragma once
// The percent-encode sets of the URL Standard, UTF-8 percent-encoding and
// percent-decoding.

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

// True when the byte has to be percent-encoded in the given set. Every byte
// above 0x7E is in every set, so UTF-8 text can be encoded byte by byte.
bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends text to out, each byte of the set written as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XX" with its byte; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

}  // namespace vindora::base::url
