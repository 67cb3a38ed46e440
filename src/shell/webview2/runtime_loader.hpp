#pragma once
// Finds the installed web view runtime the way its installer records it, loads
// its client DLL and starts an environment through the DLL's creation export.

#include <windows.h>

#include <string>

#include "base/result.hpp"
#include "shell/webview2/webview2_abi.hpp"

namespace vindora::shell::webview2 {

// The runtime's client identifier under the updater's Clients keys.
inline constexpr const wchar_t* kRuntimeClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The client DLL below a version folder, and its environment-creation export.
inline constexpr const wchar_t* kClientDllPath = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";
// The oldest runtime with every interface the engine asks for (downloads are
// the newest of them).
inline constexpr const char* kMinimumRuntimeVersion = "86.0.616.0";

struct InstalledRuntime {
    std::string version;   // "120.0.2210.91"
    std::wstring folder;   // the version folder
    bool per_user = false;
};

// The machine-wide install first, then the current user's. An error says
// which keys were read and why none holds a usable runtime.
base::Result<InstalledRuntime> find_runtime();

// Whether dotted version a is at least b (missing parts count as 0). False
// when either is not a dotted number.
bool version_at_least(const std::string& a, const std::string& b);

// The loaded client DLL; it stays loaded for the object's life, which must
// outlast every object the runtime handed out.
class LoadedRuntime {
public:
    LoadedRuntime() = default;
    LoadedRuntime(const LoadedRuntime&) = delete;
    LoadedRuntime& operator=(const LoadedRuntime&) = delete;
    LoadedRuntime(LoadedRuntime&& other) noexcept;
    LoadedRuntime& operator=(LoadedRuntime&& other) noexcept;
    ~LoadedRuntime();

    const InstalledRuntime& installed() const { return installed_; }
    HMODULE module() const { return module_; }

    // Starts an environment with its data in user_data_folder (created by the
    // runtime when missing). The runtime answers handler later, on this
    // thread's message loop. The caller must be in a single-threaded
    // apartment; an error says why the start was refused.
    base::Result<void> create_environment(const std::wstring& user_data_folder,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

private:
    friend base::Result<LoadedRuntime> load_runtime();
    using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(bool, int, LPCWSTR, IUnknown*,
                                                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    InstalledRuntime installed_;
    HMODULE module_ = nullptr;
    CreateEnvironment create_ = nullptr;
};

// find_runtime, then the client DLL and its export.
base::Result<LoadedRuntime> load_runtime();

// "{what}: {system text} (0x80010106)".
std::string hresult_text(const std::string& what, HRESULT result);

}  // namespace vindora::shell::webview2
