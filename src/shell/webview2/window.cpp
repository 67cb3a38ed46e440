/*
 * Win32WebWindow places one web view in a top-level Win32 window and reports window and page
 * events to a WindowSink. create makes the window and keeps the first address; attach asks the
 * environment for a controller; on_controller then applies settings, document-start scripts and
 * event subscriptions, starts the stored navigation and runs scripts queued before the view
 * existed. Callbacks hold self_ weakly, and self_ is set to null on WM_DESTROY or destruction, so
 * late runtime callbacks do nothing. The handlers let only the program's own navigations load
 * asset-host pages, route page messages to the sink with one-shot replies tied to a document
 * counter, and answer asset requests from the AssetHandler or with a 404.
 */
#include "shell/webview2/window.hpp"

#include <shellscalingapi.h>

#include <algorithm>
#include <cmath>

#include <shlwapi.h>

#include "base/text.hpp"
#include "platform/win32/icon_image.hpp"
#include "platform/win32/utf16.hpp"
#include "shell/document_origin.hpp"
#include "shell/webview2/asset_origin.hpp"
#include "shell/webview2/bridge.hpp"
#include "shell/webview2/runtime_loader.hpp"

namespace vindora::shell::webview2 {

namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

const wchar_t* const kClassName = L"VindoraWebWindow";

base::Error gone() { return base::make_error("the window is gone"); }

void register_class() {
    // Registration happens once per process. A failed RegisterClassExW is not seen here; it shows
    // up later as CreateWindowExW failing in create.
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    // DefWindowProcW serves messages during CreateWindowExW. create installs window_proc only
    // after storing the object in GWLP_USERDATA.
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = kClassName;
    RegisterClassExW(&cls);
    registered = true;
}

// Scale relative to 96 DPI: 144 DPI gives 1.5. A 0 from GetDpiForWindow falls back to 1.0.
double scale_of(HWND window) {
    UINT dpi = GetDpiForWindow(window);
    return dpi ? dpi / 96.0 : 1.0;
}

// WebView2 runs document-start scripts in every frame; ours belong to the top
// frame only.
std::wstring top_frame_only(const std::string& source) {
    // For example, "a();" becomes "if (window === window.top) {\na();\n}", converted to UTF-16 for
    // the runtime.
    return to_utf16("if (window === window.top) {\n" + source + "\n}");
}

// Takes the runtime-allocated string through take_task_string and returns it as UTF-8, or "" when
// the conversion fails.
std::string text_of(LPWSTR text) { return to_utf8(take_task_string(text)).value_or(""); }

// Adds one of the view's event handlers; the answer removes it again.
template <class I, class Sender, class Args, class Add, class Remove, class Fn>
std::function<void()> subscribe_to(ICoreWebView2* view, Add add, Remove remove, Fn fn) {
    // Wraps fn in a COM handler object. add and remove are member pointers of ICoreWebView2,
    // called on view. If add fails, the result is a no-op, so callers can push whatever comes
    // back.
    auto handler = Handler<I, Sender, Args>::make(std::function<HRESULT(Sender, Args)>(std::move(fn)));
    EventToken token{};
    if (FAILED((view->*add)(handler.get(), &token))) return [] {};
    // The closure keeps its own reference to the view, so the removal still reaches a live object
    // in whatever order the window drops view_.
    Ref<ICoreWebView2> held = Ref<ICoreWebView2>::share(view);
    return [held, remove, token] { (held.get()->*remove)(token); };
}

}  // namespace

// Only copies the spec. hwnd_ stays null until create sets it, so alive() reports the window as
// gone until then.
Win32WebWindow::Win32WebWindow(WindowSink& sink, const WindowSpec& spec, const AssetHandler* assets)
    : sink_(sink), title_(spec.title), page_scripts_(spec.page_scripts), message_writer_(spec.message_writer),
      assets_(assets), resizable_(spec.resizable), decorated_(spec.decorations) {}

