// The login start of Windows: a value in the current user's Run key, and the
// approval Windows keeps beside it in StartupApproved\Run.
#include "platform/autostart.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovalKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// "Allowed to run", as Windows' own startup settings write it.
constexpr BYTE kApproved[12] = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

base::Error os_error(DWORD code) { return base::make_error(win32::os_error_text(code)); }

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    LSTATUS open(const wchar_t* path, REGSAM access) {
        return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The raw bytes of a value of any type; nothing when it cannot be read.
std::optional<std::vector<BYTE>> value_bytes(HKEY key, const wchar_t* name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        std::vector<BYTE> bytes(size);
        LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, bytes.data(), &size);
        if (status == ERROR_SUCCESS) {
            bytes.resize(size);
            return bytes;
        }
        // Grown between the two reads: ask again.
        if (status != ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

base::Result<bool> autostart_is_enabled(const AutostartEntry& entry) {
    std::wstring name = win32::to_utf16(entry.name);
    Key run;
    if (LSTATUS status = run.open(kRunKey, KEY_QUERY_VALUE); status != ERROR_SUCCESS) return os_error(status);
    // Only the presence of a text value counts; its data is not compared.
    DWORD type = REG_NONE;
    if (RegQueryValueExW(run.get(), name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS ||
        !is_string_type(type)) {
        return false;
    }
    Key approval;
    if (approval.open(kApprovalKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) return true;
    auto bytes = value_bytes(approval.get(), name.c_str());
    if (!bytes || bytes->size() < 8) return true;  // no verdict
    // Windows marks a switched-off entry with the time of the switch in the
    // last eight bytes.
    return std::all_of(bytes->end() - 8, bytes->end(), [](BYTE b) { return b == 0; });
}

base::Result<void> autostart_enable(const AutostartEntry& entry) {
    std::wstring name = win32::to_utf16(entry.name);
    Key run;
    if (LSTATUS status = run.open(kRunKey, KEY_SET_VALUE); status != ERROR_SUCCESS) return os_error(status);
    // Quoted, so that a path with spaces starts exactly that file; the space
    // after it is where arguments would follow.
    std::wstring data = L"\"" + win32::to_utf16(entry.program) + L"\" ";
    LSTATUS status = RegSetValueExW(run.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return os_error(status);
    // The approval is written only where Windows keeps such a record.
    Key approval;
    if (approval.open(kApprovalKey, KEY_SET_VALUE) != ERROR_SUCCESS) return base::success();
    status = RegSetValueExW(approval.get(), name.c_str(), 0, REG_BINARY, kApproved, sizeof(kApproved));
    if (status != ERROR_SUCCESS) return os_error(status);
    return base::success();
}

base::Result<void> autostart_disable(const AutostartEntry& entry) {
    std::wstring name = win32::to_utf16(entry.name);
    Key run;
    if (LSTATUS status = run.open(kRunKey, KEY_SET_VALUE); status != ERROR_SUCCESS) return os_error(status);
    if (LSTATUS status = RegDeleteValueW(run.get(), name.c_str()); status != ERROR_SUCCESS) return os_error(status);
    return base::success();
}

}  // namespace vindora::platform
