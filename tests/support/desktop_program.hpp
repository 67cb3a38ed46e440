#pragma once
// The executable as users start it, in a child process with a data folder of
// its own; ended at the latest when the object goes.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vindora::test {

// Where running copies meet: the test's runtime folder, shared with the other
// copies it starts, or one of the program's own (a copy that must not meet them).
enum class RuntimeFolder { shared, own };

class DesktopProgram {
public:
    // Runs executable with home/config as its configuration folder and
    // home/work as its working folder.
    DesktopProgram(const std::filesystem::path& executable, std::filesystem::path home,
                   std::vector<std::string> args = {}, RuntimeFolder runtime = RuntimeFolder::shared)
        : home_(std::move(home)) {
        namespace fs = std::filesystem;
        fs::create_directories(home_ / "config");
        fs::create_directories(home_ / "work");
        if (runtime == RuntimeFolder::own) {
            fs::create_directories(home_ / "runtime");
            fs::permissions(home_ / "runtime", fs::perms::owner_all);
        }
        std::string exe = executable.string();
        std::vector<char*> argv{exe.data()};
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
            setenv("VINDORA_SCREENSHOT", screenshot().c_str(), 1);
            if (runtime == RuntimeFolder::own) setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
            if (chdir((home_ / "work").c_str()) != 0) _exit(126);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    ~DesktopProgram() {
        if (pid_ > 0 && !ended()) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, &status_, 0);
        }
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Taken once window main shows its page.
    std::filesystem::path screenshot() const { return home_ / "screen.png"; }
    std::filesystem::path config_home() const { return home_ / "config"; }
    // Waits until the screenshot exists or the program ends.
    void wait_for_screenshot() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(screenshot()) && !ended() && std::chrono::steady_clock::now() < deadline)
            usleep(20000);
    }
    // Waits for the program to end; answers whether it did.
    bool wait_for_end(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ended() && std::chrono::steady_clock::now() < deadline) usleep(20000);
        return ended();
    }
    // Ends the program at once, as a crash or a power cut would: nothing of
    // its own runs any more.
    void kill_now() {
        if (pid_ <= 0 || ended()) return;
        ::kill(pid_, SIGKILL);
        if (wait4(pid_, &status_, 0, &usage_) == pid_) ended_ = true;
    }
    bool ended() {
        if (!ended_ && wait4(pid_, &status_, WNOHANG, &usage_) == pid_) ended_ = true;
        return ended_;
    }
    int status() const { return status_; }
    // The processor time the program took, once it has ended.
    std::chrono::microseconds cpu_time() const {
        auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
        return micros(usage_.ru_utime) + micros(usage_.ru_stime);
    }

private:
    std::filesystem::path home_;
    pid_t pid_ = -1;
    int status_ = 0;
    rusage usage_{};
    bool ended_ = false;
};

}  // namespace vindora::test