// Fullscreen or undecorated gives a borderless popup. Without resizable, the thick frame and
// maximize box are removed. WS_CLIPCHILDREN keeps the parent's painting out of the web view's
// child area.
DWORD Win32WebWindow::frame_style() const {
    if (fullscreen_ || !decorated_) return WS_POPUP | WS_CLIPCHILDREN;
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    if (!resizable_) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
    return style;
}

base::Result<std::unique_ptr<Win32WebWindow>> Win32WebWindow::create(const WindowSpec& spec, WindowSink& sink,
                                                                    const AssetHandler* assets) {
    if (spec.url.empty()) return base::make_error("a window needs a first page");
    register_class();
    std::unique_ptr<Win32WebWindow> self(new Win32WebWindow(sink, spec, assets));
    // Created at a 100 by 100 placeholder size. The real size is set once the window's DPI is
    // known, since the scale depends on the monitor the window lands on.
    HWND hwnd = CreateWindowExW(0, kClassName, to_utf16(spec.title).c_str(), self->frame_style(), CW_USEDEFAULT,
                                CW_USEDEFAULT, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return base::make_error(base::format("cannot create a window (error {})", GetLastError()));
    self->hwnd_ = hwnd;
    // USERDATA is stored before the window procedure is swapped in, so window_proc finds the
    // object from the first message it receives.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32WebWindow::window_proc));
    if (spec.icon) {
        auto icon = platform::win32::icon_from_rgba(*spec.icon);
        // Returning the error destroys self, and its destructor destroys the window just made.
        if (!icon) return icon.error();
        self->icon_ = icon.value();
        // One image for the title bar and the taskbar: the system scales it.
        SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->icon_));
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_));
    }

    // The inner size is logical pixels at the scale of the window's monitor.
    double scale = scale_of(hwnd);
    // Logical to physical size: a width of 800 at scale 1.5 becomes 1200. A width of 0 is clamped
    // to 1.
    auto width = static_cast<std::uint32_t>(std::max(1L, std::lround(spec.width * scale)));
    auto height = static_cast<std::uint32_t>(std::max(1L, std::lround(spec.height * scale)));
    (void)self->set_inner_size(PhysicalSize{width, height});
    if (spec.center) {
        MONITORINFO monitor{sizeof(monitor)};
        RECT outer{};
        if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor) && GetWindowRect(hwnd, &outer)) {
            const RECT& work = monitor.rcWork;
            // Centring in the work area: with a work area from 0 to 1920 wide and an outer width
            // of 1216, x is 352.
            int x = work.left + ((work.right - work.left) - (outer.right - outer.left)) / 2;
            int y = work.top + ((work.bottom - work.top) - (outer.bottom - outer.top)) / 2;
            SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Held until on_controller starts the navigation; meanwhile url() returns it.
    self->pending_url_ = spec.url;
    if (spec.visible) ShowWindow(hwnd, SW_SHOWNORMAL);
    return self;
}

