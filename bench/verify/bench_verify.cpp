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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Measure {
    double seconds;
    double peak_mib;
    int status;
};

// Runs argv as a child; wall time and the child's peak resident memory.
Measure run_child(const std::vector<std::string>& args, int* out_fd = nullptr) {
    int pipe_fds[2] = {-1, -1};
    if (out_fd != nullptr && pipe(pipe_fds) != 0) std::abort();
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (out_fd != nullptr) {
            dup2(pipe_fds[1], STDOUT_FILENO);
            close(pipe_fds[0]);
        } else {
            freopen("/dev/null", "w", stdout);
        }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (out_fd != nullptr) {
        close(pipe_fds[1]);
        *out_fd = pipe_fds[0];
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, status};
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

void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench_verify: %s failed\n", what);
        std::exit(1);
    }
}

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
    {
        std::vector<std::uint64_t> block(1 << 17);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        std::FILE* f = std::fopen(package.c_str(), "wb");
        must(f != nullptr, "writing the package");
        for (std::uint64_t written = 0; written < mib << 20; written += block.size() * 8) {
            for (auto& v : block) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                v = x;
            }
            must(std::fwrite(block.data(), 8, block.size(), f) == block.size(), "writing the package");
        }
        std::fclose(f);
    }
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
