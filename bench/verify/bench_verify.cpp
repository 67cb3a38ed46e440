// Verifies a 256 MiB prehashed package in memory and, in the same run, lets
// Debian's `minisign -V` verify the same file; prints times, peak memory and the
// ratio. Each side runs in a child process so that its peak resident memory is
// its own.
//
// bench_verify [MiB]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "facilities/updater/signature_verifier.hpp"
#include "bench_child.hpp"

namespace {

namespace fs = std::filesystem;
using vindora::bench::run_child;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The child side of our measurement: reads the package into one buffer, as the
// download holds it, then times the verification alone.
int verify_child(const char* package_path, const char* signature_path, const char* key_path) {
    // As the download holds it: one buffer, reserved for the announced length
    // and filled chunk by chunk.
    auto size = fs::file_size(package_path);
    std::vector<std::uint8_t> package;
    package.reserve(size);
    std::vector<std::uint8_t> chunk(1 << 20);
    int fd = open(package_path, O_RDONLY);
    if (fd < 0) return 2;
    while (true) {
        auto n = read(fd, chunk.data(), chunk.size());
        if (n < 0) return 2;
        if (n == 0) break;
        package.insert(package.end(), chunk.begin(), chunk.begin() + n);
    }
    close(fd);
    auto signature = vindora::base::base64::encode(read_text(signature_path));
    auto key = vindora::base::base64::encode(read_text(key_path));
    auto start = Clock::now();
    auto result = vindora::facilities::updater::verify_update_signature(package, signature, key);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!result) {
        std::fprintf(stderr, "verification failed: %s\n", result.message().c_str());
        return 1;
    }
    std::printf("%.6f\n", seconds);
    return 0;
}

void must(bool ok, const char* what) { vindora::bench::must(ok, "bench_verify", what); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--verify-child") return verify_child(argv[2], argv[3], argv[4]);

    std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    char pattern[] = "/tmp/vindora-bench-verify-XXXXXX";
    must(mkdtemp(pattern) != nullptr, "mkdtemp");
    fs::path dir = pattern;
    auto pub = (dir / "k.pub").string(), key = (dir / "k.key").string();
    auto package = (dir / "package.bin").string(), sig = (dir / "package.bin.minisig").string();

    must(std::system(("minisign -G -W -p " + pub + " -s " + key + " </dev/null >/dev/null").c_str()) == 0, "minisign -G");
    must(vindora::bench::write_package(package, mib), "writing the package");
    must(std::system(("minisign -S -s " + key + " -m " + package + " -t bench >/dev/null").c_str()) == 0, "minisign -S");

    std::vector<double> ours_verify, ours_total, theirs;
    double ours_peak = 0, theirs_peak = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto m = run_child({"minisign", "-V", "-q", "-p", pub, "-m", package});
        must(WIFEXITED(m.status) && WEXITSTATUS(m.status) == 0, "minisign -V");
        theirs.push_back(m.seconds);
        theirs_peak = std::max(theirs_peak, m.peak_mib);

        int fd = -1;
        auto o = run_child({"/proc/self/exe", "--verify-child", package, sig, pub}, &fd);
        char buffer[64] = {};
        auto n = read(fd, buffer, sizeof(buffer) - 1);
        close(fd);
        must(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0 && n > 0, "our verification");
        ours_verify.push_back(std::strtod(buffer, nullptr));
        ours_total.push_back(o.seconds);
        ours_peak = std::max(ours_peak, o.peak_mib);
    }
    fs::remove_all(dir);

    auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    double ov = best(ours_verify), ot = best(ours_total), th = best(theirs);
    std::printf("bench_verify: %llu MiB package, prehashed signature, best of %d runs\n",
                static_cast<unsigned long long>(mib), kRuns);
    std::printf("  ours, verify_update_signature on the package in memory: %8.3f s\n", ov);
    std::printf("  ours, whole child (file read into memory + verify):     %8.3f s, peak RSS %7.1f MiB "
                "(package %llu MiB + %.1f MiB)\n",
                ot, ours_peak, static_cast<unsigned long long>(mib), ours_peak - static_cast<double>(mib));
    std::printf("  minisign -V, whole process (streams the file):          %8.3f s, peak RSS %7.1f MiB\n", th,
                theirs_peak);
    std::printf("  ratio ours (verify) / minisign -V: %.2f   ours (whole child) / minisign -V: %.2f\n", ov / th,
                ot / th);
    return 0;
}