// self_ is cleared first, so runtime callbacks during teardown find no window.
Win32WebWindow::~Win32WebWindow() {
    *self_ = nullptr;
    release_view();
    if (hwnd_) {
        HWND hwnd = std::exchange(hwnd_, nullptr);
        // USERDATA is cleared before DestroyWindow, so WM_DESTROY reaches DefWindowProcW and not
        // handle(), and this path does not call sink_.on_destroyed.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    if (icon_) DestroyIcon(icon_);
}

// Does nothing once the window is gone or with a null environment. The environment is kept for
// CreateWebResourceResponse in later resource requests.
void Win32WebWindow::attach(ICoreWebView2Environment* environment) {
    if (!hwnd_ || !environment) return;
    environment_ = Ref<ICoreWebView2Environment>::share(environment);
    std::weak_ptr<Win32WebWindow*> me = self_;
    auto handler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>::make([me](HRESULT result, ICoreWebView2Controller* controller) {
        auto alive = me.lock();
        // A window destroyed before the controller arrives ignores the result, whatever it is.
        if (!alive || !*alive) return S_OK;
        if (FAILED(result) || !controller) {
            base::fatal(hresult_text("error while building Vindora desktop application: the web view cannot be "
                                     "created",
                                     FAILED(result) ? result : E_POINTER));
        }
        (*alive)->on_controller(controller);
        return S_OK;
    });
    HRESULT result = environment->CreateCoreWebView2Controller(hwnd_, handler.get());
    if (FAILED(result)) {
        base::fatal(hresult_text("error while building Vindora desktop application: the web view cannot be created",
                                 result));
    }
}

void Win32WebWindow::on_controller(ICoreWebView2Controller* controller) {
    controller_ = Ref<ICoreWebView2Controller>::share(controller);
    // Without a view the window cannot show a page, so this is fatal, the same as a failed
    // controller build.
    if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
        base::fatal("error while building Vindora desktop application: the web view has no page");
    }
    Ref<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
        // Release settings: no developer tools, no browser menu or status
        // line. Selection, copy, paste and spell check stay the page's.
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
    }
    // The transport first, so that it is there before any page script.
    if (!message_writer_.empty()) {
        view_->AddScriptToExecuteOnDocumentCreated(top_frame_only(transport_script(message_writer_)).c_str(), nullptr);
    }
    // Page scripts are added in spec order after the transport, each limited to the top frame.
    // Null completion handlers mean a failed registration goes unreported.
    for (const auto& script : page_scripts_) view_->AddScriptToExecuteOnDocumentCreated(top_frame_only(script).c_str(), nullptr);
    // Subscriptions come before the first navigation, so its NavigationStarting and resource
    // requests already reach the handlers. The bounds are fitted before the view is shown.
    subscribe();
    fit_view();
    controller_->put_IsVisible(TRUE);
    // Exchanging empties pending_url_, so url() reads the view's address from here on.
    if (!pending_url_.empty()) start_navigation(std::exchange(pending_url_, {}));
    // Scripts queued by eval before the view existed run now, in the order they were queued.
    for (const auto& script : std::exchange(pending_scripts_, {})) view_->ExecuteScript(to_utf16(script).c_str(), nullptr);
}

// Unsubscribes first, then closes the controller, then drops the references. A second call finds
// an empty list and null references and does nothing.
void Win32WebWindow::release_view() {
    for (auto& remove : std::exchange(unsubscribe_, {})) remove();
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    environment_.reset();
}

