#include <windows.h>

#include <cstdint>
#include <limits>

#include "base/url/uts46.hpp"

namespace vindora::base::url {
namespace {

// ICU's C API as icu.dll exports it (names without a version suffix). These
// are the documented types and values of that API.
struct IcuIdna;
using IcuErrorCode = int;
constexpr IcuErrorCode kIcuBufferOverflow = 15;
constexpr std::uint32_t kIcuCheckBidi = 0x4;
constexpr std::uint32_t kIcuCheckContextJ = 0x8;
constexpr std::uint32_t kIcuNontransitionalToAscii = 0x10;
constexpr std::uint32_t kIcuNontransitionalToUnicode = 0x20;

struct IcuIdnaInfo {
    std::int16_t size;
    std::int8_t is_transitional_different;
    std::int8_t reserved_b3;
    std::uint32_t errors;
    std::int32_t reserved_i2;
    std::int32_t reserved_i3;
};

using OpenUts46 = IcuIdna* (*)(std::uint32_t options, IcuErrorCode* status);
using NameToAsciiUtf8 = std::int32_t (*)(const IcuIdna* idna, const char* name, std::int32_t length, char* dest,
                                         std::int32_t capacity, IcuIdnaInfo* info, IcuErrorCode* status);

struct Service {
    const IcuIdna* idna = nullptr;
    NameToAsciiUtf8 name_to_ascii = nullptr;
};

template <class F>
F function(HMODULE module, const char* name) {
    // GetProcAddress answers a generic function pointer; the cast restores its type.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Service& service() {
    static const Service loaded = [] {
        Service s;
        // Only the system's own copy: never one from the program's folder or the PATH.
        HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (icu == nullptr) return s;
        auto open = function<OpenUts46>(icu, "uidna_openUTS46");
        auto name_to_ascii = function<NameToAsciiUtf8>(icu, "uidna_nameToASCII_UTF8");
        if (open == nullptr || name_to_ascii == nullptr) return s;
        IcuErrorCode status = 0;
        const IcuIdna* idna = open(kIcuCheckBidi | kIcuCheckContextJ | kIcuNontransitionalToAscii |
                                       kIcuNontransitionalToUnicode,
                                   &status);
        if (status > 0 || idna == nullptr) return s;
        // The library stays loaded for the rest of the process, like the handle.
        s.idna = idna;
        s.name_to_ascii = name_to_ascii;
        return s;
    }();
    return loaded;
}

}  // namespace

bool uts46_available() { return service().idna != nullptr; }

Uts46Answer uts46_name_to_ascii(std::string_view domain, std::span<char> out) {
    const Service& s = service();
    constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
    if (s.idna == nullptr || domain.size() > kMax || out.size() > kMax) return {};
    IcuErrorCode status = 0;
    IcuIdnaInfo info{static_cast<std::int16_t>(sizeof(IcuIdnaInfo)), 0, 0, 0, 0, 0};
    const std::int32_t length =
        s.name_to_ascii(s.idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                        static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == kIcuBufferOverflow) return {Uts46Status::buffer_overflow, static_cast<std::size_t>(length), 0};
    if (status > 0 || length < 0) return {};
    return {Uts46Status::ok, static_cast<std::size_t>(length), info.errors};
}

}  // namespace vindora::base::url
