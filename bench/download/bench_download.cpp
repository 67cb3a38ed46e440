// Downloads a 256 MiB package over loopback HTTPS from the local test server
// as the install does (into memory, with the progress rule), and in the same
// run lets the curl command-line tool fetch the same address to /dev/null;
// prints the wall-time ratio and our peak resident memory. Each side runs in
// a child process so that its peak resident memory is its own.
//
// bench_download [MiB]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "facilities/updater/package_download.hpp"
#include "bench_child.hpp"
#include "support/https_test_server.hpp"
#include "update/download_progress.hpp"

namespace {

namespace fs = std::filesystem;
using vindora::bench::run_child;

constexpr int kRuns = 3;

// Our side: the install's download, with the entry's percentage computed
// for every piece.
int download_child(const std::string& url, const std::string& ca_file, std::uint64_t expected) {
    vindora::facilities::updater::FoundUpdate update;
    update.download_url = url;
    update.timeout = std::chrono::seconds(600);
    vindora::update::DownloadProgress progress;
    int shown = 0;
    auto package = vindora::facilities::updater::download_package(
        update,
        [&](std::uint64_t length, std::optional<std::uint64_t> total) { shown += progress.add(length, total).has_value(); },
        ca_file);
    if (!package) {
        std::fprintf(stderr, "download failed: %s\n", package.error().text().c_str());
        return 1;
    }
    if (package->size() != expected || shown != 101) {
        std::fprintf(stderr, "got %zu bytes, %d progress texts\n", package->size(), shown);
        return 1;
    }
    return 0;
}

void must(bool ok, const char* what) { vindora::bench::must(ok, "bench_download", what); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--download-child")
        return download_child(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));

    std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    char pattern[] = "/tmp/vindora-bench-download-XXXXXX";
    must(mkdtemp(pattern) != nullptr, "mkdtemp");
    fs::path dir = pattern;
    auto package = (dir / "package.bin").string();
    must(vindora::bench::write_package(package, mib), "writing the package");

    vindora::test_support::HttpsTestServer server;
    vindora::test_support::Route route;
    route.body_file = package;
    server.route("/package.bin", route);
    const std::string url = server.url("/package.bin");
    const std::string size = std::to_string(mib << 20);

    std::vector<double> ours, theirs;
    double ours_peak = 0, theirs_peak = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto c = run_child({"curl", "-sS", "--fail", "--cacert", server.ca_file(), "-o", "/dev/null", url});
        must(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0, "curl");
        theirs.push_back(c.seconds);
        theirs_peak = std::max(theirs_peak, c.peak_mib);

        auto o = run_child({"/proc/self/exe", "--download-child", url, server.ca_file(), size});
        must(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0, "our download");
        ours.push_back(o.seconds);
        ours_peak = std::max(ours_peak, o.peak_mib);
    }
    fs::remove_all(dir);

    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    double o = best(ours), t = best(theirs);
    std::printf("bench_download: %llu MiB package over loopback HTTPS, best of %d runs\n",
                static_cast<unsigned long long>(mib), kRuns);
    std::printf("  ours, download_package into memory with progress: %8.3f s, peak RSS %7.1f MiB (package + %.1f MiB)\n",
                o, ours_peak, ours_peak - static_cast<double>(mib));
    std::printf("  curl -o /dev/null, same address:                   %8.3f s, peak RSS %7.1f MiB\n", t, theirs_peak);
    std::printf("  wall-time ratio ours / curl: %.2f\n", o / t);
    return 0;
}
