#pragma once
// An X display and a session bus of the test's own, made before main (so
// before GTK or GIO reads $DISPLAY or $DBUS_SESSION_BUS_ADDRESS) and ending
// with the process. Tests that run at the same time then never click into
// each other's windows or register with each other's tray hosts.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vindora::test {

namespace detail {

// A server process that writes where to reach it as one line to its fd 3.
class Daemon {
public:
    Daemon(const char* program, std::vector<const char*> args) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test process, however it ends, and holding none of
            // its files (a death test waits for the end of its child's output).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            dup2(pipe_fds[1], 3);
            close_range(4, ~0U, 0);
            args.insert(args.begin(), program);
            args.push_back(nullptr);
            execvp(program, const_cast<char* const*>(args.data()));
            _exit(127);
        }
        close(pipe_fds[1]);
        char c;
        while (pid_ > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') line_.push_back(c);
        close(pipe_fds[0]);
        if (line_.empty()) std::fprintf(stderr, "%s of the test's own did not start\n", program);
    }
    // Not ended here: GLib's bus connection and GDK's display connection
    // end the process when their server goes, so the server goes with the
    // process (the parent-death signal), after everything else.
    ~Daemon() = default;
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    const std::string& line() const { return line_; }

private:
    pid_t pid_ = -1;
    std::string line_;
};

}  // namespace detail

class PrivateDisplay {
public:
    PrivateDisplay() {
        // Xvfb picks a free display and writes its number. Without -noreset it
        // resets when its last client leaves, and a program started in that
        // moment cannot open the display.
        if (xvfb_.line().empty()) return;
        setenv("DISPLAY", (":" + xvfb_.line()).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }

private:
    detail::Daemon xvfb_{"Xvfb", {"-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}};
};

// A bus that starts no service on demand (no service folders), so that no
// real desktop service joins a test; it allows every name and every call.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        char pattern[] = "/tmp/vindora-bus-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::fprintf(stderr, "no folder for the session bus of the test's own\n");
            return;
        }
        dir_ = pattern;
        std::FILE* config = std::fopen((dir_ + "/bus.conf").c_str(), "w");
        if (config == nullptr) return;
        std::fprintf(config,
                     "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n",
                     dir_.c_str());
        std::fclose(config);
        std::string config_arg = "--config-file=" + dir_ + "/bus.conf";
        bus_.emplace("dbus-daemon", std::vector<const char*>{config_arg.c_str(), "--nofork", "--print-address=3"});
        if (started()) setenv("DBUS_SESSION_BUS_ADDRESS", address().c_str(), 1);
    }
    // The bus itself ends with the process (see Daemon); only its folder goes
    // here, and only in the process that made it (a forked death test's
    // child ends with the parent's copy of this object).
    ~PrivateSessionBus() {
        if (dir_.empty() || getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return bus_ && !bus_->line().empty(); }
    const std::string& address() const {
        static const std::string none;
        return bus_ ? bus_->line() : none;
    }

private:
    pid_t owner_ = getpid();
    std::string dir_;
    std::optional<detail::Daemon> bus_;
};

}  // namespace vindora::test
