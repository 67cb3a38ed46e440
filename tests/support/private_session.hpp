#pragma once
// An X display and a session bus of the test's own, started before main (so
// before GTK or GIO reads $DISPLAY or $DBUS_SESSION_BUS_ADDRESS) and ending
// with the process. Tests that run at the same time then never click into
// each other's windows or register with each other's tray hosts.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
        // Xvfb picks a free display and writes its number.
        if (xvfb_.line().empty()) return;
        setenv("DISPLAY", (":" + xvfb_.line()).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }

private:
    detail::Daemon xvfb_{"Xvfb", {"-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}};
};

class PrivateSessionBus {
public:
    PrivateSessionBus() {
        if (!bus_.line().empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus_.line().c_str(), 1);
    }

private:
    detail::Daemon bus_{"dbus-daemon", {"--session", "--nofork", "--print-address=3"}};
};

}  // namespace vindora::test
