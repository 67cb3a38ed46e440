#pragma once
// The URL record the basic URL parser fills in, before it becomes a Url.

#include <cstdint>
#include <string>

namespace vindora::base::url {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    bool has_host = false;
    std::string host;  // serialized
    std::int32_t port = -1;
    bool opaque_path = false;
    // A list path is kept serialized: "" is the empty list, "/" one empty
    // segment, "/a/b" the segments a and b. An opaque path is kept as it is.
    std::string path;
    bool has_query = false;
    std::string query;
    bool has_fragment = false;
    std::string fragment;
    bool special = false;
};

}  // namespace vindora::base::url
