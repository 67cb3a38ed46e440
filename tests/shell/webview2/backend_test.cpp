// The Windows engine's windows and loop under Wine, against the stand-in
// runtime.
#include "shell/webview2/backend.hpp"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <vector>
#include <thread>

#include "stand_in_install.hpp"

namespace vindora::shell::webview2 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Scope;
using testing::StandInInstall;

// Records what the window reports: counts close requests, notes destruction and keeps every loaded
// address in order. Its answer to a close request is refuse_close, so by default a close is
// refused and the window stays.
class RecordingSink final : public WindowSink {
public:
    bool on_close_requested() override {
        ++close_requests;
        // Returning true keeps the window open; the close test shows the window survives while
        // this is true and is destroyed once it is false.
        return refuse_close;
    }
    void on_moved(PhysicalPosition) override {}
    void on_resized(PhysicalSize) override {}
    void on_destroyed() override { destroyed = true; }
    void on_page_message(const std::string&, const std::string&, PageReply) override {}
    NewWindowResponse on_new_window(const std::string&) override { return {}; }
    bool on_download(const DownloadEvent&) override { return false; }
    void on_page_loaded(const std::string& url) override { loaded.push_back(url); }

    bool refuse_close = true;
    int close_requests = 0;
    bool destroyed = false;
    std::vector<std::string> loaded;
};

// Asset handler given to init; it answers every request with a default-built AssetResponse.
AssetResponse no_assets(const std::string&) { return {}; }

class WebView2BackendTest : public ::testing::Test {
protected:
    // Installs the runtime for the current user before init, so init can find it. The ASSERT ends
    // the test at once when init fails.
    void SetUp() override {
        install_.install(Scope::user, "120.0.2210.91");
        ASSERT_TRUE(backend_.init(&no_assets)) << "init";
    }
    // The text the runtime module logs of the calls it received, one call per line as the
    // expectations below read it.
    std::string record() const { return testing::stand_in_record(backend_.runtime()->module()); }
    // Pumps until the logged calls contain text, and returns what pump_until returns, so a missing
    // call fails the ASSERT instead of hanging.
    bool wait_for(const std::string& text) {
        return testing::pump_until([&] { return record().find(text) != std::string::npos; });
    }

    // Declared before backend_ on purpose: members are built in declaration order, and backend_'s
    // initializer reads install_.root().
    StandInInstall install_;
    WebView2Backend backend_{(install_.root() / L"profile").wstring()};
};

TEST_F(WebView2BackendTest, AWindowGetsItsViewWithReleaseSettingsTopFrameScriptsAndItsFirstPage) {
    RecordingSink sink;
    WindowSpec spec;
    spec.label = "main";
    spec.title = "Vindora";
    spec.url = "https://cloud.example/start";
    spec.width = 400;
    spec.height = 300;
    spec.page_scripts = {"window.firstScript = 1;"};
    auto window = backend_.create_window(spec, sink);
    ASSERT_TRUE(window) << window.message();
    // Before the view is there the window answers from what it was asked.
    EXPECT_EQ((*window)->url(), "https://cloud.example/start");
    ASSERT_TRUE(wait_for("navigate https://cloud.example/start"));

    std::string calls = record();
    // The three settings must appear together and in this order, each switched off.
    EXPECT_THAT(calls, HasSubstr("setting dev-tools=0\nsetting context-menus=0\nsetting status-bar=0\n"));
    // The page script is wrapped in a guard so it runs only in the top frame, not in child frames.
    EXPECT_THAT(calls, HasSubstr("add-script if (window === window.top) {\nwindow.firstScript = 1;\n}\n"));
    auto size = (*window)->inner_size();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 400u);  // scale 1 under Wine's default display
    EXPECT_EQ(size->height, 300u);
    // The view's bounds cover the whole 400 x 300 client area starting at its corner.
    EXPECT_THAT(calls, HasSubstr("controller bounds=0,0,400,300\n"));
    EXPECT_EQ((*window)->title(), "Vindora");
    EXPECT_EQ(FindWindowW(L"VindoraWebWindow", L"Vindora") != nullptr, true);

    // The runtime's end of a navigation reaches the sink with the page's address.
    using Complete = void (*)(BOOL);
    // Fetches the runtime module's exported function by name and casts through void* to the
    // function type taking a BOOL.
    auto complete = reinterpret_cast<Complete>(
        reinterpret_cast<void*>(GetProcAddress(backend_.runtime()->module(), "stand_in_complete_navigation")));
    ASSERT_TRUE(complete);
    // Ends the pending navigation from the runtime's side; the sink must then hold exactly the
    // start address, once.
    complete(TRUE);
    EXPECT_EQ(sink.loaded, std::vector<std::string>{"https://cloud.example/start"});

    // eval succeeding is not enough: the script must also reach the runtime as an execute call.
    ASSERT_TRUE((*window)->eval("document.title"));
    ASSERT_TRUE(wait_for("execute document.title\n"));
}

