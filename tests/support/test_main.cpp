// The main of every test executable: GoogleTest's run, guarded so that a
// process that ends before the run has come to its end (an exit from inside a
// test, such as a second start of the program that ends its process) never
// ends with code 0, which would count every test it skipped as passed.
//
// Linux: the tests run in a child process and the parent answers for it, so
// even an end that runs no hooks (quick_exit, _Exit) is caught. Windows: an
// exit hook turns an early exit into a failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// The code of a run that ended early; what GoogleTest's own failures are not.
constexpr int kEndedEarly = 3;

const char kEndedEarlyText[] = "the test process ended before its tests had run to the end\n";

// A death test's child runs one statement and ends as that statement ends it.
bool is_death_test_child(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
    }
    return false;
}

std::atomic<bool>* finished = nullptr;

void refuse_early_end() {
    // A death test's statement ends its forked child as it must.
    if (finished == nullptr || finished->load() || testing::internal::InDeathTestChild()) return;
    std::fputs(kEndedEarlyText, stderr);
    std::fflush(nullptr);
    std::_Exit(kEndedEarly);
}

#ifndef _WIN32
// Runs the tests in a child; answers in the parent with the child's code, or
// kEndedEarly when it ended with 0 before the run's end. Returns in the child.
[[nodiscard]] bool run_in_child(int& code) {
    void* shared = mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return false;
    finished = new (shared) std::atomic<bool>(false);
    std::fflush(nullptr);
    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Gone with the parent, as the tests went with the process before.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(kEndedEarly);
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            code = kEndedEarly;
            return true;
        }
    }
    if (WIFSIGNALED(status)) {
        // Ends the same way, so that the runner reports what it reported before.
        std::fflush(nullptr);
        std::signal(WTERMSIG(status), SIG_DFL);
        ::kill(getpid(), WTERMSIG(status));
        code = 128 + WTERMSIG(status);
    } else {
        code = WEXITSTATUS(status);
        if (code == 0 && !finished->load()) {
            std::fputs(kEndedEarlyText, stderr);
            code = kEndedEarly;
        }
    }
    return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (!is_death_test_child(argc, argv)) {
#ifndef _WIN32
        int code = 0;
        if (run_in_child(code)) return code;
#endif
        if (finished == nullptr) finished = new std::atomic<bool>(false);
        std::atexit(refuse_early_end);
    }
    testing::InitGoogleMock(&argc, argv);
    int code = RUN_ALL_TESTS();
    if (finished != nullptr) finished->store(true);
    return code;
}
