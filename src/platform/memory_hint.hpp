#pragma once
// A hint about a large block of memory that is about to be filled from its
// start to its end.

#include <cstddef>

namespace vindora::platform {

// Where the system can, backs the block with large pages, so that filling it
// takes a few page faults instead of one per small page; does nothing
// otherwise. The block stays as it is: nothing is written or freed.
void expect_filling(void* data, std::size_t size);

}  // namespace vindora::platform
