#include "platform/app_paths.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/linux/xdg_dirs.hpp"

namespace vindora::platform {
namespace {

constexpr std::string_view kTempNameSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempNameAttempts = 16;
constexpr std::size_t kTempNameLength = 12;
constexpr std::string_view kTempExtension = ".tmp";

base::Error os_error(int code) { return base::make_error(base::os_error_text(code)); }

// Whether name is target's name followed by a temporary suffix of a replacement.
bool is_replacement_of(std::string_view name, std::string_view target) {
    if (name.size() != target.size() + 1 + kTempNameLength + kTempExtension.size()) return false;
    if (!name.starts_with(target) || name[target.size()] != '.' || !name.ends_with(kTempExtension)) return false;
    std::string_view symbols = name.substr(target.size() + 1, kTempNameLength);
    return symbols.find_first_not_of(kTempNameSymbols) == std::string_view::npos;
}

}  // namespace

base::Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    auto config_home = xdg::config_home();
    if (!config_home) return config_home.error();
    return *config_home / std::string(identifier);
}

base::Result<void> create_private_folders(const std::filesystem::path& folder) {
    // Outermost first: each missing folder on the way is made the user's alone.
    std::filesystem::path path;
    for (const auto& part : folder) {
        path /= part;
        if (::mkdir(path.c_str(), 0700) == 0) continue;
        int code = errno;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return os_error(code == EEXIST ? ENOTDIR : code);
    }
    return base::success();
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
        for (std::size_t i = 0; i < kTempNameLength; ++i) suffix.push_back(kTempNameSymbols[pick(random)]);
        temp = target;
        temp += suffix + std::string(kTempExtension);
        // The user's alone until it is known what it replaces.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == kTempNameAttempts)) return os_error(errno);
        if (fd < 0) continue;
        // Held until the rename: the clean-up of leftovers removes only files
        // that nobody holds. It may have taken this one between the open and
        // the lock; then the name is gone and another one is taken.
        if (::flock(fd, LOCK_EX) != 0) {
            int code = errno;
            ::unlink(temp.c_str());
            ::close(fd);
            return os_error(code);
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0) break;
        ::close(fd);
        fd = -1;
        if (attempt + 1 == kTempNameAttempts) return os_error(ENOENT);
    }
    auto fail = [&temp, fd](int code) {
        ::unlink(temp.c_str());
        ::close(fd);
        return os_error(code);
    };
    // A replaced file keeps its mode (the user may have opened it to others,
    // or closed it); a new one stays the user's alone. The file may hold a
    // password in its address.
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
    }

    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (before_replace) {
        if (auto hook = before_replace(temp); !hook) {
            ::unlink(temp.c_str());
            ::close(fd);
            return hook.error();
        }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    // The content is on the disk already (fsync above); closing only ends the lock.
    ::close(fd);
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

void remove_replacement_leftovers(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string name = target.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (!is_replacement_of(path.filename().string(), name)) continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // A running replacement holds its lock until the rename.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
}

}  // namespace vindora::platform
