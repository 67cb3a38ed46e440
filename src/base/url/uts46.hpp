#pragma once
// The two calls of ICU's UTS #46 API that the host parser makes. Linux links
// ICU; Windows 10 version 1903 and later ship its C API as icu.dll, which is
// loaded at run time. A system without it has no UTS #46 processing, and
// domains that need it fail: no other mapping stands in for it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vindora::base::url {

// Bits of ICU's UIDNAInfo.errors that the host parser tells apart.
inline constexpr std::uint32_t kUts46EmptyLabel = 0x1;
inline constexpr std::uint32_t kUts46LabelTooLong = 0x2;
inline constexpr std::uint32_t kUts46DomainNameTooLong = 0x4;
inline constexpr std::uint32_t kUts46LeadingHyphen = 0x8;
inline constexpr std::uint32_t kUts46TrailingHyphen = 0x10;
inline constexpr std::uint32_t kUts46Hyphen34 = 0x20;

enum class Uts46Status { ok, buffer_overflow, failed };

struct Uts46Answer {
    Uts46Status status = Uts46Status::failed;
    // The length of the ASCII domain; with buffer_overflow the length needed.
    std::size_t length = 0;
    std::uint32_t errors = 0;
};

// Whether this system has ICU's UTS #46 processing.
bool uts46_available();

// UTS #46 ToASCII (CheckBidi, CheckJoiners, nontransitional) of a UTF-8
// domain into out; fails when uts46_available() is false.
Uts46Answer uts46_name_to_ascii(std::string_view domain, std::span<char> out);

}  // namespace vindora::base::url
