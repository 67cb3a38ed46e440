#include <sys/mman.h>

#include <cstdint>

#include "platform/memory_hint.hpp"

namespace vindora::platform {

void expect_filling(void* data, std::size_t size) {
    // Only the whole large pages inside the block; madvise wants page-aligned
    // ranges. A refusal (no transparent huge pages) leaves small pages.
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + kLarge - 1) & ~(kLarge - 1);
    const auto last = (begin + size) & ~(kLarge - 1);
    if (last <= first) return;
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace vindora::platform
