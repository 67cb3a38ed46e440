#include "platform/app_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/text.hpp"

namespace vindora::platform {
namespace {

base::Error os_error(int code) { return base::make_error(base::os_error_text(code)); }

// The XDG base directory rules: only an absolute path counts.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    std::filesystem::path path(value);
    if (!path.is_absolute()) return {};
    return path;
}

}  // namespace

base::Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    auto config_home = absolute_env("XDG_CONFIG_HOME");
    if (config_home.empty()) {
        auto home = absolute_env("HOME");
        if (home.empty()) return base::make_error("unknown path");
        config_home = home / ".config";
    }
    return config_home / std::string(identifier);
}

base::Result<void> write_file_synced(const std::filesystem::path& path, std::string_view contents) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return os_error(errno);
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return os_error(code);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        return os_error(code);
    }
    if (::close(fd) != 0) return os_error(errno);
    return base::success();
}

base::Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
    // Make the new name itself durable; a folder that cannot be synced still
    // holds a complete file under one of the two names.
    int dir = ::open(to.parent_path().empty() ? "." : to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return base::success();
}

}  // namespace vindora::platform
