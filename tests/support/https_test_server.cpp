/*
 * Shares the client side of the test server between platforms: routes live in routes_ and are
 * rewritten whole into routes.json in the server's folder each time one is added, while the
 * requests the server logged are read back from requests.jsonl on each call. read_ports turns the
 * server's first output line into ports_, indexed by Certificate, and must succeed before port or
 * url can answer.
 */
#include "support/https_test_server.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace vindora::test_support {
namespace {

// Header names are matched without regard to case. The cast to unsigned char keeps std::tolower
// away from negative values, which it is not defined for.
bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// Returns the first matching header, so with duplicates the earliest one wins; answers nullopt
// when none matches.
std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::uint16_t HttpsTestServer::port(Certificate certificate) const {
    // The enum's value is the index into ports_. Without faulty certificates only index 0 exists,
    // so port(Certificate::expired) then throws.
    auto index = static_cast<std::size_t>(certificate);
    if (index >= ports_.size()) throw std::logic_error("the server was started without that certificate");
    return ports_[index];
}

std::string HttpsTestServer::url(const std::string& path, Certificate certificate) const {
    return std::string(mode_ == Mode::tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port(certificate)) +
           path;
}

void HttpsTestServer::read_ports(const std::string& line) {
    std::istringstream in(line);
    int port = 0;
    while (in >> port && port > 0 && port <= 65535) ports_.push_back(static_cast<std::uint16_t>(port));
    std::size_t expected = mode_ == Mode::tls && faulty_certificates_ ? 4 : 1;
    if (ports_.size() != expected) throw std::runtime_error("the test server did not start");
}

void HttpsTestServer::route(const std::string& path, const Route& route) {
    // Appends even for a path already routed; write_routes assigns by path in order, so the later
    // route wins in the file.
    routes_.emplace_back(path, route);
    write_routes();
}

namespace {

// Delays go from milliseconds to seconds, so 250 becomes 0.25. Headers are written as [name,
// value] pairs, which keeps their order and duplicates.
nlohmann::json route_json(const Route& r) {
    nlohmann::json j;
    j["status"] = r.status;
    j["headers"] = nlohmann::json::array();
    for (const auto& [n, v] : r.headers) j["headers"].push_back({n, v});
    j["body"] = r.body;
    if (!r.chunks.empty()) j["chunks"] = r.chunks;
    j["chunk_delay"] = r.chunk_delay_ms / 1000.0;
    j["delay"] = r.delay_ms / 1000.0;
    j["hang"] = r.hang;
    if (r.content_length) j["content_length"] = *r.content_length;
    // Written after content_length, so it overrides a set content_length with null.
    if (r.no_content_length) j["content_length"] = nullptr;
    j["chunked"] = r.chunked;
    j["close_early"] = r.close_early;
    j["reset"] = r.reset;
    if (r.redirect) {
        j["redirect"] = *r.redirect;
        // A redirect with a status outside 300..399 (the default 200, say) is sent as 302.
        if (r.status < 300 || r.status > 399) j["status"] = 302;
    }
    if (r.basic_auth) j["basic_auth"] = *r.basic_auth;
    if (r.body_file) j["body_file"] = *r.body_file;
    if (!r.then.empty()) {
        j["then"] = nlohmann::json::array();
        // Follow-up routes are converted recursively, so they nest to any depth.
        for (const auto& next : r.then) j["then"].push_back(route_json(next));
    }
    return j;
}

}  // namespace

void HttpsTestServer::write_routes() const {
    nlohmann::json all = nlohmann::json::object();
    for (const auto& [path, r] : routes_) all[path] = route_json(r);
    // Written whole and renamed, so the server never reads half a file.
    std::string tmp = dir_ + "/routes.json.tmp";
    {
        std::ofstream f(tmp);
        f << all.dump();
    }
    std::filesystem::rename(tmp, dir_ + "/routes.json");
}

std::vector<ReceivedRequest> HttpsTestServer::requests() const {
    std::vector<ReceivedRequest> out;
    std::ifstream f(dir_ + "/requests.jsonl");
    std::string line;
    while (std::getline(f, line)) {
        // Parsing without exceptions marks a bad line, such as a half-written last one, as
        // discarded, and it is skipped. A missing file gives an empty result.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        ReceivedRequest r;
        r.target = j.value("target", "");
        for (const auto& h : j["headers"]) r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace vindora::test_support
