#include "platform/memory_hint.hpp"

namespace vindora::platform {

// Large pages need a privilege that a user's program does not hold.
void expect_filling(void*, std::size_t) {}

}  // namespace vindora::platform