void Win32WebWindow::subscribe() {
    std::weak_ptr<Win32WebWindow*> me = self_;
    // Runs fn on this window while it is there.
    auto on_me = [me](auto fn) {
        return [me, fn](auto*, auto* args) {
            auto alive = me.lock();
            if (alive && *alive && args) fn(**alive, args);
            return S_OK;
        };
    };
    ICoreWebView2* view = view_.get();
    unsubscribe_.push_back(subscribe_to<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                        ICoreWebView2NavigationCompletedEventArgs*>(
        view, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
        on_me([](Win32WebWindow& w, ICoreWebView2NavigationCompletedEventArgs*) { w.sink_.on_page_loaded(w.url()); })));
    unsubscribe_.push_back(subscribe_to<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                        ICoreWebView2NavigationStartingEventArgs*>(
        view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
        on_me([](Win32WebWindow& w, ICoreWebView2NavigationStartingEventArgs* a) { w.on_navigation_starting(a, true); })));
    unsubscribe_.push_back(subscribe_to<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                        ICoreWebView2NavigationStartingEventArgs*>(
        view, &ICoreWebView2::add_FrameNavigationStarting, &ICoreWebView2::remove_FrameNavigationStarting,
        on_me([](Win32WebWindow& w, ICoreWebView2NavigationStartingEventArgs* a) { w.on_navigation_starting(a, false); })));
    unsubscribe_.push_back(subscribe_to<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, IUnknown*>(
        view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
        on_me([](Win32WebWindow& w, IUnknown*) {
            // A new document in the top frame, the view's address by now its
            // own: the earlier one is heard and answered no more.
            ++w.document_;
            w.own_document_pending_ = false;
            w.document_url_ = w.url();
        })));
    unsubscribe_.push_back(subscribe_to<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                        ICoreWebView2WebMessageReceivedEventArgs*>(
        view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
        on_me([](Win32WebWindow& w, ICoreWebView2WebMessageReceivedEventArgs* a) { w.on_web_message(a); })));
    unsubscribe_.push_back(subscribe_to<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                        ICoreWebView2NewWindowRequestedEventArgs*>(
        view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
        on_me([](Win32WebWindow& w, ICoreWebView2NewWindowRequestedEventArgs* a) { w.on_new_window(a); })));
    unsubscribe_.push_back(subscribe_to<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                        ICoreWebView2ProcessFailedEventArgs*>(
        view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
        on_me([](Win32WebWindow& w, ICoreWebView2ProcessFailedEventArgs* a) { w.on_process_failed(a); })));
    // Every request to the asset host, of every kind, comes to the engine.
    for (const wchar_t* filter : {L"*://vindora.localhost/*", L"*://vindora.localhost:*", L"*://VINDORA.LOCALHOST*"}) {
        view_->AddWebResourceRequestedFilter(filter, kWebResourceContextAll);
    }
    unsubscribe_.push_back(subscribe_to<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                        ICoreWebView2WebResourceRequestedEventArgs*>(
        view, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
        on_me([](Win32WebWindow& w, ICoreWebView2WebResourceRequestedEventArgs* a) { w.on_resource_requested(a); })));

    // A runtime without ICoreWebView2_4 cannot report downloads; the engine refuses to run without
    // it.
    auto downloads = view_.query<ICoreWebView2_4>();
    if (!downloads) {
        base::fatal("error while building Vindora desktop application: the WebView2 runtime is too old: it has no "
                    "download events (ICoreWebView2_4)");
    }
    auto handler = Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                           ICoreWebView2DownloadStartingEventArgs*>::make(
        on_me([](Win32WebWindow& w, ICoreWebView2DownloadStartingEventArgs* a) { w.on_download(a); }));
    EventToken token{};
    if (SUCCEEDED(downloads->add_DownloadStarting(handler.get(), &token))) {
        // Registered directly because the event lives on ICoreWebView2_4. The closure holds that
        // interface, which keeps it alive until removal.
        unsubscribe_.push_back([downloads, token] { downloads->remove_DownloadStarting(token); });
    }
}

void Win32WebWindow::start_navigation(const std::string& url) {
    // Set before Navigate so the NavigationStarting handler can match the address. It is cleared
    // on failure so no later start can claim it.
    own_navigation_ = url;
    HRESULT result = view_->Navigate(to_utf16(url).c_str());
    if (FAILED(result)) own_navigation_.clear();
}

void Win32WebWindow::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, bool top_frame) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return;
    std::string uri = text_of(raw);
    BOOL redirected = FALSE;
    args->get_IsRedirected(&redirected);
    // Every top-frame start consumes own_navigation_, even one off the asset host, so an own
    // navigation vouches for a single start; a redirect after it finds the value empty.
    std::string own = top_frame ? std::exchange(own_navigation_, {}) : std::string();
    // Addresses off the asset host are let through without any check.
    if (!on_asset_host(uri)) return;
    // Only the program's own navigations load its pages: a page's link,
    // redirect, frame or script that goes there is cancelled.
    if (top_frame && !redirected && !own.empty() && same_page(own, uri)) {
        // The flag lets the document request through on_resource_requested until ContentLoading
        // clears it.
        own_document_pending_ = true;
        return;
    }
    args->put_Cancel(TRUE);
}

void Win32WebWindow::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // The address of the document that posted, as the runtime reports it with
    // the message: never the message's word, nor where the view is by now.
    LPWSTR source = nullptr;
    if (FAILED(args->get_Source(&source))) return;
    std::string url = text_of(source);
    // Only the window's document is heard: one being replaced, or gone, is
    // dropped unanswered.
    if (!is_committed_sender(url, document_url_)) return;
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return;
    auto call = read_posted_call(text_of(text));
    if (!call) return;
    std::weak_ptr<Win32WebWindow*> me = self_;
    // Shared by copies of the reply: only the first call answers, and later calls return at once.
    auto answered = std::make_shared<bool>(false);
    // document_ is captured as it stood when the message arrived, and compared again when the
    // reply runs.
    PageReply reply = [me, answered, document = document_, id = call->id](std::string envelope) {
        auto alive = me.lock();
        if (!alive || !*alive || *answered) return;
        *answered = true;
        Win32WebWindow& window = **alive;
        // The page that asked has gone: its answer goes nowhere else.
        if (window.document_ != document || !window.view_) return;
        window.view_->PostWebMessageAsJson(to_utf16(answer_json(id, envelope)).c_str());
    };
    // url is the sender's address as reported by the runtime, not anything taken from the message
    // text.
    sink_.on_page_message(url, call->message, std::move(reply));
}

