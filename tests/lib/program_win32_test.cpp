// The real vindora-desktop.exe under Wine. With the stand-in web view runtime
// installed it shows its window and stays; a second start hands over to the
// running copy and ends with 0. Without a runtime a first start ends clearly
// with 101.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/utf16.hpp"
#include "shell/webview2/stand_in_install.hpp"

namespace vindora::lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::win32::to_utf16;

const std::string kIdentifier = "app.vindora.desktop";

struct Ended {
    std::optional<DWORD> code;  // nothing: still running after the wait
    std::string standard_error;
};

// A process of its own, its standard error read through a pipe.
class Process {
public:
    explicit Process(std::wstring command, const fs::path& folder) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end_, &write_end, &inherit, 0)) return;
        SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = write_end;
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                                  &startup, &process_);
        CloseHandle(write_end);
    }
    ~Process() {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (read_end_) CloseHandle(read_end_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return started_; }

    // Until the process ends or the time is up, with what it wrote so far. Not
    // until the pipe's end: a process it started may hold the write end on, as
    // Wine's desktop process does when the first window of a display starts it.
    Ended wait(std::chrono::milliseconds timeout) {
        Ended ended;
        auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Short waits so that a long text cannot fill the pipe and stop the writer.
            auto step = std::clamp(left, 0ms, 25ms);
            DWORD state = WaitForSingleObject(process_.hProcess, static_cast<DWORD>(step.count()));
            // Once it has ended, all it wrote is in the pipe.
            read_what_is_there();
            if (state == WAIT_OBJECT_0) {
                DWORD code = 0;
                GetExitCodeProcess(process_.hProcess, &code);
                ended.code = code;
                break;
            }
            if (left <= 0ms) break;
        }
        ended.standard_error = standard_error_;
        return ended;
    }

private:
    void read_what_is_there() {
        char buffer[4096];
        DWORD there = 0;
        while (PeekNamedPipe(read_end_, nullptr, 0, nullptr, &there, nullptr) && there > 0) {
            DWORD got = 0;
            if (!ReadFile(read_end_, buffer, std::min<DWORD>(there, sizeof buffer), &got, nullptr) || got == 0) return;
            standard_error_.append(buffer, got);
        }
    }

    bool started_ = false;
    std::string standard_error_;
    HANDLE read_end_ = nullptr;
    PROCESS_INFORMATION process_{};
};

std::wstring quoted(const std::string& path) { return L"\"" + to_utf16(path) + L"\""; }

bool wait_for_owner_window() {
    std::wstring class_name = to_utf16(kIdentifier + "-sic");
    std::wstring title = to_utf16(kIdentifier + "-siw");
    for (int i = 0; i < 400; ++i) {
        if (FindWindowW(class_name.c_str(), title.c_str())) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ProgramWithoutWebView, ASecondStartHandsOverWithCodeZeroAndAFirstStartEndsWith101) {
    shell::webview2::testing::delete_registration();
    std::random_device random;
    fs::path scratch = fs::temp_directory_path() / ("vindora-program-" + std::to_string(random()));
    fs::create_directories(scratch);
    fs::path record = scratch / "record.txt";

    // A copy that already runs: the test's owner of the program's instance.
    {
        Process owner(quoted(VINDORA_SINGLE_INSTANCE_CHILD) + L" " + to_utf16(kIdentifier) + L" " +
                          quoted(record.string()),
                      scratch);
        ASSERT_TRUE(owner.started());
        ASSERT_TRUE(wait_for_owner_window()) << "the owner made no message window";

        Process second(quoted(VINDORA_PROGRAM) + L" --from-test Gr\u00fc\u00dfe", scratch);
        ASSERT_TRUE(second.started());
        Ended ended = second.wait(60s);
        EXPECT_EQ(ended.code, 0u);
        EXPECT_EQ(ended.standard_error, "");
        auto lines = read_lines(record);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(fs::path(lines[1].substr(4)).filename(), "vindora-desktop.exe");
        EXPECT_EQ(lines[2], "arg=--from-test");
        EXPECT_EQ(lines[3], "arg=Gr\xc3\xbc\xc3\x9f" "e");

        Process quit(quoted(VINDORA_SINGLE_INSTANCE_CHILD) + L" " + to_utf16(kIdentifier) + L" " +
                         quoted(record.string()) + L" --quit",
                     scratch);
        EXPECT_EQ(quit.wait(20s).code, 0u);
        EXPECT_EQ(owner.wait(20s).code, 10u) << "the owner did not end";
    }

    // On its own it owns the instance, then the shell cannot build the application.
    Process first(quoted(VINDORA_PROGRAM), scratch);
    ASSERT_TRUE(first.started());
    Ended ended = first.wait(60s);
    EXPECT_EQ(ended.code, 101u);
    // Standard error is a text stream: its line ends in CR LF on Windows.
    EXPECT_EQ(ended.standard_error.rfind("error while building Vindora desktop application: the WebView2 runtime is "
                                         "not installed",
                                         0),
              0u)
        << ended.standard_error;
    EXPECT_NE(ended.standard_error.find("install the Microsoft Edge WebView2 runtime\r\n"), std::string::npos)
        << ended.standard_error;
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// The window exists a moment before it is shown.
HWND wait_for_shown_main_window(Process& program) {
    for (int i = 0; i < 1200; ++i) {
        HWND window = FindWindowW(L"VindoraWebWindow", L"Vindora");
        if (window && IsWindowVisible(window)) return window;
        if (program.wait(0ms).code) return nullptr;
        std::this_thread::sleep_for(25ms);
    }
    return nullptr;
}

TEST(ProgramWithWebView, ShowsItsMainWindowAndStaysAndASecondStartHandsOver) {
    shell::webview2::testing::StandInInstall runtime;
    runtime.install(shell::webview2::testing::Scope::user, "120.0.2210.91");
    std::random_device random;
    fs::path scratch = fs::temp_directory_path() / ("vindora-program-" + std::to_string(random()));
    fs::create_directories(scratch);

    Process first(quoted(VINDORA_PROGRAM), scratch);
    ASSERT_TRUE(first.started());
    HWND window = wait_for_shown_main_window(first);
    ASSERT_TRUE(window) << "no shown window \"Vindora\": " << first.wait(0ms).standard_error;
    EXPECT_FALSE(first.wait(0ms).code) << "the program ended";

    Process second(quoted(VINDORA_PROGRAM) + L" --from-test", scratch);
    ASSERT_TRUE(second.started());
    Ended ended = second.wait(60s);
    EXPECT_EQ(ended.code, 0u);
    EXPECT_EQ(ended.standard_error, "");
    EXPECT_FALSE(first.wait(0ms).code) << "the first copy ended";
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

}  // namespace
}  // namespace vindora::lib
