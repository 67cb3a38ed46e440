/*
 * Runs the main thread's message loop and drains jobs posted from any thread through a hidden
 * message-only window. post appends to a mutex-guarded queue and posts one kJobsMessage when the
 * queue goes from empty to non-empty. The window procedure finds the MainLoop through the window's
 * user data and runs the whole batch outside the lock. start must come first, since jobs posted
 * while no window exists are dropped.
 */
#include "shell/webview2/main_loop.hpp"

#include "base/guarded.hpp"

namespace vindora::shell::webview2 {

namespace {

constexpr UINT kJobsMessage = WM_APP + 1;
const wchar_t* const kClassName = L"VindoraEngineJobs";

}  // namespace

MainLoop::~MainLoop() {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        window = window_;
        window_ = nullptr;
        jobs_.clear();
    }
    // The window is destroyed outside the lock. Queued jobs are discarded, and later posts see no
    // window and drop theirs.
    if (window) DestroyWindow(window);
}

bool MainLoop::start() {
    if (window_) return true;
    WNDCLASSW cls{};
    cls.lpfnWndProc = &MainLoop::window_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kClassName;
    RegisterClassW(&cls);  // already registered by an earlier loop: fine
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    if (!window) return false;
    // The pointer is stored before window_ is published, so every kJobsMessage finds its loop.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    std::lock_guard<std::mutex> lock(lock_);
    window_ = window;
    return true;
}

void MainLoop::run() {
    // A quit that came before the loop ran still ends it.
    if (quit_requested_) {
        quit_requested_ = false;
        return;
    }
    running_ = true;
    MSG message;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    running_ = false;
    quit_requested_ = false;
}

void MainLoop::quit() {
    if (running_) {
        PostQuitMessage(0);
    } else {
        quit_requested_ = true;
    }
}

void MainLoop::post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!window_) return;
    bool first = jobs_.empty();
    jobs_.push_back(std::move(job));
    // One message for a batch: a long queue never floods the thread's queue.
    if (first) PostMessageW(window_, kJobsMessage, 0, 0);
}

void MainLoop::run_jobs() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Swapping the queue out lets a job post new jobs: they land in an empty queue and post a
        // fresh message instead of joining this batch.
        batch.swap(jobs_);
    }
    // Each job runs through the guard, so one that throws does not stop the rest of the batch.
    for (auto& job : batch) base::guarded([&] { job(); });
}

LRESULT CALLBACK MainLoop::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kJobsMessage) {
        if (auto* self = reinterpret_cast<MainLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) self->run_jobs();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vindora::shell::webview2
