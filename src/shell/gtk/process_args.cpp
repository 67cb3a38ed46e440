/*
 * Reads the process's own command line from /proc/self/cmdline, where a NUL byte ends each
 * argument.
 */
#include <fstream>

#include "shell/native.hpp"

namespace vindora::shell {

std::vector<std::string> process_args() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
}

}  // namespace vindora::shell