// The colour of the icon's pixel at (0, 0) as RGBA.
std::uint32_t first_pixel(HICON icon) {
    // The first GetDIBits, given no buffer, only fills the header with the colour bitmap's width
    // and height. The header is then switched to 32-bit uncompressed so each pixel is four bytes.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return 0;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, 0, nullptr, &format, DIB_RGB_COLORS);
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    format.bmiHeader.biHeight = -std::abs(format.bmiHeader.biHeight);  // top row first
    // Height is negative after the line above, so negating it gives the row count; for a 2 x 2
    // icon the buffer is 2 * 2 * 4 = 16 bytes.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(format.bmiHeader.biWidth) *
                                   static_cast<std::size_t>(-format.bmiHeader.biHeight) * 4);
    GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(-format.bmiHeader.biHeight), bgra.data(), &format,
              DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetIconInfo hands out copies of both bitmaps, which the caller must delete.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // A failed or empty read leaves no pixel to return, so 0 is answered as for a failed
    // GetIconInfo.
    if (bgra.size() < 4) return 0;
    // The buffer holds B, G, R, A per pixel; reordering to RGBA turns bytes 0x20, 0x10, 0xc0, 0xff
    // into 0xc01020ff.
    return std::uint32_t{bgra[2]} << 24 | std::uint32_t{bgra[1]} << 16 | std::uint32_t{bgra[0]} << 8 | bgra[3];
}

TEST_F(WebView2BackendTest, TheWindowShowsItsIconOrTheSystemsWithoutOne) {
    // Red, green, blue and white, each half opaque or more.
    const std::uint8_t pixels[] = {0xc0, 0x10, 0x20, 0xff, 0x10, 0xc0, 0x20, 0xff,
                                   0x10, 0x20, 0xc0, 0xff, 0xff, 0xff, 0xff, 0x80};
    // One window with an icon, whose big and small icons must both be set, and one without, where
    // both must be empty.
    struct Case {
        std::optional<Icon> icon;
        bool shown;
    };
    for (const auto& c : {Case{Icon{pixels, 2, 2}, true}, Case{std::nullopt, false}}) {
        RecordingSink sink;
        WindowSpec spec;
        spec.label = "main";
        spec.title = "Vindora";
        spec.url = "https://cloud.example/start";
        spec.icon = c.icon;
        auto window = backend_.create_window(spec, sink);
        ASSERT_TRUE(window) << window.message();
        HWND hwnd = FindWindowW(L"VindoraWebWindow", L"Vindora");
        ASSERT_TRUE(hwnd);
        for (WPARAM kind : {ICON_BIG, ICON_SMALL}) {
            auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
            EXPECT_EQ(icon != nullptr, c.shown) << kind;
            if (icon && c.shown) {
                // The icon's first pixel is 0xc0, 0x10, 0x20, 0xff, so the read-back must be
                // 0xc01020ff at both sizes.
                EXPECT_EQ(first_pixel(icon), 0xc01020ffu) << kind;
            }
        }
    }
}

TEST_F(WebView2BackendTest, CloseAsksTheSinkAndARefusedCloseKeepsTheWindow) {
    RecordingSink sink;
    WindowSpec spec;
    spec.title = "Vindora";
    spec.url = "https://cloud.example/";
    auto window = backend_.create_window(spec, sink);
    ASSERT_TRUE(window) << window.message();
    ASSERT_TRUE(wait_for("navigate https://cloud.example/"));
    HWND hwnd = FindWindowW(L"VindoraWebWindow", L"Vindora");
    ASSERT_TRUE(hwnd);

    // SendMessageW waits for the window procedure, so the sink's counters are final when it
    // returns.
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(sink.close_requests, 1);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(sink.destroyed);

    // Now the sink consents, so the same message must destroy the window and close the view's
    // controller.
    sink.refuse_close = false;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(sink.close_requests, 2);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(sink.destroyed);
    EXPECT_THAT(record(), HasSubstr("controller close\n"));
    // The result itself, not a dereferenced value, tests false once the window is gone.
    EXPECT_FALSE((*window)->is_visible());
}

