// One table of network faults, on 127.0.0.1 only, against the HTTP client and
// the program's three network paths as the program runs them on the fake
// engine: the server probe (a page call), the update check and the package
// download (on the runtime's workers). Each fault ends by itself, by its
// time-out at the latest, with the path's own text; meanwhile the main thread
// keeps answering page calls, and the longest wait for one is printed.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "core/managed_state.hpp"
#include "core/server_probe.hpp"
#include "facilities/updater/updater.hpp"
#include "support/https_test_server.hpp"
#include "support/silent_listener.hpp"
#include "update/check_failure.hpp"
#include "update/update_check.hpp"
#include "update/update_install.hpp"
#include "update_program.hpp"

namespace vindora::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::http::ErrorKind;
using test_support::HttpsTestServer;
using test_support::Route;
using test_support::SilentListener;
using testing::UpdateProgram;
using Certificate = HttpsTestServer::Certificate;
using Clock = std::chrono::steady_clock;

// Every path's time-out in this table; the program's are far longer.
constexpr auto kTimeOut = 1500ms;
// Far beyond any time-out: a case still running then is stuck.
constexpr auto kStuck = kTimeOut + 8s;

// A file of size bytes, removed with the fixture.
class BodyFile {
public:
    explicit BodyFile(std::size_t size) {
        std::string pattern = (fs::temp_directory_path() / "vindora-fault-body-XXXXXX").string();
        int fd = mkstemp(pattern.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << std::string(size, 'x');
    }
    ~BodyFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

class FaultPeers;

// Where a fault happens: what the server sends at path, or who answers.
struct Fault {
    const char* name;
    // The answers at path, for a path whose body is bound to bound bytes;
    // empty: the path's healthy answer, so that only the certificate or the
    // listener stands in the way.
    std::function<void(FaultPeers& peers, const std::string& path, std::size_t bound)> serve;
    ErrorKind kind;
    Certificate certificate = Certificate::valid;
    // A TCP listener that never answers anything, TLS included.
    bool silent = false;
    bool ends_by_time_out = false;
    // What the address of the client's text ends with, after path.
    const char* failing_suffix = "";
    // A fault of the update paths only: the server probe asks http servers
    // too and follows it.
    bool probe_follows = false;
};

// The server with the faulty certificates too, the silent listener, and the
// files of long bodies.
class FaultPeers {
public:
    explicit FaultPeers(HttpsTestServer& server) : server_(server) {}

    HttpsTestServer& server() { return server_; }
    // The same routes' healthy answers over plain http.
    HttpsTestServer& plain() { return plain_; }
    const Route& healthy() const { return healthy_; }
    // A file of size bytes, kept as long as the peers.
    std::string file_of(std::size_t size) {
        files_.push_back(std::make_unique<BodyFile>(size));
        return files_.back()->path();
    }

    // The origin of fault's address; its answers at path are set up.
    std::string serve(const Fault& fault, const std::string& path, std::size_t bound, const Route& healthy);

private:
    HttpsTestServer& server_;
    HttpsTestServer plain_{HttpsTestServer::Mode::plain};
    Route healthy_;
    SilentListener silent_;
    std::vector<std::unique_ptr<BodyFile>> files_;
};

const std::vector<Fault>& faults() {
    static const std::vector<Fault> table = {
        {"accepts and never answers",
         [](FaultPeers& p, const std::string& path, std::size_t) { p.server().route(path, {.hang = true}); },
         ErrorKind::request, Certificate::valid, false, true},
        {"accepts the connection, not even TLS answers", {}, ErrorKind::request, Certificate::valid, true, true},
        {"the head, then the body one byte a second",
         [](FaultPeers& p, const std::string& path, std::size_t) {
             p.server().route(path, {.chunks = std::vector<std::string>(30, "x"), .chunk_delay_ms = 1000});
         },
         ErrorKind::body, Certificate::valid, false, true},
        {"a reset in the middle of the body",
         [](FaultPeers& p, const std::string& path, std::size_t) {
             p.server().route(
                 path,
                 {.chunks = {std::string(500, 'x'), std::string(500, 'y')}, .chunk_delay_ms = 500, .reset = true});
         },
         ErrorKind::body},
        {"a redirect loop",
         [](FaultPeers& p, const std::string& path, std::size_t) { p.server().route(path, {.redirect = path}); },
         ErrorKind::redirect, Certificate::valid, false, false, ""},
        {"eleven redirects",
         [](FaultPeers& p, const std::string& path, std::size_t) {
             for (int hop = 0; hop < 11; ++hop) {
                 std::string from = hop == 0 ? path : path + "-" + std::to_string(hop);
                 p.server().route(
                     from, {.status = hop % 2 == 0 ? 302 : 307, .redirect = path + "-" + std::to_string(hop + 1)});
             }
             p.server().route(path + "-11", {.body = "arrived"});
         },
         ErrorKind::redirect, Certificate::valid, false, false, "-10"},
        {"a body one byte past the size bound",
         [](FaultPeers& p, const std::string& path, std::size_t bound) {
             p.server().route(path, {.body_file = p.file_of(bound + 1)});
         },
         ErrorKind::body},
        {"a Content-Length larger than the body, then the connection ends",
         [](FaultPeers& p, const std::string& path, std::size_t) {
             p.server().route(path, {.chunks = {"short"}, .content_length = "1000", .close_early = true});
         },
         ErrorKind::body},
        {"a Content-Length larger than the body on a connection kept open",
         [](FaultPeers& p, const std::string& path, std::size_t) {
             p.server().route(path, {.body = "short", .content_length = "1000"});
         },
         ErrorKind::body, Certificate::valid, false, true},
        {"TLS with a certificate for another host", {}, ErrorKind::request, Certificate::wrong_host},
        {"TLS with an expired certificate", {}, ErrorKind::request, Certificate::expired},
        {"TLS with a self-signed certificate", {}, ErrorKind::request, Certificate::self_signed},
        {"a redirect from https to the healthy answer over plain http",
         [](FaultPeers& p, const std::string& path, std::size_t) {
             p.plain().route(path, p.healthy());
             p.server().route(path, {.redirect = p.plain().url(path)});
         },
         ErrorKind::request, Certificate::valid, false, false, "", true},
    };
    return table;
}

std::string FaultPeers::serve(const Fault& fault, const std::string& path, std::size_t bound, const Route& healthy) {
    healthy_ = healthy;
    if (fault.serve) {
        fault.serve(*this, path, bound);
    } else {
        server_.route(path, healthy);
    }
    if (fault.silent) return "https://127.0.0.1:" + std::to_string(silent_.port());
    return server_.url("", fault.certificate);
}

// The client's own text for fault at origin + path.
std::string client_text(const Fault& fault, const std::string& origin, const std::string& path) {
    std::string url = origin + path + fault.failing_suffix;
    switch (fault.kind) {
        case ErrorKind::request: return "error sending request for url (" + url + ")";
        case ErrorKind::redirect: return "error following redirect for url (" + url + ")";
        case ErrorKind::body: return "error decoding response body";
        case ErrorKind::builder: break;
    }
    return "builder error";
}

// Checks how long a fault took: never past the stuck bound, and no earlier
// than the time-out when only the time-out can end it.
void expect_ended_in_time(const Fault& fault, Clock::duration took) {
    EXPECT_LT(took, kStuck) << "ended by itself";
    if (fault.ends_by_time_out) {
        EXPECT_GE(took, kTimeOut) << "ended by the time-out, not by the server";
    }
}

// The CPU time the calling thread has used.
Clock::duration thread_cpu_time() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The main thread of the program on the fake engine, pumped as its event
// loop runs it, with a page call of window main answered on each turn. Notes
// the longest time between two answered page calls, and how much of it the
// thread itself ran: the rest it waited, for the system's scheduler or for
// something of the program's.
class AnsweringMainThread {
public:
    explicit AnsweringMainThread(UpdateProgram& program) : program_(program) {}

    // Runs start on the main thread, as a page call or a tray click would,
    // then runs until done holds; false when it did not within kStuck.
    bool run(const std::function<void()>& start, const std::function<bool()>& done) {
        auto* window = program_.program.window();
        if (window == nullptr) return false;
        auto deadline = Clock::now() + kStuck;
        auto last = Clock::now();
        auto last_cpu = thread_cpu_time();
        start();
        for (;;) {
            auto answer = window->invoke("get_client_info");
            if (!program_.program.backend.run_until([&] { return answer->answered; }, kStuck)) return false;
            auto now = Clock::now();
            auto cpu = thread_cpu_time();
            if (now - last > longest_) {
                longest_ = now - last;
                longest_running_ = cpu - last_cpu;
            }
            last = now;
            last_cpu = cpu;
            if (done()) return true;
            if (now >= deadline) return false;
            // Jobs from the workers, and a short wait for them.
            program_.program.backend.run_until(done, 2ms);
        }
    }

    // Prints the longest wait under this table's name. Only a wait for a
    // worker's network exchange lasts as long as a time-out; the target is
    // printed, never held against a loaded machine.
    void report(const char* table) const {
        EXPECT_LT(longest_, kTimeOut) << "the main thread waited for a network exchange";
        double ms = std::chrono::duration<double, std::milli>(longest_).count();
        double running = std::chrono::duration<double, std::milli>(longest_running_).count();
        std::printf(
            "longest main-thread stall during the %s faults: %.1f ms, %.1f ms of it running (target: under 50 ms)\n",
            table, ms, running);
        std::fflush(stdout);
        ::testing::Test::RecordProperty(std::string("longest_main_thread_stall_ms_") + table,
                                        std::to_string(static_cast<int>(ms + 0.5)));
    }

private:
    UpdateProgram& program_;
    Clock::duration longest_{};
    Clock::duration longest_running_{};
};

TEST(NetworkFaults, TheClientEndsEachWithItsError) {
    HttpsTestServer server(HttpsTestServer::Mode::tls, true);
    FaultPeers peers(server);
    constexpr std::size_t kBound = 64 * 1024;
    for (std::size_t i = 0; i < faults().size(); ++i) {
        const auto& fault = faults()[i];
        SCOPED_TRACE(fault.name);
        std::string path = "/client" + std::to_string(i);
        std::string origin = peers.serve(fault, path, kBound, {.body = "healthy"});
        base::http::Request request;
        request.url = origin + path;
        request.timeout = kTimeOut;
        request.max_body = kBound;
        request.test_ca_file = server.ca_file();
        request.redirects_keep_https = true;  // as the update paths ask
        auto started = Clock::now();
        auto response = base::http::get(request);
        expect_ended_in_time(fault, Clock::now() - started);
        ASSERT_FALSE(response) << "a fault reported as success";
        EXPECT_EQ(response.error().kind, fault.kind) << response.error().detail;
        EXPECT_EQ(response.error().text(), client_text(fault, origin, path)) << response.error().detail;
    }
}

// The program with every path's time-out shortened, and no address stored.
struct FaultProgram {
    FaultProgram() {
        program.environment.check_timeout = kTimeOut;
        program.environment.probe_timeout = kTimeOut;
        program.environment.download_timeout = kTimeOut;
        program.environment.max_package_size = kMaxPackage;
        auto before_setup = program.program.before_setup;
        program.program.before_setup = [this, before_setup](const shell::ApplicationHandle& app) {
            before_setup(app);
            app.manage(core::ProbeOptions{.timeout = kTimeOut, .test_ca_file = program.server.ca_file()});
        };
    }

    static constexpr std::size_t kMaxPackage = 64 * 1024;
    UpdateProgram program{true};
    FaultPeers peers{program.server};
    AnsweringMainThread main_thread{program};
};

TEST(NetworkFaults, TheServerProbeAnswersThePageThatNoServerAnswers) {
    FaultProgram f;
    ASSERT_TRUE(f.program.start(std::nullopt));
    for (std::size_t i = 0; i < faults().size(); ++i) {
        const auto& fault = faults()[i];
        if (fault.probe_follows) continue;
        SCOPED_TRACE(fault.name);
        std::string base = "/probe" + std::to_string(i);
        std::string origin = f.peers.serve(fault, base + "/api-proxy/health/version", core::kMaxProbeBody,
                                           {.body = R"({"version":"2.0.0"})"});
        auto started = Clock::now();
        std::shared_ptr<shell::fake::PageAnswer> answer;
        auto call = [&] { answer = f.program.program.window()->invoke("check_server", {{"url", origin + base}}); };
        ASSERT_TRUE(f.main_thread.run(call, [&] { return answer->answered; }));
        expect_ended_in_time(fault, Clock::now() - started);
        EXPECT_FALSE(answer->ok) << "a fault reported as success: " << answer->value;
        EXPECT_EQ(answer->value, std::string(core::kNoServerText));
    }
    f.main_thread.report("server probe");
}

TEST(NetworkFaults, TheUpdateCheckReportsNoConnection) {
    FaultProgram f;
    ASSERT_TRUE(f.program.start(std::nullopt));
    const auto failure = check_failure_texts(std::nullopt);
    for (std::size_t i = 0; i < faults().size(); ++i) {
        const auto& fault = faults()[i];
        SCOPED_TRACE(fault.name);
        std::string base = "/check" + std::to_string(i);
        std::string origin = f.peers.serve(fault, base + std::string(testing::kCheckPath),
                                           facilities::updater::kMaxReleaseDocumentSize, {.status = 204});
        clear_last_check_notice(f.program.app());  // each row notifies
        auto notified = f.program.notifications->bodies().size();
        auto started = Clock::now();
        auto check = [&] { start_update_check(f.program.app(), origin + base, false); };
        auto reported = [&] {
            return f.program.entry()->text != "Suche nach Updates…" &&
                   f.program.notifications->bodies().size() > notified;
        };
        ASSERT_TRUE(f.main_thread.run(check, reported)) << f.program.entry()->text;
        expect_ended_in_time(fault, Clock::now() - started);
        EXPECT_EQ(f.program.entry()->text, failure.entry_text);
        EXPECT_TRUE(f.program.entry()->enabled);
        EXPECT_EQ(f.program.notifications->bodies().back(), failure.body);
        EXPECT_FALSE(core::get_update_flow(f.program.app()).update_available.load());
    }
    f.main_thread.report("update check");
}

// The status probe after a refused check: a redirect onto plain http gives no
// status, as no answer does.
TEST(NetworkFaults, TheStatusProbeFollowsNoRedirectOffHttps) {
    FaultProgram f;
    ASSERT_TRUE(f.program.start(std::nullopt));
    HttpsTestServer& plain = f.peers.plain();
    const std::string path = "/status" + std::string(testing::kCheckPath);
    plain.route(path, {.status = 200});
    f.program.server.route(path, {.status = 404, .then = {{.redirect = plain.url(path)}}});
    auto check = [&] { start_update_check(f.program.app(), f.program.server.url("/status"), false); };
    auto reported = [&] { return !f.program.notifications->bodies().empty(); };
    ASSERT_TRUE(f.main_thread.run(check, reported));
    const auto failure = check_failure_texts(std::nullopt);
    EXPECT_EQ(f.program.entry()->text, failure.entry_text);
    EXPECT_EQ(f.program.notifications->bodies().back(), failure.body);
    EXPECT_EQ(f.program.requests(path), 2u) << "the check and its status probe";
    EXPECT_TRUE(plain.requests().empty()) << "nothing asked over plain http";
}

TEST(NetworkFaults, ThePackageDownloadFailsWithTheClientsText) {
    FaultProgram f;
    ASSERT_TRUE(f.program.start(std::nullopt));
    const std::string menu_text = "Auf Version 1.9.0 aktualisieren";
    const std::string package = testing::nsis_package(4096);
    const std::string signature = testing::signing_keys().sign(package);
    for (std::size_t i = 0; i < faults().size(); ++i) {
        const auto& fault = faults()[i];
        SCOPED_TRACE(fault.name);
        std::string path = "/package" + std::to_string(i) + ".exe";
        std::string origin = f.peers.serve(fault, path, FaultProgram::kMaxPackage, {.body = package});
        facilities::updater::FoundUpdate found;
        found.version = "1.9.0";
        found.current_version = "1.8.0";
        found.download_url = origin + path;
        found.signature = signature;
        found.timeout = kTimeOut;
        auto notified = f.program.notifications->bodies().size();
        auto started = Clock::now();
        auto install = [&] { start_update_install(f.program.app(), found, menu_text); };
        auto recovered = [&] {
            return f.program.notifications->bodies().size() >= notified + 2 &&
                   !core::get_update_flow(f.program.app()).install_running.load();
        };
        ASSERT_TRUE(f.main_thread.run(install, recovered));
        expect_ended_in_time(fault, Clock::now() - started);
        EXPECT_EQ(f.program.entry()->text, menu_text);
        EXPECT_TRUE(f.program.entry()->enabled);
        EXPECT_EQ(f.program.notifications->bodies().back(),
                  "Update fehlgeschlagen: " + client_text(fault, origin, path) +
                      ". Die Download-Seite wird im Browser geöffnet.");
        EXPECT_FALSE(f.program.launcher->ended()) << "nothing installed";
    }
    f.main_thread.report("package download");
}

}  // namespace
}  // namespace vindora::update
