/*
 * Declares, as abstract structs deriving from IUnknown, the COM interfaces through which the
 * engine drives the runtime loaded at run time, along with the handler interfaces the engine
 * implements and passes in. Control runs in a chain: the environment creates a controller
 * asynchronously through a completion handler, the controller hands out the view, and the view
 * hands out its settings and takes event handlers, which the runtime later invokes with the
 * matching arguments interfaces. Each struct carries its interface identifier as a static
 * constexpr iid, which lets code name it in QueryInterface, as window.cpp does for
 * ICoreWebView2_4. A call reaches its method by vtable position, so the order of pure virtual
 * declarations is the contract and must not be rearranged.
 */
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

// The value each add_ method writes through its out pointer; the engine keeps it only to pass it
// back by value to the matching remove_ method. A single 64-bit integer, so it crosses the call
// boundary by value.
struct EventToken {
    std::int64_t value = 0;
};

// Forward declarations, because the interfaces name each other in parameters before their
// definitions: the controller hands out ICoreWebView2, and the view takes handler types declared
// further down. Pointers to incomplete types are enough in these signatures.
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
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2DownloadStartingEventHandler;

// A slot the engine never calls.
#define VINDORA_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// Passed to AddWebResourceRequestedFilter and read back by get_ResourceContext. window.cpp uses
// All for every filter, and Document to recognise a top-level document load of its own navigation.
// The int underlying type keeps the argument 32 bits wide.
enum WebResourceContext : int {
    kWebResourceContextAll = 0,
    kWebResourceContextDocument = 1,
};

// Read from the process-failed arguments. window.cpp treats kBrowserProcessExited as fatal; any
// other value, named here or not, takes its reload path.
enum ProcessFailedKind : int {
    kBrowserProcessExited = 0,
    kRenderProcessExited = 1,
    kRenderProcessUnresponsive = 2,
};

// --- completion and event handlers (implemented by the engine) -------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // The engine implements this and passes it to LoadedRuntime::create_environment. The runtime
    // calls Invoke later, on the message loop, with the result and the environment.
    static constexpr IID iid{0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

// Made in window.cpp's attach through Handler<...>::make. There a failed result or a null
// controller is fatal, and a window destroyed before the call makes it do nothing.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID iid{0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// window.cpp subscribes to this in subscribe(). Its handler ignores the arguments and reports the
// view's current address to the sink as the loaded page.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    static constexpr IID iid{0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// Named only so that AddScriptToExecuteOnDocumentCreated has its full signature. window.cpp passes
// null here, so it never receives a script id and never removes a script.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    static constexpr IID iid{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

// window.cpp's eval and on_controller pass null for this handler, so a script's JSON result is
// never read back.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr IID iid{0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR json) = 0;
};

// Three slots in runtime order. window.cpp's completed handler reads none of them, yet
// get_IsSuccess keeps a real signature.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    static constexpr IID iid{0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;
    VINDORA_WV2_UNUSED(get_WebErrorStatus);
    VINDORA_WV2_UNUSED(get_NavigationId);
};

// --- the environment and its options ---------------------------------------

// Implemented by the engine and handed to the runtime's creation export.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // Every one of the eight slots carries a real signature rather than a placeholder. The engine
    // is the implementer here, so each needs a working body, and the caller on the runtime side
    // reads each one in exactly this shape and order.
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
    // CreateCoreWebView2Controller starts an asynchronous build for a parent window and answers
    // through the handler. CreateWebResourceResponse builds a response synchronously from a body
    // stream, a status, a reason phrase and a header block; on_resource_requested in window.cpp
    // uses it for every asset-host request.
    static constexpr IID iid{0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // The LPWSTR out parameters here and in the interfaces below are strings the runtime
    // allocates. window.cpp passes each one through take_task_string before converting it to
    // UTF-8.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    VINDORA_WV2_UNUSED(add_NewBrowserVersionAvailable);
    VINDORA_WV2_UNUSED(remove_NewBrowserVersionAvailable);
};

// --- the controller: the web view's place in a window ----------------------

