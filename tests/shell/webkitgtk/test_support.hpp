#pragma once
// Helpers of the tests that drive the real web view.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vindora::test {

// A home of its own for the web view's data, settings and downloads (the
// download folder and HOME point into it too, so that a test sees every file
// a download could leave), and a runtime folder of its own. Made
// before main, so before GLib reads the variables. The web view's helper
// processes may still write into it at exit, so leftovers of runs whose
// process is gone are removed at the next start.
struct ScratchHome {
    std::filesystem::path root;

    ScratchHome() {
        namespace fs = std::filesystem;
        const std::string prefix = "vindora-test-";
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/tmp", ignored)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            long pid = std::atol(name.c_str() + prefix.size());
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0) fs::remove_all(entry.path(), ignored);
        }
        std::string pattern = "/tmp/" + prefix + std::to_string(getpid()) + "-XXXXXX";
        root = mkdtemp(pattern.data());
        for (const char* dir : {"config", "data", "cache", "downloads", "home", "runtime"}) {
            fs::create_directories(root / dir);
        }
        // Only its user may enter a runtime folder; running copies of the
        // program meet there.
        fs::permissions(root / "runtime", fs::perms::owner_all);
        std::ofstream(root / "config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (root / "downloads").string() << "\"\n";
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    }
    ~ScratchHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// python3's http.server on loopback, serving one folder.
class FileServer {
public:
    explicit FileServer(const std::filesystem::path& folder) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string dir = folder.string();
        const char* argv[] = {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                              dir.c_str(), nullptr};
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
        std::string line;
        char c;
        while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out[0]);
        auto at = line.find(" port ");
        if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
    }
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;
    ~FileServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace vindora::test
