/*
 * Locates the installed Evergreen WebView2 runtime through the updater's registry record, checks
 * its version against the minimum, loads its client DLL and calls the DLL's environment-creation
 * export. find_runtime prefers the machine-wide record and falls back to the per-user one. It
 * derives the version folder from the record's location or from the updater's default folders.
 * load_runtime wraps the module and the export in a move-only LoadedRuntime, which frees the
 * module when destroyed. create_environment hands the runtime an options object of its own
 * together with the caller's completion handler.
 */
#include "shell/webview2/runtime_loader.hpp"

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"
#include "shell/webview2/com.hpp"

namespace vindora::shell::webview2 {

namespace {

using platform::win32::os_error_text;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

// Text that cannot convert to UTF-8 shows as "?" in messages instead of failing them.
std::string narrow(const std::wstring& text) { return to_utf8(text).value_or("?"); }

std::optional<std::wstring> read_string(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD bytes = 0;
    // This first query asks only for the type and the size in bytes.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // One extra wide character guarantees a terminator even when the stored value lacks one: 10
    // bytes give 6 slots.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Building from data() stops at the first NUL, which drops the stored terminator and anything
    // after it.
    std::wstring out(buffer.data());
    if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH * 4];
        DWORD length = ExpandEnvironmentStringsW(out.c_str(), expanded, static_cast<DWORD>(std::size(expanded)));
        // The return value is the size including the NUL when the text fits, and the size needed
        // when it does not. A 0 or a larger size keeps the unexpanded text.
        if (length > 0 && length <= std::size(expanded)) out = expanded;
    }
    return out;
}

std::wstring environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    // A return of 0 means unset or empty, and a size at or above the buffer means the value did
    // not fit. Both give an empty string.
    if (length == 0 || length >= std::size(buffer)) return {};
    return buffer;
}

// One install's record: its version ("pv") and, where the updater wrote it,
// the folder holding the version folders ("location").
struct Record {
    std::wstring version;
    std::wstring location;
};

