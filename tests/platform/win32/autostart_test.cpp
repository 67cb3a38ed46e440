// The autostart registry values under Wine, against the current user's real
// registry of the test's Wine prefix. One test: every case works on the same
// two values and on the StartupApproved\Run key, which it creates and removes.
#include "platform/autostart.hpp"
#include "platform/executable_path.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform::win32 {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovalKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kName = L"Vindora";

using Bytes = std::vector<BYTE>;

struct Value {
    DWORD type = REG_NONE;
    Bytes data;
};

Bytes text_bytes(const std::wstring& text) {
    const auto* begin = reinterpret_cast<const BYTE*>(text.c_str());
    return Bytes(begin, begin + (text.size() + 1) * sizeof(wchar_t));
}

void set_value(const wchar_t* key_path, const Value& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, kName, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::optional<Value> get_value(const wchar_t* key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return std::nullopt;
    Value value;
    DWORD size = 0;
    std::optional<Value> out;
    if (RegQueryValueExW(key, kName, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.data.resize(size);
        if (RegQueryValueExW(key, kName, nullptr, &value.type, value.data.data(), &size) == ERROR_SUCCESS) {
            value.data.resize(size);
            out = value;
        }
    }
    RegCloseKey(key);
    return out;
}

bool key_exists(const wchar_t* key_path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Neither value and no approval key; the Run key as every Windows has it.
void reset() {
    HKEY run = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr),
              ERROR_SUCCESS);
    RegDeleteValueW(run, kName);
    RegCloseKey(run);
    RegDeleteTreeW(HKEY_CURRENT_USER, kApprovalKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kApprovalKey);
    ASSERT_FALSE(key_exists(kApprovalKey));
}

void create_approval_key() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kApprovalKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

const Bytes kApproved = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// As Windows leaves it when the user switches the entry off: 03, then the time.
const Bytes kSwitchedOff = {0x03, 0, 0, 0, 0x5a, 0x1c, 0x3e, 0x9d, 0x41, 0x7b, 0xd9, 0x01};

const AutostartEntry kEntry{"Vindora", "app.vindora.desktop", "C:\\Program Files\\Vindora App\\Vindora.exe"};

TEST(AutostartRegistry, ValuesAndVerdictsOfEveryCase) {
    const Value run_text{REG_SZ, text_bytes(L"\"C:\\Program Files\\Vindora App\\Vindora.exe\" ")};
    struct Case {
        const char* name;
        std::optional<Value> run;
        bool approval_key;
        std::optional<Bytes> approval;
        bool enabled;
    } cases[] = {
        {"nothing", std::nullopt, false, std::nullopt, false},
        {"only an approval", std::nullopt, true, kApproved, false},
        {"run value, no approval key", run_text, false, std::nullopt, true},
        {"run value, approval key without value", run_text, true, std::nullopt, true},
        {"approved", run_text, true, kApproved, true},
        {"switched off", run_text, true, kSwitchedOff, false},
        {"eight zero bytes", run_text, true, Bytes(8, 0), true},
        {"eight bytes, one not zero", run_text, true, Bytes{0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"an approval too short for a verdict", run_text, true, Bytes{0x03, 0, 0, 0}, true},
        {"only the first byte set", run_text, true, Bytes{0x07, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"expandable text", Value{REG_EXPAND_SZ, text_bytes(L"%ProgramFiles%\\Vindora\\Vindora.exe")}, false,
         std::nullopt, true},
        {"text list", Value{REG_MULTI_SZ, text_bytes(std::wstring(L"C:\\Vindora.exe\0", 15))}, false, std::nullopt,
         true},
        {"any text, even empty", Value{REG_SZ, text_bytes(L"")}, false, std::nullopt, true},
        {"a number", Value{REG_DWORD, Bytes{1, 0, 0, 0}}, false, std::nullopt, false},
        {"bytes", Value{REG_BINARY, Bytes{0x22, 0x43}}, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (c.run) set_value(kRunKey, *c.run);
        if (c.approval_key) create_approval_key();
        if (c.approval) set_value(kApprovalKey, Value{REG_BINARY, *c.approval});
        auto enabled = autostart_is_enabled(kEntry);
        ASSERT_TRUE(enabled.ok()) << enabled.message();
        EXPECT_EQ(*enabled, c.enabled);
    }

    // enable without the approval key: only the Run value, as quoted text
    // with the trailing space and the terminating NUL; no key is created.
    reset();
    ASSERT_TRUE(autostart_enable(kEntry).ok());
    auto run = get_value(kRunKey);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(run->data, run_text.data);
    EXPECT_FALSE(key_exists(kApprovalKey));
    EXPECT_TRUE(autostart_is_enabled(kEntry).value());

    // enable over a switched-off entry approves it again.
    create_approval_key();
    set_value(kApprovalKey, Value{REG_BINARY, kSwitchedOff});
    EXPECT_FALSE(autostart_is_enabled(kEntry).value());
    ASSERT_TRUE(autostart_enable(kEntry).ok());
    auto approval = get_value(kApprovalKey);
    ASSERT_TRUE(approval.has_value());
    EXPECT_EQ(approval->type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(approval->data, kApproved);
    EXPECT_TRUE(autostart_is_enabled(kEntry).value());

    // disable removes the Run value only; a second one fails with the system's text.
    ASSERT_TRUE(autostart_disable(kEntry).ok());
    EXPECT_FALSE(get_value(kRunKey).has_value());
    EXPECT_EQ(get_value(kApprovalKey)->data, kApproved);
    EXPECT_FALSE(autostart_is_enabled(kEntry).value());
    auto again = autostart_disable(kEntry);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), win32::os_error_text(ERROR_FILE_NOT_FOUND));

    // Names and paths beyond ASCII survive as UTF-16.
    reset();
    const AutostartEntry wide{"Vindora", "app.vindora.desktop", "C:\\Programme\\Gr\xc3\xbc\xc3\x9f" "e\\Vindora.exe"};
    ASSERT_TRUE(autostart_enable(wide).ok());
    EXPECT_EQ(get_value(kRunKey)->data, text_bytes(L"\"C:\\Programme\\Gr\u00fc\u00dfe\\Vindora.exe\" "));
    reset();
}

// The test's own path is longer than the first buffer, so it also has to grow.
TEST(RunningExecutablePath, IsTheModulesFullPath) {
    auto path = executable_path();
    ASSERT_TRUE(path.ok()) << path.message();
    wchar_t own[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, own, static_cast<DWORD>(std::size(own)));
    EXPECT_EQ(to_utf16(*path), std::wstring(own, length));
    EXPECT_TRUE(path->ends_with("windows_autostart_test.exe")) << *path;
    EXPECT_GT(path->size(), 64u);
}

}  // namespace
}  // namespace vindora::platform::win32
