// One run of the real program against the local test servers: 1,000 update
// checks from the tray entry and 1,000 probes from the setup page, driven as
// the user drives them (the tray over D-Bus, the Return key in the address
// field). Updates go over https only, and the executable trusts only the
// system's authorities, so each check ends at the TLS test server's unknown
// certificate, through the whole failure report; the probes get a whole answer
// over http that names no server, so the page stays for the next. Prints the program's open files, threads and resident memory before,
// after the first hundred of each and at the end, with the ratios, then its
// processor time over 60 s with window main hidden.
//
// bench_soak [checks] [probes] [idle seconds]
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench_child.hpp"
#include "support/desktop_program.hpp"
#include "support/https_test_server.hpp"
#include "support/pointer.hpp"
#include "support/private_session.hpp"
#include "support/tray_host.hpp"
#include "window_manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vindora::test::Host;
using vindora::test::iterate_until;

// A display and a session bus of the bench's own, before GLib reads them.
const vindora::test::PrivateDisplay display;
const vindora::test::PrivateSessionBus bus;

constexpr int kMenuChangeServer = 4;
constexpr int kMenuUpdate = 5;
constexpr const char* kUpdateIdle = "5 Update-Pr\u00fcfung fehlgeschlagen (keine Verbindung) \u2013 erneut pr\u00fcfen on";
constexpr const char* kUpdateFailed = "fehlgeschlagen (keine Verbindung)";
constexpr const char* kProbe = "/api-proxy/health/version";

void must(bool ok, const char* what) { vindora::bench::must(ok, "bench_soak", what); }

struct Resources {
    long fds = 0;
    long threads = 0;
    long rss_kib = 0;
};

Resources resources_of(pid_t pid) {
    Resources r;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++r.fds;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) r.threads = std::strtol(line.c_str() + 8, nullptr, 10);
        if (line.rfind("VmRSS:", 0) == 0) r.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return r;
}

// utime + stime of the process, in clock ticks.
long long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields 3 on; utime and stime are the 14th and 15th of the line.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::atoll(field.c_str());
        if (n == 15) stime = std::atoll(field.c_str());
    }
    return utime + stime;
}

std::size_t count(const vindora::test_support::HttpsTestServer& server, const std::string& target) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target.rfind(target, 0) == 0;
    return n;
}

bool menu_item_is(Host& host, const std::string& line) {
    for (const auto& item : host.menu()) {
        if (item == line) return true;
    }
    return false;
}

void settle(std::chrono::milliseconds time) {
    auto until = std::chrono::steady_clock::now() + time;
    (void)iterate_until([&] { return std::chrono::steady_clock::now() > until; }, time + 1s);
}

void print_row(const char* name, long start, long warm, long end) {
    std::printf("%-24s %10ld %10ld %10ld %9.2fx %9.2fx\n", name, start, warm, end,
                static_cast<double>(end) / static_cast<double>(start), static_cast<double>(end) / static_cast<double>(warm));
}

}  // namespace

