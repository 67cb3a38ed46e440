// The server as a child process of a POSIX test.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/https_test_server.hpp"

// Hands the test's own environment, including the proxy exclusions set below, to the spawned
// interpreter.
extern char** environ;

namespace vindora::test_support {

HttpsTestServer::HttpsTestServer(Mode mode, bool faulty_certificates)
    : mode_(mode), faulty_certificates_(faulty_certificates) {
    // A proxy from the environment must not stand between the tests and the server.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "vindora-https-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // Puts an empty routes object in the folder before the server is spawned.
    write_routes();

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdout becomes the pipe's write end, and both original descriptors are closed.
    // Once the parent closes out[1] too, read sees end of file when the server closes its stdout
    // or exits.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::string script = VINDORA_TEST_HTTPS_SERVER_SCRIPT;
    std::string python = VINDORA_TEST_PYTHON;
    std::vector<std::string> args = {python, script, "--dir", dir_};
    if (mode_ == Mode::plain) args.emplace_back("--plain");
    if (faulty_certificates_) args.emplace_back("--faulty-certificates");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so VINDORA_TEST_PYTHON must be a usable path.
    int rc = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start python3");
    }
    pid_ = pid;

    // The server prints its ports once it listens.
    std::string line;
    // Reads until a newline arrives, giving up after 20 s with no data, on a poll error, or at end
    // of file. A partial or empty line then makes read_ports throw.
    while (line.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    read_ports(line);
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        // SIGTERM ends the server, and waitpid reaps it so no zombie remains.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing inside the destructor.
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace vindora::test_support
