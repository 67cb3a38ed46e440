/*
 * Checks requests before they reach the transport and builds the failures callers see. get and
 * get_streamed both hand the work to exchange. get gathers the body pieces into one string bounded
 * by max_body, and get_streamed passes them to the caller's sink. Both answer only the final head
 * when the body is skipped or streamed.
 */
#include "base/http/client.hpp"

#include "base/http/transport.hpp"
#include "base/text.hpp"

namespace vindora::base::http {
namespace {

// A header name must be non-empty and use only letters, digits and the listed punctuation.
bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        bool ok = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                  std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// Rejecting CR, LF and NUL keeps a value from starting another header line.
bool is_field_value(std::string_view s) {
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\r' || b == '\n' || b == 0) return false;
    }
    return true;
}

}  // namespace

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Only request and redirect failures carry the address, with any user name and password removed;
// failures of other kinds carry none.
Error make_failure(ErrorKind kind, const std::string& url, std::string detail) {
    return Error{kind, kind == ErrorKind::request || kind == ErrorKind::redirect ? without_credentials(url) : "",
                 std::move(detail)};
}

std::optional<Error> check_request(const Request& request) {
    if (request.timeout.count() <= 0) return make_failure(ErrorKind::builder, request.url, "no time-out");
    for (const auto& [name, value] : request.headers)
        if (!is_token(name) || !is_field_value(value))
            return make_failure(ErrorKind::builder, request.url, "invalid header");
    if (request.user_agent && !is_field_value(*request.user_agent))
        return make_failure(ErrorKind::builder, request.url, "invalid user agent");
    return std::nullopt;
}

std::optional<std::string_view> Head::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (base::equals_ignoring_ascii_case(n, name)) return std::string_view(v);
    return std::nullopt;
}

Outcome<Response> get(const Request& request, const BodyDecision& read_body) {
    Response response;
    const std::size_t max_body = request.max_body;
    auto done = exchange(request, read_body, [&](std::string_view piece) {
        // Comparing against the room left avoids an overflow in size plus piece. The body never
        // grows past max_body, so the subtraction cannot wrap. Answering false here makes the
        // exchange fail.
        if (piece.size() > max_body - response.body.size()) return false;
        response.body.append(piece);
        return true;
    });
    if (!done) return done.error();
    response.body_read = !done->body_skipped;
    if (!response.body_read) response.body.clear();
    response.head = std::move(done->head);
    return response;
}

Outcome<Head> get_streamed(const Request& request, const BodyDecision& read_body, const ChunkSink& sink) {
    // An empty sink is replaced by one that accepts and drops every piece.
    static const ChunkSink discard = [](std::string_view) { return true; };
    auto done = exchange(request, read_body, sink ? sink : discard);
    if (!done) return done.error();
    return std::move(done->head);
}

}  // namespace vindora::base::http