void Win32WebWindow::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // No second web view ever opens; an address the sink allows is its to
    // open elsewhere. The asset host is nobody's to open.
    args->put_Handled(TRUE);
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return;
    std::string uri = text_of(raw);
    if (on_asset_host(uri)) return;
    sink_.on_new_window(uri);
}

void Win32WebWindow::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Ref<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return;
    std::string uri = text_of(raw);
    // Without the environment, no response object can be built, so the request is left to the
    // runtime.
    if (!on_asset_host(uri) || !environment_) return;
    WebResourceContext context = kWebResourceContextAll;
    args->get_ResourceContext(&context);
    // The program's own document, or what a page of the asset origin asks
    // for; anything else, and every other address on the host, gets 404 and
    // never reaches the network.
    bool ours = (context == kWebResourceContextDocument && own_document_pending_) || on_asset_host(document_url_);
    auto path = asset_path(uri);
    AssetResponse answer;
    if (ours && path && assets_ && *assets_) answer = (*assets_)(*path);
    // A handler's 404 is replaced by the same default answer used for refused requests, so the two
    // cannot be told apart.
    if (answer.status == 404) answer = AssetResponse{};
    // adopt takes the reference SHCreateMemStream returns. The stream holds its own copy of the
    // body bytes.
    Ref<IStream> body = Ref<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    Ref<ICoreWebView2WebResourceResponse> response;
    HRESULT made = environment_->CreateWebResourceResponse(body.get(), answer.status,
                                                           to_utf16(reason_phrase(answer.status)).c_str(),
                                                           to_utf16(response_headers(answer)).c_str(), response.put());
    // Covers a failed build or a null response. The request is answered either way.
    if (FAILED(made) || !response) {
        // Still never to the network: an empty 404.
        environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
    }
    if (response) args->put_Response(response.get());
}

void Win32WebWindow::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
    // Cancelled before a byte is written, whatever the sink answers.
    args->put_Cancel(TRUE);
    std::string url;
    Ref<ICoreWebView2DownloadOperation> download;
    if (SUCCEEDED(args->get_DownloadOperation(download.put())) && download) {
        LPWSTR raw = nullptr;
        if (SUCCEEDED(download->get_Uri(&raw))) url = text_of(raw);
    }
    std::string destination;
    LPWSTR path = nullptr;
    if (SUCCEEDED(args->get_ResultFilePath(&path))) destination = text_of(path);
    sink_.on_download(download_event::Requested{url, destination});
}

void Win32WebWindow::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    ProcessFailedKind kind = kBrowserProcessExited;
    args->get_ProcessFailedKind(&kind);
    // Losing the browser process ends the program. Any other failure kind is handled by reloading
    // the page.
    if (kind == kBrowserProcessExited) {
        base::fatal("the WebView2 runtime's browser process ended unexpectedly");
    }
    // The page's renderer went: its document is gone with it, so is what it asked.
    ++document_;
    if (view_) view_->Reload();
}

void Win32WebWindow::fit_view() {
    if (!controller_ || !hwnd_) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The client rectangle is in physical pixels, and the view fills all of it.
    controller_->put_Bounds(client);
}

LRESULT CALLBACK Win32WebWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32WebWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before create stores the object, and after USERDATA is cleared, go to the default
    // procedure.
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return base::guarded([&] { return self->handle(message, wparam, lparam); });
}

