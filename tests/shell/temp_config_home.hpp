#pragma once
// Points the user's configuration folder at a fresh temporary folder for one
// test and removes it afterwards, so no test reads or writes the real one. The
// runtime folder, where running copies of a program meet, is one of the
// test's own too: tests running at the same time never meet as copies.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace vindora::shell::testing {

class TempConfigHome {
public:
    TempConfigHome() {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() /
                ("vindora-config-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
        previous_ = std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                                   : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        std::filesystem::create_directories(runtime_dir());
        std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
        previous_runtime_ = std::getenv("XDG_RUNTIME_DIR")
                                ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_dir().c_str(), 1);
    }
    ~TempConfigHome() {
        if (previous_) {
            ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        if (previous_runtime_) {
            ::setenv("XDG_RUNTIME_DIR", previous_runtime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempConfigHome(const TempConfigHome&) = delete;
    TempConfigHome& operator=(const TempConfigHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path runtime_dir() const { return root_ / ".runtime"; }
    // The data folder of the test context's application.
    std::filesystem::path app_dir() const { return root_ / "app.vindora.test"; }
    std::filesystem::path file(std::string_view name) const { return app_dir() / std::string(name); }

    void write(std::string_view name, std::string_view contents) const {
        std::filesystem::create_directories(app_dir());
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
    std::optional<std::string> previous_runtime_;
};

// The whole file, or "<missing>".
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vindora::shell::testing