// Each setter must succeed and the matching getter must read back the value just set.
TEST_F(WebView2BackendTest, WindowOperationsReadBack) {
    RecordingSink sink;
    WindowSpec spec;
    spec.title = "Vindora";
    spec.url = "https://cloud.example/";
    auto made = backend_.create_window(spec, sink);
    ASSERT_TRUE(made) << made.message();
    // Bound once; the result of create_window owns the window for the whole test.
    auto& window = **made;

    ASSERT_TRUE(window.set_outer_position(PhysicalPosition{120, 90}));
    EXPECT_EQ(window.outer_position()->x, 120);
    EXPECT_EQ(window.outer_position()->y, 90);
    ASSERT_TRUE(window.set_inner_size(PhysicalSize{640, 480}));
    EXPECT_EQ(window.inner_size()->width, 640u);
    EXPECT_EQ(window.inner_size()->height, 480u);

    ASSERT_TRUE(window.hide());
    EXPECT_FALSE(*window.is_visible());
    ASSERT_TRUE(window.show());
    EXPECT_TRUE(*window.is_visible());
    ASSERT_TRUE(window.minimize());
    EXPECT_TRUE(*window.is_minimized());
    ASSERT_TRUE(window.unminimize());
    EXPECT_FALSE(*window.is_minimized());
    ASSERT_TRUE(window.maximize());
    EXPECT_TRUE(*window.is_maximized());

    ASSERT_TRUE(window.set_decorations(false));
    EXPECT_FALSE(*window.is_decorated());
    ASSERT_TRUE(window.set_decorations(true));
    EXPECT_TRUE(*window.is_decorated());

    ASSERT_TRUE(window.set_fullscreen(true));
    EXPECT_TRUE(*window.is_fullscreen());
    auto monitors = window.monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    // Under Wine's default display the first monitor has scale 1, so full screen makes the inner
    // width the monitor's width.
    EXPECT_EQ((*monitors)[0].scale_factor, 1.0);
    EXPECT_EQ(window.inner_size()->width, (*monitors)[0].size.width);
    ASSERT_TRUE(window.set_fullscreen(false));
    EXPECT_FALSE(*window.is_fullscreen());
}

// A job posted from a worker runs on the main thread while a menu's modal
// loop runs there.
TEST_F(WebView2BackendTest, PostReachesTheMainThreadDuringAModalLoop) {
    RecordingSink sink;
    WindowSpec spec;
    spec.title = "Vindora";
    spec.url = "https://cloud.example/";
    auto window = backend_.create_window(spec, sink);
    ASSERT_TRUE(window) << window.message();
    HWND hwnd = FindWindowW(L"VindoraWebWindow", L"Vindora");
    ASSERT_TRUE(hwnd);
    // Brings the window forward before its popup menu opens.
    SetForegroundWindow(hwnd);

    DWORD main_thread = GetCurrentThreadId();
    // Written by the posted job and read after the join; atomic so the two threads never race on
    // it.
    std::atomic<DWORD> ran_on{0};
    std::thread worker([&] {
        // Once the menu is up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The job must run on the main thread even though that thread sits in the menu's loop;
        // EndMenu closes the menu so TrackPopupMenu returns.
        backend_.post([&] {
            ran_on = GetCurrentThreadId();
            EndMenu();
        });
    });
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Öffnen");
    // Blocks in the menu's own modal loop until EndMenu; TPM_RETURNCMD makes it return the chosen
    // id instead of posting WM_COMMAND.
    TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, hwnd, nullptr);
    worker.join();
    DestroyMenu(menu);
    // Proves the posted job ran on the thread that opened the menu, not on the worker.
    EXPECT_EQ(ran_on.load(), main_thread);
}

TEST(WebView2BackendInitTest, WithoutARuntimeInitSaysSo) {
    // Removes the runtime's registration so init has nothing to find.
    testing::delete_registration();
    WebView2Backend backend(L"C:\\unused");
    auto started = backend.init(&no_assets);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.message(), HasSubstr("the WebView2 runtime is not installed"));
}

