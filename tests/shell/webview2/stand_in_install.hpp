#pragma once
// The stand-in runtime installed in the test's Wine prefix as the runtime's
// installer records it: its client DLL in a version folder (under a folder
// name with non-ASCII letters) and the updater's client key, machine-wide (in
// the 32-bit view) or for the current user. Everything goes again at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "platform/win32/utf16.hpp"
#include "shell/webview2/runtime_loader.hpp"

namespace vindora::shell::webview2::testing {

namespace fs = std::filesystem;

enum class Scope { machine, user };

inline void delete_registration() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRuntimeClientKey, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, kRuntimeClientKey, 0, 0);
}

class StandInInstall {
public:
    StandInInstall() {
        delete_registration();
        std::random_device random;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"vindora-wv2 Jörg 数据 😀 " + std::to_wstring(random()));
        fs::create_directories(root_);
    }
    StandInInstall(const StandInInstall&) = delete;
    StandInInstall& operator=(const StandInInstall&) = delete;
    ~StandInInstall() {
        delete_registration();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const fs::path& root() const { return root_; }
    fs::path application(Scope scope) const { return root_ / (scope == Scope::machine ? L"machine" : L"user"); }
    fs::path version_folder(Scope scope, const std::string& version) const {
        return application(scope) / platform::win32::to_utf16(version);
    }

    // Records the version; with_dll: the stand-in in its version folder.
    void install(Scope scope, const std::string& version, bool with_dll = true, bool with_location = true) {
        fs::path folder = version_folder(scope, version) / L"EBWebView" / L"x64";
        fs::create_directories(folder);
        if (with_dll) {
            ASSERT_TRUE(CopyFileW(platform::win32::to_utf16(VINDORA_STAND_IN_RUNTIME).c_str(),
                                  (folder / L"EmbeddedBrowserWebView.dll").c_str(), FALSE))
                << GetLastError();
        }
        HKEY root = scope == Scope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        REGSAM view = scope == Scope::machine ? KEY_WOW64_32KEY : 0;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, kRuntimeClientKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        set(key, L"pv", platform::win32::to_utf16(version));
        if (with_location) set(key, L"location", application(scope).wstring());
        RegCloseKey(key);
    }

private:
    static void set(HKEY key, const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    fs::path root_;
};

// The stand-in's record of calls, as one text.
inline std::string stand_in_record(HMODULE runtime) {
    using Record = int (*)(char*, int);
    auto read = reinterpret_cast<Record>(reinterpret_cast<void*>(GetProcAddress(runtime, "stand_in_record")));
    if (!read) return "(no stand-in)";
    std::string out(static_cast<std::size_t>(read(nullptr, 0)), '\0');
    read(out.data(), static_cast<int>(out.size()));
    out.pop_back();
    return out;
}

// Runs this thread's messages until done() or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

}  // namespace vindora::shell::webview2::testing
