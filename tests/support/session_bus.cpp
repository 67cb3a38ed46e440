/*
 * Runs the notification service script as a child process for a test's lifetime and reads back the
 * calls it logged. The constructor makes a private temporary folder, starts the script with a log
 * path inside it and the options, and counts the service as ready only when the script's first
 * output line is exactly "ready". The destructor stops the child and deletes the folder, log
 * included. received() reads that log back as one JSON value per line.
 */
#include "support/session_bus.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace vindora::test_support {
namespace {

// mkdtemp fills in the trailing XXXXXX in place and creates the folder; an empty string means it
// failed, and the constructor then starts nothing.
std::string make_temp_dir(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// Starts argv with its standard output on a pipe; answers the first line it
// prints (empty when it prints none within 20 s) and its process id.
std::string spawn_and_read_line(std::vector<std::string> args, pid_t& pid) {
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and it closes both original ends.
    // The parent therefore holds the only read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn, not posix_spawnp: argv[0] must be a path, since it is not looked up in PATH. On
    // failure pid is -1, so the loop below never runs and the result is empty.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read returns 0 once the child exits or closes its
    // output. The loop then ends instead of waiting.
    close(out[1]);
    std::string line;
    while (pid > 0 && line.find('\n') == std::string::npos) {
        pollfd ready{out[0], POLLIN, 0};
        // Each wait allows 20 s for more output. A timeout, an error or EOF ends the loop with
        // whatever text arrived.
        if (poll(&ready, 1, 20000) <= 0) break;
        char buffer[256];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Only the text before the first newline counts, so "ready\nmore" gives "ready".
    return line.substr(0, line.find('\n'));
}

void end(pid_t pid) {
    if (pid <= 0) return;
    // SIGTERM, then waitpid, so the child is reaped rather than left behind.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace

NotificationService::NotificationService(const Options& options) : dir_(make_temp_dir("vindora-notifications")) {
    if (dir_.empty()) return;
    std::string capabilities;
    // Joins with commas: {"body", "actions"} gives "body,actions", and an empty list gives an
    // empty argument.
    for (const auto& capability : options.capabilities) capabilities += (capabilities.empty() ? "" : ",") + capability;
    std::vector<std::string> args = {VINDORA_TEST_PYTHON, VINDORA_TEST_NOTIFICATION_SERVICE_SCRIPT, "--log",
                                     dir_ + "/received.jsonl", "--capabilities", capabilities};
    if (options.hang) args.emplace_back("--hang");
    ready_ = spawn_and_read_line(std::move(args), pid_) == "ready";
}

NotificationService::~NotificationService() {
    end(pid_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<nlohmann::json> NotificationService::received() const {
    std::vector<nlohmann::json> out;
    std::ifstream log(dir_ + "/received.jsonl");
    std::string line;
    while (std::getline(log, line)) {
        // Parsing without exceptions: a line that is not complete JSON comes back discarded and is
        // skipped.
        auto call = nlohmann::json::parse(line, nullptr, false);
        if (!call.is_discarded()) out.push_back(std::move(call));
    }
    return out;
}

}  // namespace vindora::test_support
