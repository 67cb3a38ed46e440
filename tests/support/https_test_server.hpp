#pragma once
// Starts tests/support/https_test_server.py as a child process on 127.0.0.1 and
// an ephemeral port, with a certificate authority made for this run, and gives
// tests its routes and the requests it received. On request it serves the same
// routes with certificates a client must refuse, each on a port of its own.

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
    // Reset the connection (no clean close) after the head and the first piece.
    bool reset = false;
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
    enum class Certificate {
        valid,
        wrong_host,   // signed by the authority for 127.0.0.2 and wrong-host.invalid
        expired,      // signed by the authority, expired in 2020
        self_signed,  // for 127.0.0.1, signed by no authority
    };
    // With faulty_certificates (TLS only) the three faulty ones are served too.
    explicit HttpsTestServer(Mode mode = Mode::tls, bool faulty_certificates = false);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Routes take effect at once, also while the server runs.
    void route(const std::string& path, const Route& route);

    std::uint16_t port(Certificate certificate = Certificate::valid) const;
    // "https://127.0.0.1:<port>" + path ("http://" in plain mode).
    std::string url(const std::string& path = "", Certificate certificate = Certificate::valid) const;
    // The authority that signed the server's certificate.
    std::string ca_file() const { return dir_ + "/ca.pem"; }

    std::vector<ReceivedRequest> requests() const;

private:
    void write_routes() const;
    // Reads the ports from the server's first line; throws when it holds fewer.
    void read_ports(const std::string& line);

    std::string dir_;
    Mode mode_;
    bool faulty_certificates_;
    int pid_ = -1;
    // By Certificate.
    std::vector<std::uint16_t> ports_;
    std::vector<std::pair<std::string, Route>> routes_;
};

}  // namespace vindora::test_support
