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
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// --- the record ---------------------------------------------------------------

std::mutex record_lock;
// One line per recorded call, in call order, guarded by record_lock. note() appends to it,
// stand_in_record reads it and stand_in_clear empties it.
std::vector<std::string> record;

// With length -1, the size WideCharToMultiByte reports includes the terminator: L"ab" gives 3. The
// pop_back then removes that NUL. A null pointer yields "(null)" and a failed conversion yields
// "?".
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
// Registered on first use by later_window() and unregistered in DllMain when the module detaches.
const wchar_t* const kWindowClass = L"VindoraStandInRuntime";

// Runs and deletes the heap job that later() posted in lparam. Any other message goes to the
// default procedure.
LRESULT CALLBACK later_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunMessage) {
        auto* job = reinterpret_cast<std::function<void()>*>(lparam);
        (*job)();
        delete job;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Finds this DLL's own handle from the address of one of its functions, without adding a load
// reference. The window class belongs to this module and can be unregistered as it unloads.
HMODULE own_module() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&later_proc), &module);
    return module;
}

// One thread (the caller's UI thread) gets the runtime's calls.
HWND later_hwnd = nullptr;
// The thread that made the window. DllMain destroys the window only on that thread, because a
// window can be destroyed only by the thread that created it.
DWORD later_thread = 0;

// Made once, on the first caller's thread, as a message-only window. Every later job then runs on
// that thread when it next pumps messages.
HWND later_window() {
    if (later_hwnd) return later_hwnd;
    WNDCLASSW cls{};
    cls.lpfnWndProc = later_proc;
    cls.hInstance = own_module();
    cls.lpszClassName = kWindowClass;
    RegisterClassW(&cls);
    // HWND_MESSAGE makes a message-only window, which is never shown and receives only posted or
    // sent messages.
    later_hwnd = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    later_thread = GetCurrentThreadId();
    return later_hwnd;
}

void later(std::function<void()> job) {
    // The job is copied to the heap and its pointer travels in lparam. It runs in a later turn of
    // the message loop, never inside the call that queued it, which is how the runtime delivers
    // its completions.
    PostMessageW(later_window(), kRunMessage, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(job))));
}

// --- objects ----------------------------------------------------------------

// Every object starts with its table, as COM lays it out.
struct Object {
    // Placed first, so a pointer to the object is also a pointer to a pointer to its method table,
    // as COM callers expect.
    void* const* table;
    // Starts at 1: the reference of whoever created the object.
    std::atomic<ULONG> count{1};
    // The one interface besides IUnknown that object_query answers for.
    const GUID* iid;
};

// Calls slot `slot` of a foreign object with the given signature.
template <class R, class... Args>
R call(void* object, int slot, Args... args) {
    // Reads the table pointer from the object's first word and calls the function in that slot
    // with the object as its first argument. add_ref and release below use slots 1 and 2.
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

// Hands out the same object with one more reference for IUnknown or the object's own interface.
// For any other interface, out is set to null and E_NOINTERFACE is returned.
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

// Fills every slot no table sets, so a call into one of them answers E_NOTIMPL.
HRESULT STDMETHODCALLTYPE not_implemented(Object*) { return E_NOTIMPL; }

// A table of n slots: IUnknown's three, the rest "not implemented" until set.
struct Table {
    // Release differs per type because each frees different members, so every table names its own
    // release. All slots past the first three start as not_implemented.
    explicit Table(int n, void* release_fn) : slots(static_cast<std::size_t>(n), reinterpret_cast<void*>(&not_implemented)) {
        slots[0] = reinterpret_cast<void*>(&object_query);
        slots[1] = reinterpret_cast<void*>(&object_add_ref);
        slots[2] = release_fn;
    }
    template <class F>
    Table& set(int slot, F* fn) {
        // at() makes a slot number beyond the table's size throw while the table is being built.
        // Returning *this allows chained sets.
        slots.at(static_cast<std::size_t>(slot)) = reinterpret_cast<void*>(fn);
        return *this;
    }
    std::vector<void*> slots;
};

// --- the settings and the web view ---------------------------------------------

const GUID kWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
const GUID kSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
const GUID kCompletedArgs = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};