std::optional<Record> read_record(HKEY root, REGSAM view) {
    HKEY key = nullptr;
    // view selects the 32- or 64-bit registry view, and 0 uses the process's default.
    if (RegOpenKeyExW(root, kRuntimeClientKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
    Record record;
    record.version = read_string(key, L"pv").value_or(L"");
    record.location = read_string(key, L"location").value_or(L"");
    RegCloseKey(key);
    // An uninstalled runtime leaves its key with an empty or zero version.
    if (record.version.empty() || record.version == L"0.0.0.0") return std::nullopt;
    return record;
}

std::optional<std::vector<unsigned long>> version_parts(const std::string& text) {
    std::vector<unsigned long> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Each dot-separated part must be 1 to 9 digits, so std::stoul can neither throw nor
        // overflow. "1..2", "1." and "1.a" all fail.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        parts.push_back(std::stoul(part));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The environment's options: the runtime reads them once, during creation.
class EnvironmentOptions final : public Unknown<ICoreWebView2EnvironmentOptions, EnvironmentOptions> {
public:
    // Arguments and language are empty, and every setter is refused because the runtime only reads
    // these options.
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return task_string(L"", value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return task_string(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    // The runtime refuses a creation without it.
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return task_string(to_utf16(kMinimumRuntimeVersion), value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    friend class Unknown<ICoreWebView2EnvironmentOptions, EnvironmentOptions>;
    ~EnvironmentOptions() = default;
};

#pragma GCC diagnostic pop

}  // namespace

std::string hresult_text(const std::string& what, HRESULT result) {
    std::string text = os_error_text(static_cast<std::uint32_t>(result));
    // The system's wording, with the code in the form the runtime's errors use.
    if (auto cut = text.rfind(" (os error "); cut != std::string::npos) text.resize(cut);
    char code[16];
    // The HRESULT is shown as eight upper-case hex digits, for example E_POINTER as 0x80004003.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return base::format("{}: {} ({})", what, text, code);
}

bool version_at_least(const std::string& a, const std::string& b) {
    auto left = version_parts(a);
    auto right = version_parts(b);
    // An unparsable version on either side never counts as at least the other.
    if (!left || !right) return false;
    std::size_t n = std::max(left->size(), right->size());
    left->resize(n, 0);
    right->resize(n, 0);
    return *left >= *right;
}

base::Result<InstalledRuntime> find_runtime() {
    // A 64-bit program reads the machine's record in the 32-bit view, where
    // the updater writes it (WOW6432Node); the user's record has one view.
    std::optional<Record> record = read_record(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
    bool per_user = false;
    // The per-user record is read only when the machine has none, and its presence sets per_user.
    if (!record) {
        record = read_record(HKEY_CURRENT_USER, 0);
        per_user = true;
    }
    if (!record) {
        return base::make_error(base::format(
            "the WebView2 runtime is not installed (no version under HKLM\\{} in the 32-bit view, nor under "
            "HKCU\\{}); install the Microsoft Edge WebView2 runtime",
            narrow(kRuntimeClientKey), narrow(kRuntimeClientKey)));
    }
    InstalledRuntime runtime;
    runtime.version = narrow(record->version);
    runtime.per_user = per_user;
    // The version is checked before any folder is worked out, so an old runtime fails with the
    // version in the message.
    if (!version_at_least(runtime.version, kMinimumRuntimeVersion)) {
        return base::make_error(base::format("the WebView2 runtime {} is too old: {} or later is needed",
                                             runtime.version, kMinimumRuntimeVersion));
    }
    std::wstring location = record->location;
    if (location.empty()) {
        // The updater's own folders, should the record not name one.
        std::wstring base = per_user ? environment(L"LOCALAPPDATA") : environment(L"ProgramFiles(x86)");
        if (base.empty()) base = environment(L"ProgramFiles");
        location = base + L"\\Microsoft\\EdgeWebView\\Application";
    }
    while (!location.empty() && (location.back() == L'\\' || location.back() == L'/')) location.pop_back();
    runtime.folder = location + L"\\" + record->version;
    return runtime;
}

// A move leaves the source with no module and no export, so only one object ever frees the module.
LoadedRuntime::LoadedRuntime(LoadedRuntime&& other) noexcept
    : installed_(std::move(other.installed_)),
      module_(std::exchange(other.module_, nullptr)),
      create_(std::exchange(other.create_, nullptr)) {}

LoadedRuntime& LoadedRuntime::operator=(LoadedRuntime&& other) noexcept {
    if (this != &other) {
        // The module held before the assignment is freed before the new one is taken over.
        if (module_) FreeLibrary(module_);
        installed_ = std::move(other.installed_);
        module_ = std::exchange(other.module_, nullptr);
        create_ = std::exchange(other.create_, nullptr);
    }
    return *this;
}

LoadedRuntime::~LoadedRuntime() {
    if (module_) FreeLibrary(module_);
}

base::Result<LoadedRuntime> load_runtime() {
    auto installed = find_runtime();
    if (!installed) return installed.error();
    std::wstring path = installed->folder + L"\\" + kClientDllPath;
    // Only the DLL's own folder and the system's for what it loads in turn.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        // The error code is read right away, before any other call can overwrite it.
        DWORD code = GetLastError();
        return base::make_error(base::format("the WebView2 runtime {} cannot be loaded: {}: {}", installed->version,
                                             narrow(path), os_error_text(code)));
    }
    auto create = reinterpret_cast<LoadedRuntime::CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(module, kCreateEnvironmentExport)));
    if (!create) {
        // The module is freed on this path because no LoadedRuntime owns it yet.
        FreeLibrary(module);
        return base::make_error(base::format("the WebView2 runtime {} cannot be used: {} has no {}",
                                             installed->version, narrow(path), kCreateEnvironmentExport));
    }
    LoadedRuntime runtime;
    runtime.installed_ = std::move(installed).value();
    runtime.module_ = module;
    runtime.create_ = create;
    return runtime;
}

base::Result<void> LoadedRuntime::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
    if (!create_) return base::make_error("the WebView2 runtime is not loaded");
    // adopt takes over the single reference that new created, and that reference is released when
    // this method returns.
    Ref<ICoreWebView2EnvironmentOptions> options = Ref<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
    // true: join an already running browser process of the same data folder;
    // 0: the installed (Evergreen) runtime, not one shipped beside the program.
    HRESULT result = create_(true, 0, user_data_folder.c_str(), options.get(), handler);
    // Only a failure returned directly by the export is reported here. A result delivered later
    // goes to the completion handler instead.
    if (FAILED(result)) {
        return base::make_error(hresult_text(
            base::format("the WebView2 runtime {} cannot start an environment", installed_.version), result));
    }
    return base::success();
}

}  // namespace vindora::shell::webview2
