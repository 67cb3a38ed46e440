// The Windows single instance under Wine with real processes: an owner that
// runs a message loop, and later starts that hand over to it.
#include "platform/single_instance.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helper_files.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform::win32 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts windows_single_instance_child.exe as a real process and ends it if the test leaves it
// running. The child reads argv[1] as the identifier and argv[2] as the record file, and takes
// every later word as an argument of its own.
class Child {
public:
    // The exe path, the record and each argument are quoted, so paths and arguments with spaces
    // arrive as single words. The identifier is left unquoted, and the ids these tests make
    // contain no spaces.
    Child(const std::string& identifier, const fs::path& record, const std::vector<std::wstring>& args,
          const fs::path& folder) {
        std::wstring command = L"\"" + (own_folder() / "windows_single_instance_child.exe").wstring() + L"\" " +
                               to_utf16(identifier) + L" \"" + record.wstring() + L"\"";
        for (const auto& arg : args) command += L" \"" + arg + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // CreateProcessW may write into its command buffer, so the non-const data() is passed. The
        // folder becomes the child's working directory, which an owner records as "cwd=". When the
        // start fails, started_ stays false and process_ keeps no handles.
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                  &startup, &process_);
    }
    ~Child() {
        if (!started_) return;
        // A zero wait that times out means the child still runs. Ending it with code 99 keeps an
        // owner left behind by a failed assertion from outliving the test and holding its mutex.
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool started() const { return started_; }
    // The exit code, or nothing when it runs on after timeout.
    std::optional<DWORD> wait(std::chrono::milliseconds timeout) {
        // A timeout or a failed wait both give nullopt. EXPECT_EQ against a code then fails, and
        // EXPECT_FALSE(wait(0ms)) reads as "still running".
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

// Polls up to 400 times at 25 ms, about 10 s, for the owner's window: class identifier + "-sic"
// and title identifier + "-siw". Gives nullptr if none appears in that time.
HWND wait_for_window(const std::string& identifier) {
    std::wstring class_name = to_utf16(identifier + "-sic");
    std::wstring title = to_utf16(identifier + "-siw");
    for (int i = 0; i < 400; ++i) {
        if (HWND window = FindWindowW(class_name.c_str(), title.c_str())) return window;
        std::this_thread::sleep_for(25ms);
    }
    return nullptr;
}

TEST(SingleInstanceWin32, LaterStartsHandOverToTheOwnerAndTheNextStartAfterItsEndOwnsTheMutex) {
    std::random_device random;
    // A random id gives each run its own mutex and window names, so tests running at the same time
    // never forward to each other's owner.
    const std::string id = "app.vindora.test-" + std::to_string(random());
    fs::path scratch = fs::temp_directory_path() / ("vindora-instance-" + std::to_string(random()));
    fs::create_directories(scratch / "work");
    fs::path record = scratch / "record.txt";
    const std::string child = (own_folder() / "windows_single_instance_child.exe").string();

    // With no extra arguments this child is the first start, so it becomes the owner and runs its
    // message loop.
    Child owner(id, record, {}, scratch);
    ASSERT_TRUE(owner.started());
    HWND window = wait_for_window(id);
    ASSERT_NE(window, nullptr) << "the owner made no message window";
    // Found between its creation and its showing, it is not visible yet.
    for (int i = 0; i < 400 && !IsWindowVisible(window); ++i) std::this_thread::sleep_for(25ms);
    // The system adds WS_CLIPSIBLINGS to every popup.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPSIBLINGS),
              static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    // Only these four extended bits are masked, so other bits the system may set do not affect the
    // comparison.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) &
                  (WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT),
              static_cast<LONG_PTR>(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT));

    // A later start forwards its folder and arguments, "|" splitting one.
    {
        // The exit code 0 shows that this start forwarded instead of owning. Its working folder
        // scratch/work lets the recorded cwd be checked.
        Child second(id, record, {L"x", L"a|b", L"Gr\u00fc\u00dfe"}, scratch / "work");
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.wait(20s), 0u);
    }
    auto lines = read_lines(record);
    // Six lines: cwd, then argv[0], then x, then a and b from "a|b", then the UTF-8 form of Grüße.
    ASSERT_EQ(lines.size(), 6u);
    // substr(4) drops the four characters "cwd=" (and "arg=" on the next line). The paths are
    // compared in their lexically normal form.
    EXPECT_EQ(fs::path(lines[0].substr(4)).lexically_normal(), (scratch / "work").lexically_normal());
    EXPECT_EQ(fs::path(lines[1].substr(4)).filename(), "windows_single_instance_child.exe");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{"arg=x", "arg=a", "arg=b", "arg=Gr\xc3\xbc\xc3\x9f" "e"}));

    // Another dwData is answered 1 and changes nothing; 1542 without a NUL
    // gives all its bytes.
    std::string text = "C:\\w|p|q";
    // A WM_COPYDATA sent straight to the owner's window, bypassing a child process. dwData 7 is
    // not the owner's, so the reply is 1 but no line is appended.
    COPYDATASTRUCT other{7, static_cast<DWORD>(text.size()), text.data()};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 1);
    EXPECT_EQ(read_lines(record).size(), 6u);
    // cbData is text.size() and counts no terminating NUL. "C:\w|p|q" splits at '|' into the cwd
    // C:\w and the arguments p and q. That adds three lines (6 + 3 = 9), and no argv[0] appears
    // because the payload carries none.
    COPYDATASTRUCT ours{1542, static_cast<DWORD>(text.size()), text.data()};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&ours)), 1);
    lines = read_lines(record);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              (std::vector<std::string>{"cwd=C:\\w", "arg=p", "arg=q"}));

    {
        // The --quit start forwards and ends with 0. The owner's handler then posts a quit, leaves
        // its loop, releases the instance and ends with 10.
        Child quit(id, record, {L"--quit"}, scratch);
        EXPECT_EQ(quit.wait(20s), 0u);
    }
    EXPECT_EQ(owner.wait(20s), 10u) << "the owner did not end";

    // After the owner's end the next start owns the mutex and its window.
    Child next(id, record, {}, scratch);
    // Once the first owner has released, a fresh start claims the mutex and makes the window anew,
    // instead of forwarding.
    EXPECT_NE(wait_for_window(id), nullptr);
    {
        Child quit(id, record, {L"--quit"}, scratch);
        EXPECT_EQ(quit.wait(20s), 0u);
    }
    EXPECT_EQ(next.wait(20s), 10u);

    // remove_all with an error_code, so a file still held open cannot throw at the end of the
    // test.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// For each kind of handler failure, a failing start and then a normal one are forwarded. The owner
