#pragma once
// The largest update package the program accepts. The download holds the whole
// package in memory until it is verified, so it must stop reading past this size.

#include <cstdint>
#include <string>

namespace vindora::facilities::updater {

inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t{512} * 1024 * 1024;  // 512 MiB

inline std::string package_too_large_message() {
    return "the update package is larger than the limit of 512 MiB";
}

}  // namespace vindora::facilities::updater
