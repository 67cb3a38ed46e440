#pragma once
// The seam between the client's two calls and the system's HTTP stack: libcurl
// on Linux, WinHTTP on Windows. Both give the same total time-out, redirect
// limit, verification, basic authentication, proxy handling, Content-Length
// reading, error kinds and texts (client.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "base/http/client.hpp"

namespace vindora::base::http {

struct Exchange {
    Head head;
    // read_body answered false.
    bool body_skipped = false;
};

// One GET exchange: redirects followed, read_body asked once with the head of
// the final answer, its body handed to sink (false stops it: a body error).
Outcome<Exchange> exchange(const Request& request, const BodyDecision& read_body, const ChunkSink& sink);

// Both transports' shared pieces (client.cpp).
Error make_failure(ErrorKind kind, const std::string& url, std::string detail = {});
// The builder error of a request no transport may send: no time-out, a header
// that is not a token and a value, a user agent with a line break.
std::optional<Error> check_request(const Request& request);
// A header line's value without the white space around it.
std::string_view trim_ows(std::string_view s);

}  // namespace vindora::base::http