LRESULT Win32WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
    case WM_CLOSE:
        // Alt+F4, the title bar's and the taskbar's close: the sink decides.
        if (!sink_.on_close_requested()) DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY: {
        *self_ = nullptr;
        self_ = std::make_shared<Win32WebWindow*>(nullptr);
        release_view();
        // With USERDATA cleared, later messages skip handle(). A null hwnd_ makes alive() report
        // the window as gone.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        // Last: the sink may let go of this window.
        sink_.on_destroyed();
        return 0;
    }
    case WM_SIZE:
        fit_view();
        // A minimized window reports a 0 by 0 client area, which is not passed on to the sink.
        if (wparam != SIZE_MINIMIZED) {
            sink_.on_resized(PhysicalSize{LOWORD(lparam), HIWORD(lparam)});
        }
        return 0;
    case WM_MOVE:
        if (auto position = outer_position()) sink_.on_moved(*position);
        // Lets the view update its placement on screen after the parent window moves.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        // Applies the rectangle the system suggests for the new DPI. The resulting WM_SIZE then
        // fits the view.
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

base::Result<void> Win32WebWindow::alive() const {
    if (!hwnd_) return gone();
    return base::success();
}

// --- operations ------------------------------------------------------------

base::Result<void> Win32WebWindow::navigate(const std::string& url) {
    if (auto ok = alive(); !ok) return ok;
    if (url.empty()) return base::make_error("cannot navigate to an empty address");
    // Before the view exists, the address replaces any earlier pending one; only the latest is
    // navigated to.
    if (!view_) {
        pending_url_ = url;
        return base::success();
    }
    own_navigation_ = url;
    HRESULT result = view_->Navigate(to_utf16(url).c_str());
    if (FAILED(result)) {
        own_navigation_.clear();
        return base::make_error(hresult_text("cannot navigate to " + url, result));
    }
    return base::success();
}

std::string Win32WebWindow::url() const {
    // Before the view exists, this returns the pending address. If the view cannot report its
    // source, it returns "".
    if (!view_) return pending_url_;
    LPWSTR source = nullptr;
    if (FAILED(view_->get_Source(&source))) return {};
    return to_utf8(take_task_string(source)).value_or("");
}

base::Result<void> Win32WebWindow::eval(const std::string& script) {
    if (auto ok = alive(); !ok) return ok;
    // Queued until on_controller runs the script.
    if (!view_) {
        pending_scripts_.push_back(script);
        return base::success();
    }
    view_->ExecuteScript(to_utf16(script).c_str(), nullptr);
    return base::success();
}

base::Result<void> Win32WebWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    // A minimized window is restored rather than just shown.
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
    return base::success();
}

base::Result<void> Win32WebWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_HIDE);
    return base::success();
}

base::Result<void> Win32WebWindow::unminimize() {
    if (auto ok = alive(); !ok) return ok;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return base::success();
}

base::Result<void> Win32WebWindow::minimize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_MINIMIZE);
    return base::success();
}

base::Result<void> Win32WebWindow::maximize() {
    if (auto ok = alive(); !ok) return ok;
    ShowWindow(hwnd_, SW_MAXIMIZE);
    return base::success();
}

base::Result<void> Win32WebWindow::set_focus() {
    if (auto ok = alive(); !ok) return ok;
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    return base::success();
}