int main(int argc, char** argv) {
    const int checks = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int probes = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int idle_seconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const int warm_up = std::min(100, std::min(checks, probes));
    must(bus.started(), "the session bus");

    char pattern[] = "/tmp/vindora-soak-XXXXXX";
    must(mkdtemp(pattern) != nullptr, "the scratch folder");
    const fs::path home = pattern;
    // The web view's caches and data go there too.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        fs::create_directories(home / name);
        setenv(name, (home / name).c_str(), 1);
    }

    using vindora::test_support::HttpsTestServer;
    HttpsTestServer updates(HttpsTestServer::Mode::tls);
    HttpsTestServer server(HttpsTestServer::Mode::plain);
    must(updates.port() > 0 && server.port() > 0, "the test servers");
    // No server answers there (204), so the setup page stays and the next
    // Return probes again.
    server.route(kProbe, {.status = 204});
    const fs::path folder = home / "program" / "config" / "app.vindora.desktop";
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << "{\n  \"server_url\": \"" << updates.url("/") << "\"\n}";

    Host host;
    host.own_watcher();
    host.listen("com.canonical.dbusmenu");
    auto failures = [&] {
        std::size_t n = 0;
        for (const auto& params : host.signal_params) n += params.find(kUpdateFailed) != std::string::npos;
        return n;
    };
    vindora::test::DesktopProgram program(VINDORA_DESKTOP_EXE, home / "program", {},
                                          vindora::test::RuntimeFolder::own);
    must(program.started(), "the program's start");
    must(iterate_until([&] { return !host.registered.empty() || program.ended(); }, 30s) && !program.ended(),
         "the tray icon");
    must(iterate_until([] { return vindora::test::shown_windows_titled("Vindora") == 1; }, 30s), "window main");
    if (!iterate_until([&] { return menu_item_is(host, kUpdateIdle); }, 30s)) {
        for (const auto& item : host.menu()) std::fprintf(stderr, "menu: %s\n", item.c_str());
        for (const auto& r : server.requests()) std::fprintf(stderr, "request: %s\n", r.target.c_str());
        must(false, "the first update check");
    }
    settle(2s);
    const Resources start = resources_of(program.pid());
    Resources warm;

    auto check_once = [&] {
        std::size_t before = failures();
        host.click(kMenuUpdate);
        must(iterate_until([&] { return failures() > before && menu_item_is(host, kUpdateIdle); }, 30s),
             "an update check");
    };
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < warm_up; ++i) check_once();

    // The setup page of the change of address, with the stored address
    // selected in its field; Return probes it.
    host.click(kMenuChangeServer);
    settle(1s);
    auto at = vindora::test::geometry_of_window_titled("Vindora");
    must(at.has_value(), "window main's place");
    must(vindora::test::move_pointer_to(at->x + at->width / 2, at->y + at->height - 20), "the pointer");
    // The field holds the stored address, selected: typed over.
    must(vindora::test::type_text(server.url("/")), "typing the address");
    auto probe_once = [&] {
        std::size_t before = count(server, kProbe);
        must(vindora::test::type_text("\n"), "the Return key");
        must(iterate_until([&] { return count(server, kProbe) > before; }, 30s), "a probe");
    };
    for (int i = 0; i < warm_up; ++i) probe_once();
    settle(2s);
    warm = resources_of(program.pid());

    for (int i = warm_up; i < probes; ++i) probe_once();
    for (int i = warm_up; i < checks; ++i) check_once();
    double busy_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    settle(2s);
    const Resources end = resources_of(program.pid());
    must(!program.ended(), "the program's run");

    std::printf("%d update checks and %d probes in one run, %.1f s (the server answered %zu probes)\n", checks, probes,
                busy_seconds, count(server, kProbe));
    std::printf("%-24s %10s %10s %10s %10s %10s\n", "program", "start", "warm", "end", "end/start", "end/warm");
    print_row("open file descriptors", start.fds, warm.fds, end.fds);
    print_row("threads", start.threads, warm.threads, end.threads);
    print_row("resident memory (KiB)", start.rss_kib, warm.rss_kib, end.rss_kib);

    // Idle: window main closed to the tray.
    must(vindora::test::close_windows_titled("Vindora") == 1, "closing window main");
    must(iterate_until([] { return vindora::test::shown_windows_titled("Vindora") == 0; }, 10s), "hiding window main");
    settle(2s);
    long long ticks0 = cpu_ticks(program.pid());
    auto idle0 = std::chrono::steady_clock::now();
    settle(std::chrono::seconds(idle_seconds));
    long long ticks1 = cpu_ticks(program.pid());
    double idle_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle0).count();
    double cpu_seconds = static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("idle with window main hidden: %.2f s of processor time in %.1f s = %.3f%% of one core (target < 0.5%%)\n",
                cpu_seconds, idle_wall, 100.0 * cpu_seconds / idle_wall);

    must(!program.ended(), "the program's idle run");
    host.click(9);  // Beenden
    must(program.wait_for_end(10s), "the end through Beenden");
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
