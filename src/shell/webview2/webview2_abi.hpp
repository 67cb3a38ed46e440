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

#undef VINDORA_WV2_UNUSED

}  // namespace vindora::shell::webview2

#pragma GCC diagnostic pop
