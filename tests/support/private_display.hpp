#pragma once
// An X display of the test's own: Xvfb started before main (so before GTK
// reads $DISPLAY) and ended with the process. Windows of tests that run at
// the same time then never cover the one a test clicks into.

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vindora::test {

class PrivateDisplay {
public:
    PrivateDisplay() {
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
            // Xvfb picks a free display and writes its number to fd 3.
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe_fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(pipe_fds[0]);
        if (number.empty()) {
            std::fprintf(stderr, "no display of the test's own: Xvfb did not start\n");
            return;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace vindora::test
