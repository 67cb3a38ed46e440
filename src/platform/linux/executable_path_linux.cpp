/*
 * Reads the /proc/self/exe link to the running program's file; a failed read returns the
 * filesystem error's message.
 */
#include "platform/executable_path.hpp"

#include <filesystem>
#include <system_error>

namespace vindora::platform {

base::Result<std::string> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return base::make_error(error.message());
    return path.string();
}

}  // namespace vindora::platform