// For objects that hold no references of their own: it deletes the object when the count reaches
// 0.
ULONG STDMETHODCALLTYPE plain_release(Object* self) {
    ULONG left = --self->count;
    if (left == 0) delete self;
    return left;
}

// Each slot gets its own instance, which names the setting by its slot number.
// setting_put<12>(TRUE) records "setting dev-tools=1".
template <int Slot>
HRESULT STDMETHODCALLTYPE setting_put(Object*, BOOL on) {
    static const char* const names[] = {"", "", "", "", "", "", "web-messages", "", "", "", "status-bar", "",
                                        "dev-tools", "", "context-menus", "", "host-objects"};
    note(std::string("setting ") + names[Slot] + "=" + (on ? "1" : "0"));
    return S_OK;
}

const std::vector<void*>& settings_table() {
    // Built once and shared by every settings object. Only the five put methods below answer;
    // every getter answers E_NOTIMPL.
    static Table table = [] {
        Table t(21, reinterpret_cast<void*>(&plain_release));
        t.set(6, &setting_put<6>).set(10, &setting_put<10>).set(12, &setting_put<12>);
        t.set(14, &setting_put<14>).set(16, &setting_put<16>);
        return t;
    }();
    return table.slots;
}

struct WebView : Object {
    // navigate and stand_in_navigate replace it; webview_source returns a copy of it.
    std::wstring source = L"about:blank";
    // Each entry holds a token and a handler the view keeps a reference on until it is removed or
    // the view dies.
    std::vector<std::pair<std::int64_t, void*>> completed;  // NavigationCompleted handlers
    // Other events' handlers by the slot number of their add_ method.
    std::map<int, std::vector<std::pair<std::int64_t, void*>>> events;
    std::vector<std::wstring> filters;  // AddWebResourceRequestedFilter's
    // One counter shared by every event of the view, so tokens are unique across all of them: 1,
    // 2, 3 and so on.
    std::int64_t next_token = 1;
    // The next id for add_script's completion, handed out as "1", "2" and so on.
    int next_script = 1;
};

// Set when a controller's completion creates a view and cleared when that view is freed. Every
// export that raises events acts on it and does nothing while it is null.
WebView* the_view = nullptr;  // the latest, for the test's events

