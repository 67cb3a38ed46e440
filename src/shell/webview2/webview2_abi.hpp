#pragma once
// Our own declarations of the web view runtime's COM interfaces: only those
// the engine calls or implements. Each interface keeps every method in its
// published slot; methods the engine never calls are placeholders of the same
// place (a slot is a pointer whatever its signature), so no slot is missing in
// the middle. Later interfaces end where the last slot the engine uses is.
// Newer interfaces (_4 and on) are asked for with QueryInterface.

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

// COM interfaces have no destructor: objects go through Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace vindora::shell::webview2 {

struct EventToken {
    std::int64_t value = 0;
};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2ProcessFailedEventArgs;

// A slot the engine never calls.
#define VINDORA_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

enum WebResourceContext : int {
    kWebResourceContextAll = 0,
};

enum ProcessFailedKind : int {
    kBrowserProcessExited = 0,
    kRenderProcessExited = 1,
    kRenderProcessUnresponsive = 2,
};

// --- completion and event handlers (implemented by the engine) -------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr IID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr IID iid{0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr IID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr IID iid{0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR json) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    static constexpr IID iid{0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    VINDORA_WV2_UNUSED(get_WebErrorStatus);
    VINDORA_WV2_UNUSED(get_NavigationId);
};

// --- the environment and its options ---------------------------------------

// Implemented by the engine and handed to the runtime's creation export.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    static constexpr IID iid{0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    static constexpr IID iid{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    VINDORA_WV2_UNUSED(add_NewBrowserVersionAvailable);
    VINDORA_WV2_UNUSED(remove_NewBrowserVersionAvailable);
};

// --- the controller: the web view's place in a window ----------------------

struct ICoreWebView2Controller : IUnknown {
    static constexpr IID iid{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    VINDORA_WV2_UNUSED(get_ZoomFactor);
    VINDORA_WV2_UNUSED(put_ZoomFactor);
    VINDORA_WV2_UNUSED(add_ZoomFactorChanged);
    VINDORA_WV2_UNUSED(remove_ZoomFactorChanged);
    VINDORA_WV2_UNUSED(SetBoundsAndZoomFactor);
    VINDORA_WV2_UNUSED(MoveFocus);
    VINDORA_WV2_UNUSED(add_MoveFocusRequested);
    VINDORA_WV2_UNUSED(remove_MoveFocusRequested);
    VINDORA_WV2_UNUSED(add_GotFocus);
    VINDORA_WV2_UNUSED(remove_GotFocus);
    VINDORA_WV2_UNUSED(add_LostFocus);
    VINDORA_WV2_UNUSED(remove_LostFocus);
    VINDORA_WV2_UNUSED(add_AcceleratorKeyPressed);
    VINDORA_WV2_UNUSED(remove_AcceleratorKeyPressed);
    VINDORA_WV2_UNUSED(get_ParentWindow);
    VINDORA_WV2_UNUSED(put_ParentWindow);
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// --- the web view and its settings -------------------------------------------

struct ICoreWebView2Settings : IUnknown {
    static constexpr IID iid{0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
    VINDORA_WV2_UNUSED(get_IsScriptEnabled);
    VINDORA_WV2_UNUSED(put_IsScriptEnabled);
    VINDORA_WV2_UNUSED(get_IsWebMessageEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) = 0;
    VINDORA_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);
    VINDORA_WV2_UNUSED(put_AreDefaultScriptDialogsEnabled);
    VINDORA_WV2_UNUSED(get_IsStatusBarEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) = 0;
    VINDORA_WV2_UNUSED(get_AreDevToolsEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) = 0;
    VINDORA_WV2_UNUSED(get_AreDefaultContextMenusEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) = 0;
    VINDORA_WV2_UNUSED(get_AreHostObjectsAllowed);
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) = 0;
};

// Declared up to the last slot the engine calls.
struct ICoreWebView2 : IUnknown {
    static constexpr IID iid{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    VINDORA_WV2_UNUSED(NavigateToString);
    VINDORA_WV2_UNUSED(add_NavigationStarting);
    VINDORA_WV2_UNUSED(remove_NavigationStarting);
    VINDORA_WV2_UNUSED(add_ContentLoading);
    VINDORA_WV2_UNUSED(remove_ContentLoading);
    VINDORA_WV2_UNUSED(add_SourceChanged);
    VINDORA_WV2_UNUSED(remove_SourceChanged);
    VINDORA_WV2_UNUSED(add_HistoryChanged);
    VINDORA_WV2_UNUSED(remove_HistoryChanged);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;
    VINDORA_WV2_UNUSED(add_FrameNavigationStarting);
    VINDORA_WV2_UNUSED(remove_FrameNavigationStarting);
    VINDORA_WV2_UNUSED(add_FrameNavigationCompleted);
    VINDORA_WV2_UNUSED(remove_FrameNavigationCompleted);
    VINDORA_WV2_UNUSED(add_ScriptDialogOpening);
    VINDORA_WV2_UNUSED(remove_ScriptDialogOpening);
    VINDORA_WV2_UNUSED(add_PermissionRequested);
    VINDORA_WV2_UNUSED(remove_PermissionRequested);
    VINDORA_WV2_UNUSED(add_ProcessFailed);
    VINDORA_WV2_UNUSED(remove_ProcessFailed);
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    VINDORA_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
};

#undef VINDORA_WV2_UNUSED

}  // namespace vindora::shell::webview2

#pragma GCC diagnostic pop
