#pragma once
// The application/x-www-form-urlencoded serializer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vindora::base::url {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// One name or value: ASCII letters, digits and "*-._" stay, a space becomes
// "+", every other byte becomes "%XX" in upper-case hex.
std::string form_urlencode(std::string_view text);
void form_urlencode_append(std::string& out, std::string_view text);

// name=value pairs joined by "&": "a=b&c=d".
std::string form_urlencoded_serialize(const QueryPairs& pairs);

}  // namespace vindora::base::url
