#pragma once
// What the benchmarks share: a child process measured on its own (wall time
// and peak resident memory), a package of pseudo-random bytes, medians and
// spreads of interleaved runs, and a stop with a message when a step fails.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vindora::bench {

struct Measure {
    double seconds;
    double peak_mib;
    int status;
    double cpu_seconds;  // user and system time of all its threads
};

inline void must(bool ok, const char* bench, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s failed\n", bench, what);
        std::exit(1);
    }
}

// Runs args as a child; its standard output goes to *out_fd when given (the
// caller reads and closes it), else to /dev/null.
inline Measure run_child(const std::vector<std::string>& args, int* out_fd = nullptr) {
    using Clock = std::chrono::steady_clock;
    int pipe_fds[2] = {-1, -1};
    if (out_fd != nullptr && pipe(pipe_fds) != 0) std::abort();
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (out_fd != nullptr) {
            dup2(pipe_fds[1], STDOUT_FILENO);
            close(pipe_fds[0]);
        } else if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(126);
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
    auto cpu = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, status, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

// A file of mib MiB of xorshift bytes: nothing in it compresses or repeats.
inline bool write_package(const std::string& path, std::uint64_t mib) {
    std::vector<std::uint64_t> block(1 << 17);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    for (std::uint64_t written = 0; written < mib << 20; written += block.size() * 8) {
        for (auto& v : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            v = x;
        }
        if (std::fwrite(block.data(), 8, block.size(), f) != block.size()) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

// The middle value (the mean of the two middle ones for an even count).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "median (min–max)" of a series, with printf's format for one value.
inline std::string summary(const std::vector<double>& v, const char* format = "%.3f") {
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    auto one = [&](double x) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, format, x);
        return std::string(buffer);
    };
    return one(median(v)) + " (" + one(*lo) + "\u2013" + one(*hi) + ")";
}

// Each pair's ratio a[i] / b[i]: runs that share a moment of the machine's
// load are compared with each other.
inline std::vector<double> pair_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
    return out;
}

// The load of the machine over the last minute, as the kernel counts it.
inline double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

inline bool ran_well(const Measure& m) { return WIFEXITED(m.status) && WEXITSTATUS(m.status) == 0; }

}  // namespace vindora::bench