struct ICoreWebView2Controller : IUnknown {
    // The controller places the view inside the parent window. window.cpp sets its bounds from the
    // client rectangle on every WM_SIZE, notifies it on WM_MOVE, and calls Close in release_view
    // before dropping it.
    static constexpr IID iid{0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is passed by value, not through a pointer. window.cpp passes the client
    // rectangle in physical pixels.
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
    // Worked slot count: after IUnknown's three slots, get_IsVisible sits at index 3 and
    // put_Bounds at 6. The sixteen placeholders fill 7 through 22, which puts this method at 23,
    // Close at 24 and get_CoreWebView2 at 25. Dropping a single placeholder would send this call
    // to Close instead.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;
};

// --- the web view and its settings -------------------------------------------

struct ICoreWebView2Settings : IUnknown {
    // Only the setters the engine uses carry real signatures. window.cpp's on_controller calls
    // four of them, each with FALSE: dev tools, default context menus, status bar and host
    // objects.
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

struct ICoreWebView2 : IUnknown {
    // Each add_/remove_ pair sits side by side and shares one EventToken type. That lets
    // subscribe_to in window.cpp take both as member pointers and build the matching unsubscribe
    // closure.
    static constexpr IID iid{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // window.cpp's url() reads the current address here once the view exists; a failure there
    // yields an empty string.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // window.cpp stores the address in own_navigation_ before calling this, so that the
    // NavigationStarting handler can recognise the navigation as the program's own.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    VINDORA_WV2_UNUSED(NavigateToString);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                         EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventToken token) = 0;
    VINDORA_WV2_UNUSED(add_SourceChanged);
    VINDORA_WV2_UNUSED(remove_SourceChanged);
    VINDORA_WV2_UNUSED(add_HistoryChanged);
    VINDORA_WV2_UNUSED(remove_HistoryChanged);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventToken token) = 0;
    // Uses the same handler and argument types as the top-frame event, so one handler type serves
    // both. window.cpp passes a flag to tell the two apart.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
        ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventToken token) = 0;
    VINDORA_WV2_UNUSED(add_FrameNavigationCompleted);
    VINDORA_WV2_UNUSED(remove_FrameNavigationCompleted);
    VINDORA_WV2_UNUSED(add_ScriptDialogOpening);
    VINDORA_WV2_UNUSED(remove_ScriptDialogOpening);
    VINDORA_WV2_UNUSED(add_PermissionRequested);
    VINDORA_WV2_UNUSED(remove_PermissionRequested);
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventToken token) = 0;
    // A registered script runs at the start of every later document. ExecuteScript, three slots
    // on, runs once in the current document instead.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    VINDORA_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    VINDORA_WV2_UNUSED(CapturePreview);
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // window.cpp answers page calls with this method, sending the JSON that answer_json builds.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventToken token) = 0;
    VINDORA_WV2_UNUSED(CallDevToolsProtocolMethod);
    VINDORA_WV2_UNUSED(get_BrowserProcessId);
    VINDORA_WV2_UNUSED(get_CanGoBack);
    VINDORA_WV2_UNUSED(get_CanGoForward);
    VINDORA_WV2_UNUSED(GoBack);
    VINDORA_WV2_UNUSED(GoForward);
    VINDORA_WV2_UNUSED(GetDevToolsProtocolEventReceiver);
    VINDORA_WV2_UNUSED(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventToken token) = 0;
    VINDORA_WV2_UNUSED(add_DocumentTitleChanged);
    VINDORA_WV2_UNUSED(remove_DocumentTitleChanged);
    VINDORA_WV2_UNUSED(get_DocumentTitle);
    VINDORA_WV2_UNUSED(AddHostObjectToScript);
    VINDORA_WV2_UNUSED(RemoveHostObjectFromScript);
    VINDORA_WV2_UNUSED(OpenDevToolsWindow);
    VINDORA_WV2_UNUSED(add_ContainsFullScreenElementChanged);
    VINDORA_WV2_UNUSED(remove_ContainsFullScreenElementChanged);
    VINDORA_WV2_UNUSED(get_ContainsFullScreenElement);
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventToken token) = 0;
    // The engine calls this before subscribing to WebResourceRequested, with three asset-host
    // patterns and the All context.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    VINDORA_WV2_UNUSED(RemoveWebResourceRequestedFilter);
    VINDORA_WV2_UNUSED(add_WindowCloseRequested);
    VINDORA_WV2_UNUSED(remove_WindowCloseRequested);
};

