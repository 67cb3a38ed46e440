#include "platform/app_paths.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/linux/xdg_dirs.hpp"

namespace vindora::platform {
namespace {

constexpr std::string_view kTempNameSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempNameAttempts = 16;

base::Error os_error(int code) { return base::make_error(base::os_error_text(code)); }

}  // namespace

base::Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    auto config_home = xdg::config_home();
    if (!config_home) return config_home.error();
    return *config_home / std::string(identifier);
}

base::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view contents,
                                         const BeforeReplace& before_replace) {
    // A random name per write: two copies of the program saving the same file
    // must never write into one temporary file.
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kTempNameSymbols.size() - 1);
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        std::string suffix = ".";
        for (int i = 0; i < 12; ++i) suffix.push_back(kTempNameSymbols[pick(random)]);
        temp = target;
        temp += suffix + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == kTempNameAttempts)) return os_error(errno);
    }
    auto fail = [&temp](int code) {
        ::unlink(temp.c_str());
        return os_error(code);
    };

    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return fail(code);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        int code = errno;
        ::close(fd);
        return fail(code);
    }
    if (::close(fd) != 0) return fail(errno);
    if (before_replace) {
        if (auto hook = before_replace(temp); !hook) {
            ::unlink(temp.c_str());
            return hook.error();
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    // Make the new name itself durable; a folder that cannot be synced still
    // holds a complete file under one of the two names.
    int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return base::success();
}

}  // namespace vindora::platform
