/*
 * Runs a function on a new Win32 thread, either waiting for it to end or leaving it to run on its
 * own. start moves the function to the heap and passes the pointer to thread_main. thread_main
 * takes it back into a unique_ptr, so the function is freed when the thread's body returns.
 */
#include "platform/thread.hpp"

#include <windows.h>

#include <memory>

#include "platform/win32/os_error.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

DWORD WINAPI thread_main(LPVOID arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return 0;
}

// Names show in debuggers only; Windows before 10 (1607) has no such call, so
// it is looked up rather than imported.
void set_name(HANDLE thread, const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set) (void)set(thread, win32::to_utf16(name).c_str());
}

// The thread owns body once it has started.
base::Result<HANDLE> start(std::size_t stack_size, std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // A nonzero size reserves that much stack address space; zero keeps the executable's default.
    DWORD flags = stack_size ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0;
    HANDLE thread = CreateThread(nullptr, stack_size, thread_main, owned.get(), flags, nullptr);
    if (!thread) return base::make_error(win32::os_error_text(GetLastError()));
    // Ownership passes to the thread only once CreateThread has succeeded; on failure, owned still
    // deletes body.
    owned.release();
    return thread;
}

}  // namespace

base::Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
    auto thread = start(stack_size, std::move(body));
    if (!thread) return thread.error();
    set_name(thread.value(), name);
    // Blocks the caller until body has returned; the name is set first, while the thread may
    // already be running.
    WaitForSingleObject(thread.value(), INFINITE);
    CloseHandle(thread.value());
    return base::success();
}

base::Result<void> start_detached_thread(std::function<void()> body) {
    auto thread = start(0, std::move(body));
    if (!thread) return thread.error();
    // Closing the handle does not stop the thread, but nothing can wait for it afterward.
    CloseHandle(thread.value());
    return base::success();
}

}  // namespace vindora::platform
