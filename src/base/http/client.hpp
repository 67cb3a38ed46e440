#pragma once
// A small HTTPS-capable client for GET requests. Every call sets up its own
// connection state and drops it when it returns; calls may run at the same time
// on different threads.
//
// Each call has one total time-out over the whole exchange (connecting, TLS,
// sending, waiting, redirects and the body). Redirects are followed up to 10 times.
// The address is sent as the URL parser serializes it.
// Certificates and host names are always verified. A user name and password in the
// address are sent as basic authentication, never in the request line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/error.hpp"

namespace vindora::base::http {

using Header = std::pair<std::string, std::string>;

inline constexpr int kMaxRedirects = 10;
inline constexpr std::size_t kDefaultMaxBody = 8u * 1024 * 1024;

struct Request {
    std::string url;
    // Total time-out of the exchange; must be positive.
    std::chrono::milliseconds timeout{0};
    // Sent as given; an Accept header here replaces the default "*/*".
    std::vector<Header> headers;
    std::optional<std::string> user_agent;
    // A proxy address; without one the transport's usual proxy handling applies.
    std::optional<std::string> proxy;
    // Bound on a body read whole; a longer body fails like a broken one.
    std::size_t max_body = kDefaultMaxBody;
    // From an https address, a redirect to anything but https fails the
    // exchange like an unusable address, before anything is sent there.
    bool redirects_keep_https = false;
    // Tests only: a file of certificate authorities to trust instead of the
    // system's store. Empty in every production call.
    std::string test_ca_file;
};

// The head of the final answer, after redirects.
struct Head {
    int status = 0;
    std::vector<Header> headers;
    // The Content-Length header as parse_content_length reads it.
    std::optional<std::uint64_t> content_length;

    // The first header of that name (names compare without regard to case).
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
    Head head;
    std::string body;
    // False when the caller chose not to read the body.
    bool body_read = false;
};

// Called once with the head of the final answer; answers whether to read its
// body. When it answers false the exchange stops there and succeeds.
using BodyDecision = std::function<bool(const Head&)>;
// Called for each piece of the body in order; false stops the exchange, which
// then fails like a broken body.
using ChunkSink = std::function<bool(std::string_view)>;

// Sends a GET request and reads the body whole (up to request.max_body) when
// read_body allows it (by default always).
Outcome<Response> get(const Request& request, const BodyDecision& read_body = {});

// Sends a GET request and hands the body to sink piece by piece when read_body
// allows it. Answers the head of the final answer.
Outcome<Head> get_streamed(const Request& request, const BodyDecision& read_body, const ChunkSink& sink);

}  // namespace vindora::base::http