// The downloads' event came with the fourth version; _2 and _3 add the
// twelve slots before it.
struct ICoreWebView2_4 : ICoreWebView2 {
    // Derives from ICoreWebView2, so its slots continue after the base's last one. The fourteen
    // placeholders stand before add_DownloadStarting. window.cpp obtains this interface through
    // QueryInterface and treats its absence as fatal.
    static constexpr IID iid{0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
    VINDORA_WV2_UNUSED(add_WebResourceResponseReceived);
    VINDORA_WV2_UNUSED(remove_WebResourceResponseReceived);
    VINDORA_WV2_UNUSED(NavigateWithWebResourceRequest);
    VINDORA_WV2_UNUSED(add_DOMContentLoaded);
    VINDORA_WV2_UNUSED(remove_DOMContentLoaded);
    VINDORA_WV2_UNUSED(get_CookieManager);
    VINDORA_WV2_UNUSED(get_Environment);
    VINDORA_WV2_UNUSED(TrySuspend);
    VINDORA_WV2_UNUSED(Resume);
    VINDORA_WV2_UNUSED(get_IsSuspended);
    VINDORA_WV2_UNUSED(SetVirtualHostNameToFolderMapping);
    VINDORA_WV2_UNUSED(ClearVirtualHostNameToFolderMapping);
    VINDORA_WV2_UNUSED(add_FrameCreated);
    VINDORA_WV2_UNUSED(remove_FrameCreated);
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           EventToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventToken token) = 0;
};

// --- the web view's events -------------------------------------------------

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // put_Cancel(TRUE) stops the navigation. window.cpp reads the address and get_IsRedirected to
    // decide whether a navigation to the asset host may proceed.
    static constexpr IID iid{0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) = 0;
    VINDORA_WV2_UNUSED(get_RequestHeaders);
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr IID iid{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// Its arguments are not read: the event alone says a new document is there.
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
    // Declaring the arguments as a plain IUnknown pointer keeps the slot's shape without defining
    // an interface for them.
    static constexpr IID iid{0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// get_Source reports the address of the document that posted the message. window.cpp drops the
// message when TryGetWebMessageAsString fails or returns null.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    static constexpr IID iid{0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    VINDORA_WV2_UNUSED(get_WebMessageAsJson);
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    static constexpr IID iid{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// window.cpp sets put_Handled(TRUE) for every request, so the runtime opens no window of its own;
// the address is passed on to the sink.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr IID iid{0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VINDORA_WV2_UNUSED(put_NewWindow);
    VINDORA_WV2_UNUSED(get_NewWindow);
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr IID iid{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The interface ends at its first slot: the engine reads only the request's address.
struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr IID iid{0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// Made by the environment's CreateWebResourceResponse; no slot of its own is called.
struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr IID iid{0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
};

// put_Response supplies the reply in place of a network fetch. GetDeferral is a placeholder, so
// window.cpp answers synchronously inside Invoke.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr IID iid{0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    VINDORA_WV2_UNUSED(get_Response);
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    VINDORA_WV2_UNUSED(GetDeferral);
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr IID iid{0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// The single slot the engine reads; on_process_failed picks between fatal exit and reload with it.
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr IID iid{0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr IID iid{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// After IUnknown's three slots and six placeholders, get_Uri sits at index 9.
struct ICoreWebView2DownloadOperation : IUnknown {
    static constexpr IID iid{0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};
    VINDORA_WV2_UNUSED(add_BytesReceivedChanged);
    VINDORA_WV2_UNUSED(remove_BytesReceivedChanged);
    VINDORA_WV2_UNUSED(add_EstimatedEndTimeChanged);
    VINDORA_WV2_UNUSED(remove_EstimatedEndTimeChanged);
    VINDORA_WV2_UNUSED(add_StateChanged);
    VINDORA_WV2_UNUSED(remove_StateChanged);
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// window.cpp cancels every download, then reads the download operation's address and
// get_ResultFilePath, the path the file would have been written to, and reports both to the sink.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    static constexpr IID iid{0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
    virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** download) = 0;
    VINDORA_WV2_UNUSED(get_Cancel);
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
};

// Registered through ICoreWebView2_4::add_DownloadStarting, not through the base interface.
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    static constexpr IID iid{0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

#undef VINDORA_WV2_UNUSED

}  // namespace vindora::shell::webview2

#pragma GCC diagnostic pop
