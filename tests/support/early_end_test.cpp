// Tests that end their process before the run has come to its end, each in a
// way the program's own code may end it; run one with the later test, the run
// must fail (see tests/support/CMakeLists.txt).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>

namespace {

TEST(EarlyEnd, Byexit) { std::exit(0); }

#ifndef _WIN32
// The Windows C runtime of this build has no quick_exit.
TEST(EarlyEnd, Byquick_exit) { ::quick_exit(0); }
#endif

TEST(EarlyEnd, By_Exit) {
    std::fflush(nullptr);
    std::_Exit(0);
}

// Never reached after an early end.
TEST(Later, Passes) { SUCCEED(); }

}  // namespace
