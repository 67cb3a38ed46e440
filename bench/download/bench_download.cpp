// A 256 MiB package over loopback HTTPS from the local test server, whole
// process against whole process, in the same run:
//   download: the install's download (into memory, with the progress rule)
//             beside the curl command-line tool writing the same bytes to
//             /dev/shm (memory too);
//   download + verification: the same download with the prehashed signature
//             checked as the bytes arrive, beside curl to /dev/shm followed by
//             `minisign -V` on the file it wrote.
// Pairs alternate which side goes first; prints medians with their spread,
// peak resident memory and the ratio of each pair.
//
// bench_download [MiB] [pairs]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "facilities/updater/package_download.hpp"
#include "facilities/updater/signature_verifier.hpp"
#include "bench_child.hpp"
#include "support/https_test_server.hpp"
#include "update/download_progress.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = vindora::bench;
namespace updater = vindora::facilities::updater;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Our side: the install's download, with the entry's percentage computed for
// every piece, and with signature and key given, the check as it runs in the
// install.
int download_child(const std::string& url, const std::string& ca_file, std::uint64_t expected,
                   const char* signature_path, const char* key_path) {
    updater::FoundUpdate update;
    update.download_url = url;
    update.timeout = std::chrono::seconds(600);
    std::optional<updater::PackageVerifier> verifier;
    if (signature_path != nullptr) {
        verifier.emplace(vindora::base::base64::encode(read_text(signature_path)),
                         vindora::base::base64::encode(read_text(key_path)), true);
    }
    vindora::update::DownloadProgress progress;
    int shown = 0;
    auto package = updater::download_package(
        update,
        [&](std::uint64_t length, std::optional<std::uint64_t> total) { shown += progress.add(length, total).has_value(); },
        ca_file, updater::kMaxPackageSize, verifier ? &*verifier : nullptr);
    if (!package) {
        std::fprintf(stderr, "download failed: %s\n", package.error().text().c_str());
        return 1;
    }
    if (package->size() != expected || shown != 101) {
        std::fprintf(stderr, "got %zu bytes, %d progress texts\n", package->size(), shown);
        return 1;
    }
    if (verifier) {
        if (auto verified = verifier->finish(*package); !verified) {
            std::fprintf(stderr, "verification failed: %s\n", verified.message().c_str());
            return 1;
        }
    }
    return 0;
}

void must(bool ok, const char* what) { bench::must(ok, "bench_download", what); }

struct Row {
    std::vector<double> ours, theirs, ours_peak, theirs_peak, ours_cpu, theirs_cpu;
};

