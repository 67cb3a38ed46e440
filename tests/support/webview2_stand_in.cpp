// A stand-in for the web view runtime's client DLL, for tests under Wine: the
// same creation export, environments and controllers that record every call
// and serve nothing. Its method tables are filled slot by slot from numbers of
// their own, apart from the engine's declarations, so that a slot out of
// place on either side shows as a wrong call in the record.
//
// The test reads the record and raises the runtime's events through the
// exports named stand_in_*.
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// --- the record ---------------------------------------------------------------

std::mutex record_lock;
std::vector<std::string> record;

std::string utf8(const wchar_t* text) {
    if (!text) return "(null)";
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return "?";
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

void note(std::string line) {
    std::lock_guard<std::mutex> lock(record_lock);
    record.push_back(std::move(line));
}

// --- later calls, on the caller's thread as the runtime makes them ----------

constexpr UINT kRunMessage = WM_APP + 7;
const wchar_t* const kWindowClass = L"VindoraStandInRuntime";

LRESULT CALLBACK later_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunMessage) {
        auto* job = reinterpret_cast<std::function<void()>*>(lparam);
        (*job)();
        delete job;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HMODULE own_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&later_proc), &module);
    return module;
}

// One thread (the caller's UI thread) gets the runtime's calls.
HWND later_hwnd = nullptr;
DWORD later_thread = 0;

HWND later_window() {
    if (later_hwnd) return later_hwnd;
    WNDCLASSW cls{};
    cls.lpfnWndProc = later_proc;
    cls.hInstance = own_module();
    cls.lpszClassName = kWindowClass;
    RegisterClassW(&cls);
    later_hwnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    later_thread = GetCurrentThreadId();
    return later_hwnd;
}

void later(std::function<void()> job) {
    PostMessageW(later_window(), kRunMessage, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(job))));
}

// --- objects ----------------------------------------------------------------

// Every object starts with its table, as COM lays it out.
struct Object {
    void* const* table;
    std::atomic<ULONG> count{1};
    const GUID* iid;
};

// Calls slot `slot` of a foreign object with the given signature.
template <class R, class... Args>
R call(void* object, int slot, Args... args) {
    void* const* table = *static_cast<void* const* const*>(object);
    using Fn = R(STDMETHODCALLTYPE*)(void*, Args...);
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

void add_ref(void* object) { call<ULONG>(object, 1); }
void release(void* object) { call<ULONG>(object, 2); }

const GUID kUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
const GUID kController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
const GUID kOptions = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

HRESULT STDMETHODCALLTYPE object_query(Object* self, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, kUnknown) || IsEqualGUID(riid, *self->iid)) {
        *out = self;
        ++self->count;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE object_add_ref(Object* self) { return ++self->count; }

HRESULT STDMETHODCALLTYPE not_implemented(Object*) { return E_NOTIMPL; }

// A table of n slots: IUnknown's three, the rest "not implemented" until set.
struct Table {
    explicit Table(int n, void* release_fn) : slots(static_cast<std::size_t>(n), reinterpret_cast<void*>(&not_implemented)) {
        slots[0] = reinterpret_cast<void*>(&object_query);
        slots[1] = reinterpret_cast<void*>(&object_add_ref);
        slots[2] = release_fn;
    }
    template <class F>
    Table& set(int slot, F* fn) {
        slots.at(static_cast<std::size_t>(slot)) = reinterpret_cast<void*>(fn);
        return *this;
    }
    std::vector<void*> slots;
};

// --- the settings and the web view ---------------------------------------------

const GUID kWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
const GUID kSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
const GUID kCompletedArgs = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};

ULONG STDMETHODCALLTYPE plain_release(Object* self) {
    ULONG left = --self->count;
    if (left == 0) delete self;
    return left;
}

template <int Slot>
HRESULT STDMETHODCALLTYPE setting_put(Object*, BOOL on) {
    static const char* const names[] = {"", "", "", "", "", "", "web-messages", "", "", "", "status-bar", "",
                                        "dev-tools", "", "context-menus", "", "host-objects"};
    note(std::string("setting ") + names[Slot] + "=" + (on ? "1" : "0"));
    return S_OK;
}

const std::vector<void*>& settings_table() {
    static Table table = [] {
        Table t(21, reinterpret_cast<void*>(&plain_release));
        t.set(6, &setting_put<6>).set(10, &setting_put<10>).set(12, &setting_put<12>);
        t.set(14, &setting_put<14>).set(16, &setting_put<16>);
        return t;
    }();
    return table.slots;
}

