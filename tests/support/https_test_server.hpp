#pragma once
// Starts tests/support/https_test_server.py as a child process on 127.0.0.1 and
// an ephemeral port, with a certificate authority made for this run, and gives
// tests its routes and the requests it received.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vindora::test_support {

struct Route {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body as pieces sent chunk_delay_ms apart (replaces body when not empty).
    std::vector<std::string> chunks;
    int chunk_delay_ms = 0;
    // Wait before the status line.
    int delay_ms = 0;
    // Read the request, never answer.
    bool hang = false;
    // Sent as the Content-Length value instead of the real length.
    std::optional<std::string> content_length;
    // Send no Content-Length and end the body by closing the connection.
    bool no_content_length = false;
    bool chunked = false;
    // Drop the connection after the head and the first piece.
    bool close_early = false;
    // Answer 302 (or status when set to a 3xx) with this Location.
    std::optional<std::string> redirect;
    // "user:password" that the request must carry as basic authentication.
    std::optional<std::string> basic_auth;
    // A file sent as the body with its length (replaces body and chunks).
    std::optional<std::string> body_file;
    // The answers to the later requests of this path, in turn; the last one
    // repeats. Requests are counted per path from the server's start.
    std::vector<Route> then;
};

struct ReceivedRequest {
    std::string target;  // path and query as in the request line
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> header(const std::string& name) const;
};

class HttpsTestServer {
public:
    enum class Mode { tls, plain };
    explicit HttpsTestServer(Mode mode = Mode::tls);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Routes take effect at once, also while the server runs.
    void route(const std::string& path, const Route& route);

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" + path ("http://" in plain mode).
    std::string url(const std::string& path = "") const;
    // The authority that signed the server's certificate.
    std::string ca_file() const { return dir_ + "/ca.pem"; }

    std::vector<ReceivedRequest> requests() const;

private:
    void write_routes() const;

    std::string dir_;
    Mode mode_;
    int pid_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::pair<std::string, Route>> routes_;
};

}  // namespace vindora::test_support
