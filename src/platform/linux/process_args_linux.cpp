/*
 * Reads this process's arguments from /proc/self/cmdline, where each ends with a NUL byte; an
 * unreadable file gives none.
 */
#include "platform/process_args.hpp"

#include <fstream>

namespace vindora::platform {

std::vector<std::string> process_args() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

}  // namespace vindora::platform