struct WebView : Object {
    std::wstring source = L"about:blank";
    std::vector<std::pair<std::int64_t, void*>> completed;  // NavigationCompleted handlers
    std::int64_t next_token = 1;
    int next_script = 1;
};

WebView* the_view = nullptr;  // the latest, for the test's events

ULONG STDMETHODCALLTYPE webview_release(WebView* self) {
    ULONG left = --self->count;
    if (left == 0) {
        for (auto& entry : self->completed) release(entry.second);
        if (the_view == self) the_view = nullptr;
        delete self;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE webview_settings(WebView*, void** out) {
    auto* settings = new Object;
    settings->table = settings_table().data();
    settings->iid = &kSettings;
    *out = settings;
    return S_OK;
}

LPWSTR task_copy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

HRESULT STDMETHODCALLTYPE webview_source(WebView* self, LPWSTR* out) {
    *out = task_copy(self->source);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_navigate(WebView* self, LPCWSTR uri) {
    if (!uri) return E_POINTER;
    self->source = uri;
    note("navigate " + utf8(uri));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_add_completed(WebView* self, void* handler, std::int64_t* token) {
    add_ref(handler);
    *token = self->next_token++;
    self->completed.emplace_back(*token, handler);
    note("add navigation-completed");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_remove_completed(WebView* self, std::int64_t token) {
    for (auto it = self->completed.begin(); it != self->completed.end(); ++it) {
        if (it->first == token) {
            release(it->second);
            self->completed.erase(it);
            note("remove navigation-completed");
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE webview_add_script(WebView* self, LPCWSTR script, void* handler) {
    note("add-script " + utf8(script));
    if (!handler) return S_OK;
    add_ref(handler);
    std::wstring id = std::to_wstring(self->next_script++);
    later([handler, id] {
        call<HRESULT>(handler, 3, S_OK, id.c_str());
        release(handler);
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE webview_execute(WebView*, LPCWSTR script, void* handler) {
    note("execute " + utf8(script));
    if (!handler) return S_OK;
    add_ref(handler);
    later([handler] {
        call<HRESULT>(handler, 3, S_OK, L"null");
        release(handler);
    });
    return S_OK;
}

const std::vector<void*>& webview_table() {
    static Table table = [] {
        Table t(61, reinterpret_cast<void*>(&webview_release));
        t.set(3, &webview_settings).set(4, &webview_source).set(5, &webview_navigate);
        t.set(15, &webview_add_completed).set(16, &webview_remove_completed);
        t.set(27, &webview_add_script).set(29, &webview_execute);
        return t;
    }();
    return table.slots;
}

struct CompletedArgs : Object {
    BOOL success = TRUE;
};

HRESULT STDMETHODCALLTYPE completed_success(CompletedArgs* self, BOOL* success) {
    *success = self->success;
    return S_OK;
}

const std::vector<void*>& completed_args_table() {
    static Table table = [] {
        Table t(6, reinterpret_cast<void*>(&plain_release));
        t.set(3, &completed_success);
        return t;
    }();
    return table.slots;
}

// --- the controller ---------------------------------------------------------

struct Controller : Object {
    WebView* view = nullptr;
    HWND parent = nullptr;
    BOOL visible = TRUE;
    RECT bounds{};
    bool closed = false;
};

ULONG STDMETHODCALLTYPE controller_release(Controller* self) {
    ULONG left = --self->count;
    if (left == 0) {
        if (self->view) release(self->view);
        delete self;
    }
    return left;
}
HRESULT STDMETHODCALLTYPE controller_get_visible(Controller* self, BOOL* visible) {
    *visible = self->visible;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_visible(Controller* self, BOOL visible) {
    self->visible = visible;
    note("controller visible=" + std::to_string(visible ? 1 : 0));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(Controller* self, RECT* bounds) {
    *bounds = self->bounds;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Controller* self, RECT bounds) {
    self->bounds = bounds;
    char line[96];
    std::snprintf(line, sizeof line, "controller bounds=%ld,%ld,%ld,%ld", bounds.left, bounds.top, bounds.right,
                  bounds.bottom);
    note(line);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(Controller*) {
    note("controller parent-moved");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller* self) {
    self->closed = true;
    note("controller close");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE controller_webview(Controller* self, void** out) {
    add_ref(self->view);
    *out = self->view;
    return S_OK;
}

const std::vector<void*>& controller_table() {
    static Table table = [] {
        Table t(26, reinterpret_cast<void*>(&controller_release));
        t.set(3, &controller_get_visible).set(4, &controller_put_visible);
        t.set(5, &controller_get_bounds).set(6, &controller_put_bounds);
        t.set(23, &controller_parent_moved).set(24, &controller_close).set(25, &controller_webview);
        return t;
    }();
    return table.slots;
}

// --- the environment --------------------------------------------------------

struct Environment : Object {
    std::wstring folder;
};

ULONG STDMETHODCALLTYPE environment_release(Environment* self) {
    ULONG left = --self->count;
    if (left == 0) delete self;
    return left;
}

HRESULT STDMETHODCALLTYPE environment_create_controller(Environment*, HWND parent, void* handler) {
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    note("create-controller");
    add_ref(handler);
    later([parent, handler] {
        auto* controller = new Controller;
        controller->table = controller_table().data();
        controller->iid = &kController;
        controller->parent = parent;
        controller->view = new WebView;
        controller->view->table = webview_table().data();
        controller->view->iid = &kWebView;
        the_view = controller->view;
        call<HRESULT>(handler, 3, S_OK, static_cast<void*>(controller));
        release(controller);
        release(handler);
    });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_version(Environment*, LPWSTR* version) {
    const wchar_t text[] = L"stand-in";
    *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof text));
    std::copy(text, text + std::size(text), *version);
    return S_OK;
}

const std::vector<void*>& environment_table() {
    static Table table = [] {
        Table t(8, reinterpret_cast<void*>(&environment_release));
        t.set(3, &environment_create_controller).set(5, &environment_version);
        return t;
    }();
    return table.slots;
}

// The options' string slots, each answered in task memory.
std::string option_text(void* options, int slot) {
    LPWSTR text = nullptr;
    if (FAILED(call<HRESULT>(options, slot, &text)) || !text) return "(none)";
    std::string out = utf8(text);
    CoTaskMemFree(text);
    return out;
}

}  // namespace

// --- exports ----------------------------------------------------------------

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running, int runtime_type, LPCWSTR folder, IUnknown* options, IUnknown* handler) {
    // The runtime works only in a single-threaded apartment.
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
        note("create-environment refused: not in a single-threaded apartment");
        return RPC_E_CHANGED_MODE;
    }
    if (!handler || !folder) return E_POINTER;
    std::string target = "(none)";
    std::string language = "(none)";
    if (options) {
        void* asked = nullptr;
        if (FAILED(call<HRESULT>(options, 0, &kOptions, &asked))) return E_NOINTERFACE;
        target = option_text(asked, 7);
        language = option_text(asked, 5);
        BOOL sso = TRUE;
        call<HRESULT>(asked, 9, &sso);
        release(asked);
        if (target == "(none)" || target.empty()) return E_INVALIDARG;
        language += sso ? " sso=1" : " sso=0";
    }
    note("create-environment folder=" + utf8(folder) + " check=" + std::to_string(check_running ? 1 : 0) +
         " type=" + std::to_string(runtime_type) + " target=" + target + " language=" + language);
    add_ref(handler);
    std::wstring data(folder);
    later([handler, data] {
        auto* environment = new Environment;
        environment->table = environment_table().data();
        environment->iid = &kEnvironment;
        environment->folder = data;
        call<HRESULT>(handler, 3, S_OK, static_cast<void*>(environment));
        release(environment);
        release(handler);
    });
    return S_OK;
}

// The record, one call a line, in UTF-8; returns the length it needs.
extern "C" __declspec(dllexport) int stand_in_record(char* buffer, int size) {
    std::string all;
    {
        std::lock_guard<std::mutex> lock(record_lock);
        for (const auto& line : record) all += line + "\n";
    }
    if (buffer && size > 0) {
        std::size_t n = std::min(all.size(), static_cast<std::size_t>(size - 1));
        std::copy(all.data(), all.data() + n, buffer);
        buffer[n] = '\0';
    }
    return static_cast<int>(all.size() + 1);
}

// Unloaded by the test between cases: nothing of this copy may stay behind.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        if (later_hwnd && later_thread == GetCurrentThreadId()) DestroyWindow(later_hwnd);
        UnregisterClassW(kWindowClass, instance);
    }
    return TRUE;
}

// Ends the latest web view's navigation as the runtime would.
extern "C" __declspec(dllexport) void stand_in_complete_navigation(BOOL success) {
    WebView* view = the_view;
    if (!view) return;
    auto* args = new CompletedArgs;
    args->table = completed_args_table().data();
    args->iid = &kCompletedArgs;
    args->success = success;
    auto handlers = view->completed;
    for (auto& entry : handlers) call<HRESULT>(entry.second, 3, static_cast<void*>(view), static_cast<void*>(args));
    release(args);
}

extern "C" __declspec(dllexport) void stand_in_clear() {
    std::lock_guard<std::mutex> lock(record_lock);
    record.clear();
}
