#pragma once
// The main thread's Win32 message loop and the engine's message window, which
// takes jobs posted from any thread. Posted messages reach the window from
// every loop that dispatches them, a menu's or a move's modal loop included.

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace vindora::shell::webview2 {

class MainLoop {
public:
    MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    ~MainLoop();

    // On the main thread, before anything is posted.
    bool start();
    void run();   // returns after quit()
    void quit();  // main thread
    // Any thread; dropped once the loop is gone.
    void post(std::function<void()> job);

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_jobs();

    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    HWND window_ = nullptr;
    bool quit_requested_ = false;
    bool running_ = false;
};

}  // namespace vindora::shell::webview2