// --- another scale -----------------------------------------------------------
// Wine takes the prefix's DPI when a process starts: each scale runs in a child
// of this binary, started with that DPI set (put back once the child has read
// it) on a virtual desktop of its own, large enough for the window at that
// scale. The child is this same case, told its DPI by kChildDpi.

const wchar_t kChildDpi[] = L"VINDORA_TEST_CHILD_DPI";
// Carries the decimal value of an inheritable event the child sets once it has read the DPI.
const wchar_t kChildStarted[] = L"VINDORA_TEST_CHILD_STARTED";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
// Wine's virtual desktop sizes, one value per desktop name.
const wchar_t kVirtualDesktops[] = L"Software\\Wine\\Explorer\\Desktops";

// Reads a DWORD from the current user's registry; a missing value or one of another type gives
// nullopt.
std::optional<DWORD> read_dword(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// The prefix's DPI, as it was again when this goes.
class PrefixDpi {
public:
    // Remembers the current LogPixels, or that there was none, before writing dpi.
    explicit PrefixDpi(DWORD dpi) : before_(read_dword(kDesktopKey, L"LogPixels")) { write(dpi); }
    PrefixDpi(const PrefixDpi&) = delete;
    PrefixDpi& operator=(const PrefixDpi&) = delete;
    ~PrefixDpi() { restore(); }
    // Runs at most once, so an early restore and the destructor never both write; with no earlier
    // value it deletes LogPixels instead.
    void restore() {
        if (restored_) return;
        restored_ = true;
        if (before_) {
            write(*before_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
        }
    }

private:
    static void write(DWORD dpi) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi));
    }
    std::optional<DWORD> before_;
    bool restored_ = false;
};

// The child's exit code and everything it wrote to standard output and error.
struct ChildRun {
    DWORD exit_code = 0;
    std::string output;
};

