#include "support/https_test_server.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

extern char** environ;

namespace vindora::test_support {
namespace {

bool iequals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

HttpsTestServer::HttpsTestServer(Mode mode) : mode_(mode) {
    // A proxy from the environment must not stand between the tests and the server.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "vindora-https-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    write_routes();

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::string script = VINDORA_TEST_HTTPS_SERVER_SCRIPT;
    std::string python = VINDORA_TEST_PYTHON;
    std::vector<std::string> args = {python, script, "--dir", dir_};
    if (mode_ == Mode::plain) args.emplace_back("--plain");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start python3");
    }
    pid_ = pid;

    // The server prints its port once it listens.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int port = std::atoi(line.c_str());
    if (port <= 0 || port > 65535) throw std::runtime_error("the test server did not start");
    port_ = static_cast<std::uint16_t>(port);
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string HttpsTestServer::url(const std::string& path) const {
    return std::string(mode_ == Mode::tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsTestServer::route(const std::string& path, const Route& route) {
    routes_.emplace_back(path, route);
    write_routes();
}

namespace {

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
    if (r.no_content_length) j["content_length"] = nullptr;
    j["chunked"] = r.chunked;
    j["close_early"] = r.close_early;
    if (r.redirect) {
        j["redirect"] = *r.redirect;
        if (r.status < 300 || r.status > 399) j["status"] = 302;
    }
    if (r.basic_auth) j["basic_auth"] = *r.basic_auth;
    if (r.body_file) j["body_file"] = *r.body_file;
    if (!r.then.empty()) {
        j["then"] = nlohmann::json::array();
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