void print_row(const char* ours_name, const char* theirs_name, const Row& row) {
    std::printf("  %s\n    wall %s s, processor %s s, peak RSS %s MiB\n", ours_name, bench::summary(row.ours).c_str(),
                bench::summary(row.ours_cpu).c_str(), bench::summary(row.ours_peak, "%.1f").c_str());
    std::printf("  %s\n    wall %s s, processor %s s, peak RSS %s MiB\n", theirs_name,
                bench::summary(row.theirs).c_str(), bench::summary(row.theirs_cpu).c_str(),
                bench::summary(row.theirs_peak, "%.1f").c_str());
    std::printf("  ratio ours / peer, per pair: wall %s, processor %s\n",
                bench::summary(bench::pair_ratios(row.ours, row.theirs), "%.2f").c_str(),
                bench::summary(bench::pair_ratios(row.ours_cpu, row.theirs_cpu), "%.2f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 7) && std::string(argv[1]) == "--download-child") {
        return download_child(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10), argc == 7 ? argv[5] : nullptr,
                              argc == 7 ? argv[6] : nullptr);
    }

    std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    int pairs = argc > 2 ? std::atoi(argv[2]) : 9;
    must(mib > 0 && pairs > 0, "reading the arguments [MiB] [pairs]");
    char pattern[] = "/tmp/vindora-bench-download-XXXXXX";
    must(mkdtemp(pattern) != nullptr, "mkdtemp");
    fs::path dir = pattern;
    auto package = (dir / "package.bin").string(), sig = (dir / "package.bin.minisig").string();
    auto pub = (dir / "k.pub").string(), key = (dir / "k.key").string();
    must(bench::write_package(package, mib), "writing the package");
    must(std::system(("minisign -G -W -p " + pub + " -s " + key + " </dev/null >/dev/null").c_str()) == 0, "minisign -G");
    must(std::system(("minisign -S -s " + key + " -m " + package + " -t bench >/dev/null").c_str()) == 0, "minisign -S");
    // curl's copy lands in memory, as ours does; minisign reads it from there
    // with the signature beside it.
    char shm_pattern[] = "/dev/shm/vindora-bench-download-XXXXXX";
    must(mkdtemp(shm_pattern) != nullptr, "mkdtemp in /dev/shm");
    fs::path shm = shm_pattern;
    auto copy = (shm / "package.bin").string();
    fs::copy_file(sig, shm / "package.bin.minisig");

    vindora::test_support::HttpsTestServer server;
    vindora::test_support::Route route;
    route.body_file = package;
    server.route("/package.bin", route);
    const std::string url = server.url("/package.bin");
    const std::string size = std::to_string(mib << 20);

    const std::vector<std::string> curl = {"curl", "-sS", "--fail", "--cacert", server.ca_file(), "-o", copy, url};
    const std::vector<std::string> minisign = {"minisign", "-V", "-q", "-p", pub, "-m", copy};
    const std::vector<std::string> ours_download = {"/proc/self/exe", "--download-child", url, server.ca_file(), size};
    std::vector<std::string> ours_verified = ours_download;
    ours_verified.insert(ours_verified.end(), {sig, pub});

    // One unmeasured run of each side first.
    must(bench::ran_well(bench::run_child(curl)) && bench::ran_well(bench::run_child(ours_download)), "a first run");
    fs::remove(copy);

    Row download, verified;
    const double load = bench::load_average();
    for (int pair = 0; pair < pairs; ++pair) {
        auto theirs_download = [&] {
            auto c = bench::run_child(curl);
            must(bench::ran_well(c), "curl");
            download.theirs.push_back(c.seconds), download.theirs_peak.push_back(c.peak_mib);
            download.theirs_cpu.push_back(c.cpu_seconds);
            fs::remove(copy);
        };
        auto theirs_verified = [&] {
            auto c = bench::run_child(curl);
            must(bench::ran_well(c), "curl");
            auto m = bench::run_child(minisign);
            must(bench::ran_well(m), "minisign -V");
            verified.theirs.push_back(c.seconds + m.seconds);
            verified.theirs_cpu.push_back(c.cpu_seconds + m.cpu_seconds);
            verified.theirs_peak.push_back(std::max(c.peak_mib, m.peak_mib));
            fs::remove(copy);
        };
        auto ours = [&](Row& row, const std::vector<std::string>& args) {
            auto o = bench::run_child(args);
            must(bench::ran_well(o), "our download");
            row.ours.push_back(o.seconds), row.ours_peak.push_back(o.peak_mib), row.ours_cpu.push_back(o.cpu_seconds);
        };
        if (pair % 2 == 0) {
            theirs_download();
            ours(download, ours_download);
            theirs_verified();
            ours(verified, ours_verified);
        } else {
            ours(download, ours_download);
            theirs_download();
            ours(verified, ours_verified);
            theirs_verified();
        }
    }
    fs::remove_all(dir);
    fs::remove_all(shm);

    std::printf("bench_download: %llu MiB package over loopback HTTPS, %d interleaved pairs, load %.1f on %ld cores\n",
                static_cast<unsigned long long>(mib), pairs, load, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  median (min\u2013max)\n");
    std::printf(" download\n");
    print_row("ours, download_package into memory with progress:", "curl -o /dev/shm/..., same address:", download);
    std::printf(" download + verification (prehashed signature)\n");
    print_row("ours, the same download checking the signature as it reads:",
              "curl -o /dev/shm/..., then minisign -V on that file:", verified);
    return 0;
}