// Answers empty when the variable is unset or its value needs 64 characters or more, since
// GetEnvironmentVariableW then returns the needed size.
std::wstring environment_variable(const wchar_t* name) {
    wchar_t value[64];
    DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return length > 0 && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

// This binary's current case in a child at dpi, on a virtual desktop of
// desktop_size ("WxH"); its standard output and error, and its exit code.
ChildRun run_case_at(DWORD dpi, const std::wstring& desktop_size) {
    ChildRun run;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // One desktop per DPI; for 144 the value vindora-scale-144 gets the data 2560x1600.
    std::wstring desktop = L"vindora-scale-" + std::to_wstring(dpi);
    RegSetKeyValueW(HKEY_CURRENT_USER, kVirtualDesktops, desktop.c_str(), REG_SZ, desktop_size.c_str(),
                    static_cast<DWORD>((desktop_size.size() + 1) * sizeof(wchar_t)));
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    // Manual-reset and unset at first, inheritable so the child can set it by its handle value.
    HANDLE started = CreateEventW(&inherited, TRUE, FALSE, nullptr);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    CreatePipe(&read_end, &write_end, &inherited, 0);
    // Only the write end goes to the child; once this process closes its own copy the reader sees
    // the end when the child exits.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    wchar_t exe[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
    // Reruns only the current test in the child, named as Suite.Name.
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" +
                           platform::win32::to_utf16(std::string(test->test_suite_name()) + "." + test->name());
    // The child's own environment: ours, told its part, without a report
    // file of ours to overwrite.
    SetEnvironmentVariableW(kChildDpi, std::to_wstring(dpi).c_str());
    // Inherited handles keep their value in the child, so the number alone lets it reach the
    // event.
    SetEnvironmentVariableW(kChildStarted, std::to_wstring(reinterpret_cast<std::uintptr_t>(started)).c_str());
    std::wstring report = environment_variable(L"GTEST_OUTPUT");
    // Removed so the child cannot overwrite this run's report; put back right after
    // CreateProcessW.
    SetEnvironmentVariableW(L"GTEST_OUTPUT", nullptr);

    STARTUPINFOW startup{sizeof(startup)};
    startup.lpDesktop = desktop.data();
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION child{};
    // The DPI is written just before the child starts, because Wine reads it when a process
    // starts.
    std::optional<PrefixDpi> prefix_dpi(std::in_place, dpi);
    BOOL made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    // Read at once, before the calls below can change the last error.
    DWORD made_error = GetLastError();
    SetEnvironmentVariableW(kChildDpi, nullptr);
    SetEnvironmentVariableW(kChildStarted, nullptr);
    if (!report.empty()) SetEnvironmentVariableW(L"GTEST_OUTPUT", report.c_str());
    CloseHandle(write_end);
    if (!made) {
        prefix_dpi.reset();
        // 1000 plus the error tells a failed start apart from any exit code of a child that ran.
        run.exit_code = 1000 + made_error;
        run.output = "cannot start the child";
    } else {
        // Drains the pipe while this thread waits, so the child never blocks on a full pipe.
        std::thread reader([&] {
            char chunk[4096];
            DWORD got = 0;
            while (ReadFile(read_end, chunk, sizeof(chunk), &got, nullptr) && got > 0) run.output.append(chunk, got);
        });
        // Other Wine programs started from now on see the prefix as before.
        HANDLE either[] = {started, child.hProcess};
        // Waits up to 60 s for the child to signal it has read the DPI, or to exit, then restores
        // the prefix.
        WaitForMultipleObjects(2, either, FALSE, 60000);
        prefix_dpi.reset();
        // Up to 120 s for the child to end; past that it is killed with exit code 999.
        if (WaitForSingleObject(child.hProcess, 120000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 999);
        GetExitCodeProcess(child.hProcess, &run.exit_code);
        // Joined only after the child is gone, when the pipe has no writer left and ReadFile
        // stops.
        reader.join();
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    CloseHandle(read_end);
    CloseHandle(started);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kVirtualDesktops, desktop.c_str());
    return run;
}

// Wine's ntdll exports wine_get_version; the system's own does not.
bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// In the child: the window of 1280 x 800 logical pixels at dpi, as the
// window-state facility reads it back.
void check_window_at(DWORD dpi) {
    // Signals first, so the parent can restore the prefix's DPI while this child runs.
    if (auto started = environment_variable(kChildStarted); !started.empty()) {
        SetEvent(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(started))));
    }
    ASSERT_EQ(GetDpiForSystem(), dpi) << "Wine did not take the prefix's LogPixels";
    // 144 DPI gives 1.5, 120 gives 1.25 and 192 gives 2.
    const double scale = dpi / 96.0;
    StandInInstall install;
    install.install(Scope::user, "120.0.2210.91");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    WebView2Backend backend((install.root() / L"profile").wstring());
    ASSERT_TRUE(backend.init(&no_assets));
    RecordingSink sink;
    WindowSpec spec;
    spec.title = "Vindora";
    spec.url = "https://cloud.example/";
    spec.width = 1280;
    spec.height = 800;
    auto made = backend.create_window(spec, sink);
    ASSERT_TRUE(made) << made.message();
    auto& window = **made;
    ASSERT_EQ(GetDpiForWindow(FindWindowW(L"VindoraWebWindow", L"Vindora")), dpi);

    // A 1280 x 800 logical window at 1.5 is 1920 x 1200 physical pixels; at 2 it is 2560 x 1600.
    const auto width = static_cast<std::uint32_t>(1280 * scale);
    const auto height = static_cast<std::uint32_t>(800 * scale);
    auto inner = window.inner_size();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->width, width);
    EXPECT_EQ(inner->height, height);
    // The view fills the client area in physical pixels.
    std::string bounds = "controller bounds=0,0," + std::to_string(width) + "," + std::to_string(height) + "\n";
    EXPECT_TRUE(testing::pump_until([&] {
        return testing::stand_in_record(backend.runtime()->module()).find(bounds) != std::string::npos;
    })) << testing::stand_in_record(backend.runtime()->module());

    auto monitors = window.monitors();
    ASSERT_TRUE(monitors);
    ASSERT_FALSE(monitors->empty());
    for (const auto& monitor : *monitors) EXPECT_EQ(monitor.scale_factor, scale);

    // Odd physical sizes must come back exactly, with no rounding through the scale.
    ASSERT_TRUE(window.set_inner_size(PhysicalSize{1001, 703}));
    EXPECT_EQ(window.inner_size()->width, 1001u);
    EXPECT_EQ(window.inner_size()->height, 703u);
    // Moving the window must leave its inner size as set.
    ASSERT_TRUE(window.set_outer_position(PhysicalPosition{151, 77}));
    EXPECT_EQ(window.outer_position()->x, 151);
    EXPECT_EQ(window.outer_position()->y, 77);
    EXPECT_EQ(window.inner_size()->width, 1001u);

    // Full screen covers the monitor's physical pixels, and comes back.
    ASSERT_TRUE(window.set_fullscreen(true));
    EXPECT_EQ(window.inner_size()->width, (*monitors)[0].size.width);
    EXPECT_EQ(window.inner_size()->height, (*monitors)[0].size.height);
    // Leaving full screen must bring back the size and position from before.
    ASSERT_TRUE(window.set_fullscreen(false));
    EXPECT_EQ(window.inner_size()->width, 1001u);
    EXPECT_EQ(window.outer_position()->x, 151);
}

