/*
 * Writes fatal messages to standard error, then either unwinds with Panic or, after flushing both
 * streams because _Exit runs no cleanup, ends with kPanicExitCode.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vindora::base {

void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    throw Panic(message);
}

void exit_after_exception(const std::exception* e) {
    std::fprintf(stderr, "%s\n", e != nullptr ? e->what() : "unknown exception");
    exit_after_panic();
}

void exit_after_panic() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kPanicExitCode);
}

}  // namespace vindora::base