// must still be running afterwards and must have recorded both.
TEST(SingleInstanceWin32, AHandlerThatFailsLeavesTheOwnerHearingLaterStarts) {
    std::random_device random;
    const std::string id = "app.vindora.test-" + std::to_string(random());
    fs::path scratch = fs::temp_directory_path() / ("vindora-instance-" + std::to_string(random()));
    fs::create_directories(scratch);
    fs::path record = scratch / "record.txt";

    Child owner(id, record, {}, scratch);
    ASSERT_TRUE(owner.started());
    ASSERT_NE(wait_for_window(id), nullptr) << "the owner made no message window";
    std::size_t lines = 0;
    for (const wchar_t* failure : {L"--throw", L"--panic"}) {
        Child failing(id, record, {failure}, scratch);
        EXPECT_EQ(failing.wait(20s), 0u) << "the failing start is answered too";
        Child later(id, record, {L"after"}, scratch);
        EXPECT_EQ(later.wait(20s), 0u);
        // Each round adds two forwarded starts of three lines each: cwd, argv[0] and a single
        // argument. So 3 + 3 = 6.
        lines += 6;
        auto heard = read_lines(record);
        ASSERT_EQ(heard.size(), lines) << "the owner went on hearing later starts";
        EXPECT_EQ(heard.back(), "arg=after");
        // wait(0ms) returns nullopt while the owner still runs, so EXPECT_FALSE holds only if it
        // survived the failure.
        EXPECT_FALSE(owner.wait(0ms)) << "the owner ended";
    }
    {
        Child quit(id, record, {L"--quit"}, scratch);
        EXPECT_EQ(quit.wait(20s), 0u);
    }
    EXPECT_EQ(owner.wait(20s), 10u);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

TEST(SingleInstanceWin32, AMutexWithoutAWindowLeavesTheStartOnItsOwn) {
    std::random_device random;
    const std::string id = "app.vindora.test-" + std::to_string(random());
    // The owner between its mutex and its window.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, to_utf16(id + "-sim").c_str());
    ASSERT_NE(mutex, nullptr);
    fs::path record = fs::temp_directory_path() / ("vindora-instance-" + std::to_string(random()) + ".txt");
    Child alone(id, record, {}, fs::temp_directory_path());
    // Code 20 is stand_alone: the child neither owns nor forwards. Its handler never runs, so the
    // record file is never written.
    EXPECT_EQ(alone.wait(20s), 20u);
    // The mutex is released and closed only after the child has ended.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace
}  // namespace vindora::platform::win32