base::Result<void> Win32WebWindow::set_fullscreen(bool on) {
    if (auto ok = alive(); !ok) return ok;
    if (on == fullscreen_) return base::success();
    if (on) {
        // The placement is saved so that leaving fullscreen can restore position, size and
        // maximized state.
        GetWindowPlacement(hwnd_, &before_fullscreen_);
        MONITORINFO monitor{sizeof(monitor)};
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
        // fullscreen_ is set before frame_style is called, so it returns the popup style.
        // WS_VISIBLE is kept from the current style so the change neither hides nor shows the
        // window.
        fullscreen_ = true;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(frame_style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        fullscreen_ = false;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(frame_style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
        // The placement is restored, and then SWP_FRAMECHANGED makes the new frame style take
        // effect.
        SetWindowPlacement(hwnd_, &before_fullscreen_);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    return base::success();
}

base::Result<void> Win32WebWindow::set_decorations(bool on) {
    if (auto ok = alive(); !ok) return ok;
    decorated_ = on;
    // In fullscreen only the flag changes; frame_style applies it when fullscreen ends.
    if (fullscreen_) return base::success();
    // The inner size stays; the frame grows or goes around it.
    auto inner = inner_size();
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(frame_style() | (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    if (inner) (void)set_inner_size(*inner);
    return base::success();
}

base::Result<void> Win32WebWindow::set_inner_size(PhysicalSize size) {
    if (auto ok = alive(); !ok) return ok;
    // A size of 0 is clamped to 1. AdjustWindowRectExForDpi then grows the rectangle by the frame
    // at the window's DPI, giving the outer size to set.
    RECT rect{0, 0, static_cast<LONG>(std::max<std::uint32_t>(1, size.width)),
              static_cast<LONG>(std::max<std::uint32_t>(1, size.height))};
    auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    AdjustWindowRectExForDpi(&rect, style, FALSE, 0, GetDpiForWindow(hwnd_));
    SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return base::success();
}

base::Result<void> Win32WebWindow::set_outer_position(PhysicalPosition position) {
    if (auto ok = alive(); !ok) return ok;
    SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return base::success();
}

base::Result<void> Win32WebWindow::close() {
    if (auto ok = alive(); !ok) return ok;
    // The program's own close: no close request; the sink hears on_destroyed.
    DestroyWindow(hwnd_);
    return base::success();
}

base::Result<bool> Win32WebWindow::is_visible() const {
    if (!hwnd_) return gone();
    return IsWindowVisible(hwnd_) != FALSE;
}

base::Result<bool> Win32WebWindow::is_minimized() const {
    if (!hwnd_) return gone();
    return IsIconic(hwnd_) != FALSE;
}

base::Result<bool> Win32WebWindow::is_maximized() const {
    if (!hwnd_) return gone();
    return IsZoomed(hwnd_) != FALSE;
}

base::Result<bool> Win32WebWindow::is_fullscreen() const {
    if (!hwnd_) return gone();
    return fullscreen_;
}

base::Result<bool> Win32WebWindow::is_decorated() const {
    if (!hwnd_) return gone();
    return decorated_;
}

base::Result<PhysicalSize> Win32WebWindow::inner_size() const {
    if (!hwnd_) return gone();
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Clamped at 0 so a degenerate rectangle cannot wrap to a huge unsigned size.
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0L, client.right - client.left)),
                        static_cast<std::uint32_t>(std::max(0L, client.bottom - client.top))};
}

base::Result<PhysicalPosition> Win32WebWindow::outer_position() const {
    if (!hwnd_) return gone();
    RECT outer{};
    GetWindowRect(hwnd_, &outer);
    return PhysicalPosition{static_cast<std::int32_t>(outer.left), static_cast<std::int32_t>(outer.top)};
}

namespace {

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* out = reinterpret_cast<std::vector<Monitor>*>(data);
    MONITORINFO info{sizeof(info)};
    // A monitor whose information cannot be read is skipped, and enumeration continues.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    UINT dpi_x = 96;
    UINT dpi_y = 96;
    // Only the horizontal DPI sets the scale. A failed call or a 0 value falls back to 96, which
    // gives a scale of 1.0.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) dpi_x = 96;
    const RECT& area = info.rcMonitor;
    out->push_back(Monitor{PhysicalPosition{static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top)},
                           PhysicalSize{static_cast<std::uint32_t>(area.right - area.left),
                                        static_cast<std::uint32_t>(area.bottom - area.top)},
                           dpi_x / 96.0});
    return TRUE;
}

}  // namespace

base::Result<std::vector<Monitor>> Win32WebWindow::monitors() const {
    if (!hwnd_) return gone();
    std::vector<Monitor> out;
    // The vector is passed through LPARAM to add_monitor, which appends one entry per readable
    // monitor.
    EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string Win32WebWindow::title() const { return title_; }

}  // namespace vindora::shell::webview2