// At zero it releases every handler the view still holds and forgets the view if it is the_view,
// so the exports never reach a freed view.
ULONG STDMETHODCALLTYPE webview_release(WebView* self) {
    ULONG left = --self->count;
    if (left == 0) {
        for (auto& entry : self->completed) release(entry.second);
        for (auto& [slot, handlers] : self->events) {
            for (auto& entry : handlers) release(entry.second);
        }
        if (the_view == self) the_view = nullptr;
        delete self;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE webview_settings(WebView*, void** out) {
    // A new settings object on every call, with its one reference passed to the caller.
    auto* settings = new Object;
    settings->table = settings_table().data();
    settings->iid = &kSettings;
    *out = settings;
    return S_OK;
}

// Allocated with CoTaskMemAlloc because the caller frees COM out strings with CoTaskMemFree. The
// copy includes the terminator, so it is size + 1 characters.
LPWSTR task_copy(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
    return out;
}

HRESULT STDMETHODCALLTYPE webview_source(WebView* self, LPWSTR* out) {
    *out = task_copy(self->source);
    return S_OK;
}

// It only records the address and makes it the source. No event is raised;
// stand_in_start_navigation raises them when the test asks.
HRESULT STDMETHODCALLTYPE webview_navigate(WebView* self, LPCWSTR uri) {
    if (!uri) return E_POINTER;
    self->source = uri;
    note("navigate " + utf8(uri));
    return S_OK;
}

// The handler is held until its token is removed or the view dies. Tokens come from the same
// counter as every other event's.
HRESULT STDMETHODCALLTYPE webview_add_completed(WebView* self, void* handler, std::int64_t* token) {
    add_ref(handler);
    *token = self->next_token++;
    self->completed.emplace_back(*token, handler);
    note("add navigation-completed");
    return S_OK;
}

// Removes the first entry with that token. An unknown token leaves everything as it was and
// answers E_INVALIDARG.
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

// The script is recorded even without a handler. With one, the handler is kept alive until the
// queued completion has given it S_OK and the next id, L"1" for the view's first script.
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

// The completion always reports S_OK with the JSON result "null", after the call has returned.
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


// The names used in the record for each add_ slot. Any slot not listed shows as "?".
const char* event_name(int add_slot) {
    switch (add_slot) {
    case 7: return "navigation-starting";
    case 9: return "content-loading";
    case 17: return "frame-navigation-starting";
    case 25: return "process-failed";
    case 34: return "web-message-received";
    case 44: return "new-window-requested";
    case 55: return "web-resource-requested";
    case 73: return "frame-created";
    case 75: return "download-starting";
    default: return "?";
    }
}

template <int AddSlot>
HRESULT STDMETHODCALLTYPE webview_add_event(WebView* self, void* handler, std::int64_t* token) {
    // A missing handler or token is refused with E_POINTER before anything is recorded.
    if (!handler || !token) return E_POINTER;
    add_ref(handler);
    *token = self->next_token++;
    self->events[AddSlot].emplace_back(*token, handler);
    note(std::string("add ") + event_name(AddSlot));
    return S_OK;
}

template <int AddSlot>
HRESULT STDMETHODCALLTYPE webview_remove_event(WebView* self, std::int64_t token) {
    // operator[] creates an empty list for a slot never added to, so an unknown token simply falls
    // through to E_INVALIDARG.
    auto& handlers = self->events[AddSlot];
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->first == token) {
            release(it->second);
            handlers.erase(it);
            note(std::string("remove ") + event_name(AddSlot));
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Calls every handler of an event with the view and the arguments.
void raise(WebView* view, int add_slot, void* args) {
    // Works on a copy, so handlers that add or remove handlers during the event do not disturb
    // this loop. The extra reference on each keeps a handler alive through its own call even if an
    // earlier one removed it.
    auto handlers = view->events[add_slot];
    for (auto& entry : handlers) add_ref(entry.second);
    for (auto& entry : handlers) {
        // Each handler's first method after IUnknown's three gets the view as sender and the
        // arguments. The result is ignored.
        call<HRESULT>(entry.second, 3, static_cast<void*>(view), args);
        release(entry.second);
    }
}

HRESULT STDMETHODCALLTYPE webview_reload(WebView*) {
    note("reload");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_post_json(WebView*, LPCWSTR json) {
    note("post-json " + utf8(json));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_post_string(WebView*, LPCWSTR text) {
    note("post-string " + utf8(text));
    return S_OK;
}
// Kept for stand_in_request's matching. The context is only recorded as its number.
HRESULT STDMETHODCALLTYPE webview_add_filter(WebView* self, LPCWSTR uri, int context) {
    if (!uri) return E_POINTER;
    self->filters.emplace_back(uri);
    note("add-filter " + utf8(uri) + " context=" + std::to_string(context));
    return S_OK;
}

const GUID kWebView4 = {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
// As a runtime older than downloads: no ICoreWebView2_4.
std::atomic<bool> view_lacks_downloads{false};

// Answers ICoreWebView2_4 with this same object, whose table reaches the fourth's slots, unless
// view_lacks_downloads is set. The flag is read at each query. Any other interface goes to
// object_query.
HRESULT STDMETHODCALLTYPE webview_query(WebView* self, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualGUID(riid, kWebView4) && !view_lacks_downloads) {
        *out = self;
        ++self->count;
        return S_OK;
    }
    return object_query(self, riid, out);
}

// The first version's 61 slots, 12 of the second and third, then the fourth's.
const std::vector<void*>& webview_table() {
    static Table table = [] {
        // 61 + 12 = 73, so slots 73 to 76 are the fourth's: frame-created's add and remove, then
        // download-starting's.
        Table t(77, reinterpret_cast<void*>(&webview_release));
        t.set(0, &webview_query);
        t.set(3, &webview_settings).set(4, &webview_source).set(5, &webview_navigate);
        t.set(7, &webview_add_event<7>).set(8, &webview_remove_event<7>);
        t.set(9, &webview_add_event<9>).set(10, &webview_remove_event<9>);
        // NavigationCompleted has its own list, because stand_in_complete_navigation raises it
        // with CompletedArgs rather than through raise().
        t.set(15, &webview_add_completed).set(16, &webview_remove_completed);
        t.set(17, &webview_add_event<17>).set(18, &webview_remove_event<17>);
        t.set(25, &webview_add_event<25>).set(26, &webview_remove_event<25>);
        t.set(27, &webview_add_script).set(29, &webview_execute);
        t.set(31, &webview_reload).set(32, &webview_post_json).set(33, &webview_post_string);
        t.set(34, &webview_add_event<34>).set(35, &webview_remove_event<34>);
        t.set(44, &webview_add_event<44>).set(45, &webview_remove_event<44>);
        t.set(55, &webview_add_event<55>).set(56, &webview_remove_event<55>);
        t.set(57, &webview_add_filter);
        t.set(73, &webview_add_event<73>).set(74, &webview_remove_event<73>);
        t.set(75, &webview_add_event<75>).set(76, &webview_remove_event<75>);
        return t;
    }();
    return table.slots;
}

struct CompletedArgs : Object {
    // Whatever stand_in_complete_navigation was given; only slot 3 of its table answers, with this
    // value.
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


// --- the events' arguments ------------------------------------------------------

const GUID kStartingArgs = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
const GUID kMessageArgs = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
const GUID kNewWindowArgs = {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
const GUID kResourceArgs = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
const GUID kRequest = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
const GUID kResponse = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
const GUID kFailedArgs = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
const GUID kDownloadArgs = {0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
const GUID kDownload = {0x3d6b6cf2, 0xafe1, 0x44c7, {0xa9, 0x95, 0xc6, 0x51, 0x17, 0x71, 0x43, 0x36}};

// One shape for every event's arguments: each reads what it needs.
struct Args : Object {
    std::wstring uri;
    std::wstring text;  // a message, a result path
    BOOL flag = FALSE;  // user-initiated
    BOOL redirected = FALSE;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;
    int number = 0;  // a resource context, a failure kind
    // An owned reference, released together with the arguments.
    void* held = nullptr;  // the request, the response, the download
    // Null until a handler calls put_Response; it is owned while set.
    void* response = nullptr;
};

// At zero it releases the held object and any response, so for example a request dies together
// with the arguments that carry it.
ULONG STDMETHODCALLTYPE args_release(Args* self) {
    ULONG left = --self->count;
    if (left == 0) {
        if (self->held) release(self->held);
        if (self->response) release(self->response);
        delete self;
    }
    return left;
}

// The export that makes the arguments owns the first reference and releases it once the event has
// been raised.
Args* make_args(const std::vector<void*>& table, const GUID& iid) {
    auto* args = new Args;
    args->table = table.data();
    args->iid = &iid;
    return args;
}

HRESULT STDMETHODCALLTYPE args_uri(Args* self, LPWSTR* out) {
    *out = task_copy(self->uri);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_text(Args* self, LPWSTR* out) {
    *out = task_copy(self->text);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_flag(Args* self, BOOL* out) {
    *out = self->flag;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_redirected(Args* self, BOOL* out) {
    *out = self->redirected;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_get_cancel(Args* self, BOOL* out) {
    *out = self->cancel;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_cancel(Args* self, BOOL cancel) {
    self->cancel = cancel;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_handled(Args* self, BOOL handled) {
    self->handled = handled;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_number(Args* self, int* out) {
    *out = self->number;
    return S_OK;
}
// Adds a reference for the caller, as COM getters do; the caller releases it.
HRESULT STDMETHODCALLTYPE args_held(Args* self, void** out) {
    add_ref(self->held);
    *out = self->held;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE args_put_response(Args* self, void* response) {
    // The new response is referenced before the old one is released, so putting the same object
    // twice never frees it in between.
    if (response) add_ref(response);
    if (self->response) release(self->response);
    self->response = response;
    return S_OK;
}

// get_Uri get_IsUserInitiated get_IsRedirected get_RequestHeaders get_Cancel put_Cancel get_NavigationId
const std::vector<void*>& starting_args_table() {
    static Table table = [] {
        Table t(10, reinterpret_cast<void*>(&args_release));
        // Per the listing, slots 3 to 9: the URI, user-initiated, redirected, cancel get and put
        // answer. RequestHeaders (6) and NavigationId (9) answer E_NOTIMPL.
        t.set(3, &args_uri).set(4, &args_flag).set(5, &args_redirected).set(7, &args_get_cancel).set(8, &args_put_cancel);
        return t;
    }();
    return table.slots;
}

// get_Source get_WebMessageAsJson TryGetWebMessageAsString
const std::vector<void*>& message_args_table() {
    static Table table = [] {
        Table t(6, reinterpret_cast<void*>(&args_release));
        // Source (3) and the string form (5) answer; the JSON form (4) answers E_NOTIMPL.
        t.set(3, &args_uri).set(5, &args_text);
        return t;
    }();
    return table.slots;
}

// get_Uri put_NewWindow get_NewWindow put_Handled get_Handled get_IsUserInitiated GetDeferral get_WindowFeatures
const std::vector<void*>& new_window_args_table() {
    static Table table = [] {
        Table t(11, reinterpret_cast<void*>(&args_release));
        // Slots 3 to 10 per the listing. Only get_Uri (3), put_Handled (6) and get_IsUserInitiated
        // (8) answer.
        t.set(3, &args_uri).set(6, &args_put_handled).set(8, &args_flag);
        return t;
    }();
    return table.slots;
}

// get_Uri put_Uri get_Method put_Method get_Content put_Content get_Headers
const std::vector<void*>& request_table() {
    static Table table = [] {
        Table t(10, reinterpret_cast<void*>(&args_release));
        // Only get_Uri answers; method, content and headers answer E_NOTIMPL.
        t.set(3, &args_uri);
        return t;
    }();
    return table.slots;
}

// get_Request get_Response put_Response GetDeferral get_ResourceContext
const std::vector<void*>& resource_args_table() {
    static Table table = [] {
        Table t(8, reinterpret_cast<void*>(&args_release));
        // get_Request (3) hands out the held request, put_Response (5) keeps the host's answer and
        // get_ResourceContext (7) gives number. get_Response and GetDeferral answer E_NOTIMPL.
        t.set(3, &args_held).set(5, &args_put_response).set(7, &args_number);
        return t;
    }();
    return table.slots;
}

const GUID kContentLoadingArgs = {0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};

// get_IsErrorPage get_NavigationId
const std::vector<void*>& content_loading_args_table() {
    // Both getters answer E_NOTIMPL. The event carries no readable values.
    static Table table = Table(5, reinterpret_cast<void*>(&args_release));
    return table.slots;
}

// get_ProcessFailedKind
const std::vector<void*>& failed_args_table() {
    static Table table = [] {
        Table t(4, reinterpret_cast<void*>(&args_release));
        // get_ProcessFailedKind gives whatever number stand_in_process_failed put there.
        t.set(3, &args_number);
        return t;
    }();
    return table.slots;
}

// get_DownloadOperation get_Cancel put_Cancel get_ResultFilePath put_ResultFilePath get_Handled put_Handled GetDeferral
const std::vector<void*>& download_args_table() {
    static Table table = [] {
        Table t(11, reinterpret_cast<void*>(&args_release));
        // The held download (3), cancel get and put (4, 5) and the result path (6) answer; the
        // rest answer E_NOTIMPL.
        t.set(3, &args_held).set(4, &args_get_cancel).set(5, &args_put_cancel).set(6, &args_text);
        return t;
    }();
    return table.slots;
}

// Six event slots, then get_Uri among the download's properties.
const std::vector<void*>& download_table() {
    static Table table = [] {
        Table t(22, reinterpret_cast<void*>(&args_release));
        // Slots 3 to 8 are the six event slots, so get_Uri is slot 9.
        t.set(9, &args_uri);
        return t;
    }();
    return table.slots;
}

// A response: its status, reason, header lines and body as the engine made it.
struct Response : Object {
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
};

// get_Content put_Content get_Headers get_StatusCode put_StatusCode get_ReasonPhrase put_ReasonPhrase
const std::vector<void*>& response_table() {
    static Table table = [] {
        // None of the seven listed methods is set; each answers E_NOTIMPL.
        Table t(10, reinterpret_cast<void*>(&plain_release));
        return t;
    }();
    return table.slots;
}

// Where the filters say the runtime asks the host; "*" matches any run.
bool matches(const wchar_t* pattern, const wchar_t* text) {
    if (*pattern == 0) return *text == 0;
    if (*pattern == L'*') return matches(pattern + 1, text) || (*text && matches(pattern, text + 1));
    return *text && towlower(*pattern) == towlower(*text) && matches(pattern + 1, text + 1);
}

// --- the controller ---------------------------------------------------------

struct Controller : Object {
    // An owned reference, released when the controller dies.
    WebView* view = nullptr;
    HWND parent = nullptr;
    BOOL visible = TRUE;
    RECT bounds{};
    // Set by Close; nothing else reads it.
    bool closed = false;
};

// At zero it drops its reference on the view. The view also stays alive while others hold it.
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
// The rectangle arrives by value and is recorded as left, top, right, bottom, for example
// "controller bounds=0,0,800,600".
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
    // Adds a reference for the caller, as COM getters do.
    add_ref(self->view);
    *out = self->view;
    return S_OK;
}

const std::vector<void*>& controller_table() {
    static Table table = [] {
        // 26 slots. Visibility and bounds take 3 to 6, and 23 to 25 are the parent-moved notice,
        // Close and the web view getter. Every other slot answers E_NOTIMPL.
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
    // Kept from the creation call; nothing else reads it.
    std::wstring folder;
};

ULONG STDMETHODCALLTYPE environment_release(Environment* self) {
    ULONG left = --self->count;
    if (left == 0) delete self;
    return left;
}

HRESULT STDMETHODCALLTYPE environment_create_controller(Environment*, HWND parent, void* handler) {
    // A missing handler or a parent that is not a live window is refused before anything is
    // recorded.
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    note("create-controller");
    add_ref(handler);
    // The completion comes later on the message thread: a new controller with a new view that
    // becomes the_view. The handler gets S_OK and the controller, then the local reference is
    // dropped, so a handler that keeps the controller must add a reference of its own.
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

// Reads the whole stream from its start in 4096-byte pieces until a read fails or returns no
// bytes. The new response's one reference goes to the caller.
HRESULT STDMETHODCALLTYPE environment_response(Environment*, IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers, void** out) {
    if (!out) return E_POINTER;
    auto* response = new Response;
    response->table = response_table().data();
    response->iid = &kResponse;
    response->status = status;
    response->reason = utf8(reason);
    response->headers = utf8(headers);
    if (content) {
        char buffer[4096];
        ULONG got = 0;
        LARGE_INTEGER start{};
        content->Seek(start, STREAM_SEEK_SET, nullptr);
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) response->body.append(buffer, got);
    }
    *out = response;
    return S_OK;
}

const std::vector<void*>& environment_table() {
    static Table table = [] {
        Table t(8, reinterpret_cast<void*>(&environment_release));
        // Creating a controller (3), making a response (4) and the version (5) answer; slots 6 and
        // 7 answer E_NOTIMPL.
        t.set(3, &environment_create_controller).set(4, &environment_response).set(5, &environment_version);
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
    // Refused before every other check: outside a single-threaded apartment even a call with no
    // handler records the refusal and answers RPC_E_CHANGED_MODE.
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
        note("create-environment refused: not in a single-threaded apartment");
        return RPC_E_CHANGED_MODE;
    }
    if (!handler || !folder) return E_POINTER;
    std::string target = "(none)";
    std::string language = "(none)";
    if (options) {
        void* asked = nullptr;
        // Slot 0 is QueryInterface: options that do not answer for kOptions fail the creation with
        // E_NOINTERFACE, with nothing recorded.
        if (FAILED(call<HRESULT>(options, 0, &kOptions, &asked))) return E_NOINTERFACE;
        // Slots 7 and 5 are read as the strings the record calls target and language. Slot 9 is
        // read as a BOOL, which stays TRUE if the call leaves it unset.
        target = option_text(asked, 7);
        language = option_text(asked, 5);
        BOOL sso = TRUE;
        call<HRESULT>(asked, 9, &sso);
        release(asked);
        // Options without a target, or with an empty one, fail with E_INVALIDARG. No record line
        // is written; the queried interface has already been released.
        if (target == "(none)" || target.empty()) return E_INVALIDARG;
        language += sso ? " sso=1" : " sso=0";
    }
    // Without options, the line reads, for example, "create-environment folder=C:\data check=0
    // type=0 target=(none) language=(none)".
    note("create-environment folder=" + utf8(folder) + " check=" + std::to_string(check_running ? 1 : 0) +
         " type=" + std::to_string(runtime_type) + " target=" + target + " language=" + language);
    add_ref(handler);
    std::wstring data(folder);
    // As with controllers, the environment reaches the handler only later on the message thread,
    // and the local reference is then dropped.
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
    // The lines are joined under the lock, each ended by "\n". A record of just "reload" gives
    // "reload\n".
    std::string all;
    {
        std::lock_guard<std::mutex> lock(record_lock);
        for (const auto& line : record) all += line + "\n";
    }
    // The result is cut to size - 1 bytes and always terminated. With "reload\n" and size 4 the
    // buffer gets "rel", while 8 is returned, so a first call with no buffer tells the length.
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
        // A DLL's window classes are not unregistered when it unloads. Dropping the window and
        // class here lets the next loaded copy register the class with its own window procedure.
        if (later_hwnd && later_thread == GetCurrentThreadId()) DestroyWindow(later_hwnd);
        UnregisterClassW(kWindowClass, instance);
    }
    return TRUE;
}

// Ends the latest web view's navigation as the runtime would.
extern "C" __declspec(dllexport) void stand_in_complete_navigation(BOOL success) {
    // Every NavigationCompleted handler gets the view and arguments whose success slot answers the
    // given value. The list is copied first, but no references are added during the calls.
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

// From now on the views made answer as a runtime too old for downloads.
extern "C" __declspec(dllexport) void stand_in_without_downloads(BOOL without) { view_lacks_downloads = without != FALSE; }

// Empties the record under its lock, so a later stand_in_record shows only calls made after this.
extern "C" __declspec(dllexport) void stand_in_clear() {
    std::lock_guard<std::mutex> lock(record_lock);
    record.clear();
}

// A navigation of the latest view's top frame, as a page or the user starts
// it: NavigationStarting, and unless cancelled the new document
// (ContentLoading). Returns whether it went on.
extern "C" __declspec(dllexport) BOOL stand_in_navigate(LPCWSTR uri, BOOL user, BOOL redirected) {
    WebView* view = the_view;
    if (!view || !uri) return FALSE;
    // The URI, the user flag and the redirect flag are what the starting arguments' getters
    // answer.
    auto* args = make_args(starting_args_table(), kStartingArgs);
    args->uri = uri;
    args->flag = user;
    args->redirected = redirected;
    raise(view, 7, args);
    // Read after every handler has run, so any handler's put_Cancel(TRUE) stops the navigation.
    BOOL went_on = !args->cancel;
    release(args);
    if (!went_on) {
        note("navigation cancelled " + utf8(uri));
        return FALSE;
    }
    // Only a navigation that goes on changes the source. ContentLoading then gets arguments whose
    // getters all answer E_NOTIMPL.
    view->source = uri;
    auto* loading = make_args(content_loading_args_table(), kContentLoadingArgs);
    raise(view, 9, loading);
    release(loading);
    return TRUE;
}

// The program's own navigation (after Navigate) reaching its start.
extern "C" __declspec(dllexport) BOOL stand_in_start_navigation() {
    WebView* view = the_view;
    if (!view) return FALSE;
    // Copied first, because a handler of the navigation may call Navigate. That replaces source
    // and would leave a pointer into it dangling.
    std::wstring uri = view->source;
    return stand_in_navigate(uri.c_str(), FALSE, FALSE);
}

// A frame's navigation; returns whether it went on.
extern "C" __declspec(dllexport) BOOL stand_in_navigate_frame(LPCWSTR uri) {
    WebView* view = the_view;
    // Raises only the frame's NavigationStarting (slot 17). The view's source stays as it is and
    // no ContentLoading follows.
    if (!view || !uri) return FALSE;
    auto* args = make_args(starting_args_table(), kStartingArgs);
    args->uri = uri;
    raise(view, 17, args);
    BOOL went_on = !args->cancel;
    release(args);
    if (!went_on) note("frame navigation cancelled " + utf8(uri));
    return went_on;
}

// A message posted by the top frame's document at source.
extern "C" __declspec(dllexport) void stand_in_web_message(LPCWSTR source, LPCWSTR message) {
    WebView* view = the_view;
    if (!view) return;
    // The source and the message are what get_Source and the string getter answer; the JSON getter
    // answers E_NOTIMPL.
    auto* args = make_args(message_args_table(), kMessageArgs);
    args->uri = source;
    args->text = message;
    raise(view, 34, args);
    release(args);
}

// A message posted by a frame's document: the runtime hands it only to the
// frame's own handlers (ICoreWebView2Frame's, given by FrameCreated). Returns
// how many there were.
extern "C" __declspec(dllexport) int stand_in_frame_web_message(LPCWSTR, LPCWSTR) {
    WebView* view = the_view;
    if (!view) return 0;
    // Nothing is raised. The answer is the number of FrameCreated handlers the view holds, and the
    // arguments are not read.
    return static_cast<int>(view->events[73].size());
}

// A new-window request; returns whether the host handled it (no window opens).
extern "C" __declspec(dllexport) BOOL stand_in_new_window(LPCWSTR uri, BOOL user) {
    WebView* view = the_view;
    if (!view) return FALSE;
    auto* args = make_args(new_window_args_table(), kNewWindowArgs);
    args->uri = uri;
    args->flag = user;
    raise(view, 44, args);
    // Read after every handler ran. Only when none set it is the window recorded as opened.
    BOOL handled = args->handled;
    release(args);
    if (!handled) note("new window opened " + utf8(uri));
    return handled;
}

// A request of the page for uri. Through the filters, the host may answer it:
// its status, and into out "header lines\n\nbody". Unanswered it would go to
// the network: 0, and the record says so.
extern "C" __declspec(dllexport) int stand_in_request(LPCWSTR uri, int context, char* out, int size) {
    WebView* view = the_view;
    // Without a view or a URI the result is -1, which is distinct from the 0 of an unanswered
    // request.
    if (!view || !uri) return -1;
    bool filtered = false;
    // A URI counts as filtered if any filter pattern matches it; the context given here is not
    // compared with the filters' contexts.
    for (const auto& filter : view->filters) filtered = filtered || matches(filter.c_str(), uri);
    int status = 0;
    std::string answer;
    if (filtered) {
        auto* request = make_args(request_table(), kRequest);
        request->uri = uri;
        auto* args = make_args(resource_args_table(), kResourceArgs);
        args->held = request;
        args->number = context;
        raise(view, 55, args);
        // The host's response belongs to the arguments, so it is read before their release frees
        // it.
        if (args->response) {
            auto* response = static_cast<Response*>(args->response);
            status = response->status;
            // Headers "Content-Type: text/plain" and body "hi" give "Content-Type:
            // text/plain\n\nhi".
            answer = response->headers + "\n\n" + response->body;
        }
        release(args);
    }
    // Status 0 covers an unfiltered request, a request no handler answered and a response made
    // with status 0. All three are recorded as going to the network.
    if (status == 0) note("network " + utf8(uri));
    // out gets the answer cut to size - 1 bytes and terminated; it stays empty when nothing
    // answered.
    if (out && size > 0) {
        std::size_t n = std::min(answer.size(), static_cast<std::size_t>(size - 1));
        std::copy(answer.data(), answer.data() + n, out);
        out[n] = '\0';
    }
    return status;
}

// A download of uri to path; returns whether it was cancelled before a byte.
extern "C" __declspec(dllexport) BOOL stand_in_download(LPCWSTR uri, LPCWSTR path) {
    WebView* view = the_view;
    if (!view) return FALSE;
    // The download object goes to the arguments as their held object and is released with them.
    // get_DownloadOperation hands it out with a reference of its own.
    auto* download = make_args(download_table(), kDownload);
    download->uri = uri;
    auto* args = make_args(download_args_table(), kDownloadArgs);
    args->held = download;
    args->text = path;
    raise(view, 75, args);
    // Read after every handler ran. An uncancelled download is recorded as written to the path
    // handlers could read through get_ResultFilePath.
    BOOL cancelled = args->cancel;
    release(args);
    if (!cancelled) note("download written " + utf8(path));
    return cancelled;
}

// A failure of one of the runtime's processes (its kind's number).
extern "C" __declspec(dllexport) void stand_in_process_failed(int kind) {
    WebView* view = the_view;
    if (!view) return;
    auto* args = make_args(failed_args_table(), kFailedArgs);
    // Handlers read this number through get_ProcessFailedKind, the one slot of these arguments
    // that answers.
    args->number = kind;
    raise(view, 25, args);
    release(args);
}