TEST(WebView2ScaleTest, AWindowsLogicalSizeIsItsMonitorsPhysicalPixelsAtEachScale) {
    // In the child, only the check at the given DPI runs.
    if (auto dpi = environment_variable(kChildDpi); !dpi.empty()) {
        check_window_at(static_cast<DWORD>(std::stoul(dpi)));
        return;
    }
    if (!under_wine()) GTEST_SKIP() << "the scale is set through Wine's prefix";
    struct Case {
        DWORD dpi;
        const wchar_t* desktop;
    };
    // Each desktop is larger than the window at its scale: 2400x1600 holds 1600 x 1000 at 120 DPI.
    for (const auto& c : {Case{120, L"2400x1600"}, Case{144, L"2560x1600"}, Case{192, L"3200x2000"}}) {
        ChildRun run = run_case_at(c.dpi, c.desktop);
        EXPECT_EQ(run.exit_code, 0u) << "at " << c.dpi << " DPI:\n" << run.output;
        // The filter leaves one test in the child, and it must have passed.
        EXPECT_THAT(run.output, HasSubstr("[  PASSED  ] 1 test.")) << run.output;
    }
}

// A death test's child runs the whole body again: it takes the parent's
// install, named here, instead of making one it could not take away.
const wchar_t kParentInstall[] = L"VINDORA_TEST_STAND_IN_ROOT";

TEST(WebView2BackendDeathTest, AViewWithoutDownloadsFailsTheWindowAsTooOld) {
    // The threadsafe style reruns this binary for the death test's child, which runs this whole
    // body again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<StandInInstall> install;
    fs::path root;
    wchar_t given[MAX_PATH * 2];
    // Set means this is the death test's child, which takes the parent's install root.
    DWORD length = GetEnvironmentVariableW(kParentInstall, given, static_cast<DWORD>(std::size(given)));
    if (length > 0 && length < std::size(given)) {
        root = given;
    } else {
        install.emplace();
        install->install(Scope::user, "120.0.2210.91");
        ASSERT_FALSE(HasFatalFailure());
        root = install->root();
        // Set before EXPECT_EXIT so the child it starts inherits the root.
        SetEnvironmentVariableW(kParentInstall, root.c_str());
    }
    // Exits 2, 3 and 4 mark which step failed before the window was built; success is exit code
    // 101 with this message on standard error.
    EXPECT_EXIT(
        {
            WebView2Backend backend((root / L"profile").wstring());
            if (!backend.init(&no_assets)) std::exit(2);
            using Without = void (*)(BOOL);
            auto without = reinterpret_cast<Without>(
                reinterpret_cast<void*>(GetProcAddress(backend.runtime()->module(), "stand_in_without_downloads")));
            if (!without) std::exit(3);
            without(TRUE);
            RecordingSink sink;
            WindowSpec spec;
            spec.title = "Vindora";
            spec.url = "https://cloud.example/";
            auto window = backend.create_window(spec, sink);
            if (!window) std::exit(4);
            // The view arrives, has no downloads, and the process ends there.
            testing::pump_until([] { return false; });
            std::exit(0);
        },
        ::testing::ExitedWithCode(101),
        "error while building Vindora desktop application: the WebView2 runtime is too old: it has no download");
    // Only the process that made the install clears the variable.
    if (install) SetEnvironmentVariableW(kParentInstall, nullptr);
}

TEST_F(WebView2BackendTest, QuitBeforeTheLoopEndsItAtOnce) {
    // A quit asked for before the loop starts makes run_loop return at once instead of waiting.
    backend_.quit_loop();
    backend_.run_loop();
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        backend_.post([&] {
            ran = true;
            backend_.quit_loop();
        });
    });
    // The worker's posted job sets ran and quits this second loop, which run_loop must still
    // honour after the earlier quit.
    backend_.run_loop();
    worker.join();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vindora::shell::webview2
