// The check of a 256 MiB prehashed package beside Debian's `minisign -V` on the
// same files, whole process against whole process: each reads the package
// file and verifies its signature. Ours keeps the bytes it read, as the
// program holds a downloaded package until the installer takes it; minisign
// reads through a small buffer. Runs alternate which side goes first; prints
// medians with their spread and the ratio of each pair.
//
// bench_verify [MiB] [pairs]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "facilities/updater/signature_verifier.hpp"
#include "platform/memory_hint.hpp"
#include "bench_child.hpp"

namespace {

namespace fs = std::filesystem;
namespace bench = vindora::bench;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Our side, a process of its own: reads the package file piece by piece into
// the buffer that keeps it, each piece going to the check as it is read, then
// ends the check. The digest is computed here: a file in the page cache comes
// faster than it is hashed, so a thread of its own (as the download has) would
// only add its copies.
int verify_child(const char* package_path, const char* signature_path, const char* key_path) {
    auto signature = vindora::base::base64::encode(read_text(signature_path));
    auto key = vindora::base::base64::encode(read_text(key_path));
    vindora::facilities::updater::PackageVerifier verifier(signature, key);
    // As the download keeps it: one block of the file's size, hinted as the
    // download's is.
    const std::size_t size = fs::file_size(package_path);
    std::unique_ptr<std::uint8_t[]> package(new std::uint8_t[size]);
    vindora::platform::expect_filling(package.get(), size);
    int fd = open(package_path, O_RDONLY);
    if (fd < 0) return 2;
    std::size_t filled = 0;
    while (filled < size) {
        auto n = read(fd, package.get() + filled, std::min<std::size_t>(1 << 20, size - filled));
        if (n <= 0) return 2;
        verifier.add(std::span(package.get() + filled, static_cast<std::size_t>(n)));
        filled += static_cast<std::size_t>(n);
    }
    close(fd);
    auto result = verifier.finish(std::span(package.get(), size));
    if (!result) {
        std::fprintf(stderr, "verification failed: %s\n", result.message().c_str());
        return 1;
    }
    return 0;
}

void must(bool ok, const char* what) { bench::must(ok, "bench_verify", what); }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--verify-child") return verify_child(argv[2], argv[3], argv[4]);

    std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    int pairs = argc > 2 ? std::atoi(argv[2]) : 9;
    must(mib > 0 && pairs > 0, "reading the arguments [MiB] [pairs]");
    char pattern[] = "/tmp/vindora-bench-verify-XXXXXX";
    must(mkdtemp(pattern) != nullptr, "mkdtemp");
    fs::path dir = pattern;
    auto pub = (dir / "k.pub").string(), key = (dir / "k.key").string();
    auto package = (dir / "package.bin").string(), sig = (dir / "package.bin.minisig").string();

    must(std::system(("minisign -G -W -p " + pub + " -s " + key + " </dev/null >/dev/null").c_str()) == 0, "minisign -G");
    must(bench::write_package(package, mib), "writing the package");
    must(std::system(("minisign -S -s " + key + " -m " + package + " -t bench >/dev/null").c_str()) == 0, "minisign -S");

    const std::vector<std::string> theirs_args = {"minisign", "-V", "-q", "-p", pub, "-m", package};
    const std::vector<std::string> ours_args = {"/proc/self/exe", "--verify-child", package, sig, pub};
    // One unmeasured run of each: the file is in the page cache for both.
    must(bench::ran_well(bench::run_child(theirs_args)) && bench::ran_well(bench::run_child(ours_args)), "a first run");

    std::vector<double> ours, theirs, ours_peak, theirs_peak, ours_cpu, theirs_cpu;
    const double load = bench::load_average();
    for (int pair = 0; pair < pairs; ++pair) {
        bench::Measure o{}, t{};
        if (pair % 2 == 0) {
            t = bench::run_child(theirs_args);
            o = bench::run_child(ours_args);
        } else {
            o = bench::run_child(ours_args);
            t = bench::run_child(theirs_args);
        }
        must(bench::ran_well(t), "minisign -V");
        must(bench::ran_well(o), "our verification");
        ours.push_back(o.seconds), ours_peak.push_back(o.peak_mib), ours_cpu.push_back(o.cpu_seconds);
        theirs.push_back(t.seconds), theirs_peak.push_back(t.peak_mib), theirs_cpu.push_back(t.cpu_seconds);
    }
    fs::remove_all(dir);

    std::printf("bench_verify: %llu MiB package, prehashed signature, %d interleaved pairs, load %.1f on %ld cores\n",
                static_cast<unsigned long long>(mib), pairs, load, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  median (min\u2013max)\n");
    std::printf("  ours, a process that reads the file, keeps it and verifies:\n"
                "    wall %s s, processor %s s, peak RSS %s MiB\n",
                bench::summary(ours).c_str(), bench::summary(ours_cpu).c_str(), bench::summary(ours_peak, "%.1f").c_str());
    std::printf("  minisign -V, same file:\n    wall %s s, processor %s s, peak RSS %s MiB\n",
                bench::summary(theirs).c_str(), bench::summary(theirs_cpu).c_str(),
                bench::summary(theirs_peak, "%.1f").c_str());
    std::printf("  ratio ours / minisign -V, per pair: wall %s, processor %s\n",
                bench::summary(bench::pair_ratios(ours, theirs), "%.2f").c_str(),
                bench::summary(bench::pair_ratios(ours_cpu, theirs_cpu), "%.2f").c_str());
    return 0;
}
