// The runtime's loader against the stand-in runtime, installed in the Wine
// prefix as the real one records itself.
#include "shell/webview2/runtime_loader.hpp"

#include <windows.h>
#include <objbase.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/win32/utf16.hpp"
#include "shell/webview2/com.hpp"
#include "stand_in_install.hpp"

namespace vindora::shell::webview2 {
namespace {

namespace fs = std::filesystem;
using testing::Scope;
using testing::StandInInstall;
using ::testing::HasSubstr;

class RuntimeLoaderTest : public ::testing::Test {
protected:
    // Each test runs in a single-threaded apartment on the test thread, which the controller test
    // needs.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
    StandInInstall install_;
};

struct FindCase {
    const char* name;
    std::function<void(StandInInstall&)> setup;
    // Found: the scope and version; otherwise the error's words.
    std::optional<Scope> scope;
    std::string version_or_error;
};

TEST_F(RuntimeLoaderTest, FindsTheInstalledRuntimeOrSaysWhyNot) {
    const std::vector<FindCase> cases = {
        {"per machine", [](StandInInstall& i) { i.install(Scope::machine, "120.0.2210.91"); }, Scope::machine,
         "120.0.2210.91"},
        {"per user", [](StandInInstall& i) { i.install(Scope::user, "121.0.2277.83"); }, Scope::user,
         "121.0.2277.83"},
        {"machine before user",
         [](StandInInstall& i) {
             i.install(Scope::machine, "120.0.2210.91");
             i.install(Scope::user, "121.0.2277.83");
         },
         Scope::machine, "120.0.2210.91"},
        {"oldest usable", [](StandInInstall& i) { i.install(Scope::user, "86.0.616.0"); }, Scope::user,
         "86.0.616.0"},
        {"not installed", [](StandInInstall&) {}, std::nullopt, "the WebView2 runtime is not installed"},
        {"uninstalled leaves a zero version", [](StandInInstall& i) { i.install(Scope::machine, "0.0.0.0"); },
         std::nullopt, "the WebView2 runtime is not installed"},
        {"too old", [](StandInInstall& i) { i.install(Scope::machine, "85.0.564.44"); }, std::nullopt,
         "the WebView2 runtime 85.0.564.44 is too old: 86.0.616.0 or later is needed"},
        {"not a version", [](StandInInstall& i) { i.install(Scope::user, "beta"); }, std::nullopt,
         "the WebView2 runtime beta is too old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // install_ lives across loop iterations, so each case starts by clearing the previous
        // case's registration.
        testing::delete_registration();
        c.setup(install_);
        auto found = find_runtime();
        if (!c.scope) {
            ASSERT_FALSE(found);
            EXPECT_THAT(found.message(), HasSubstr(c.version_or_error));
            continue;
        }
        ASSERT_TRUE(found) << found.message();
        EXPECT_EQ(found->version, c.version_or_error);
        EXPECT_EQ(found->per_user, *c.scope == Scope::user);
        // The folder must be the registered install's folder for that scope and version.
        EXPECT_EQ(fs::path(found->folder), install_.version_folder(*c.scope, c.version_or_error));
    }
}

TEST_F(RuntimeLoaderTest, AMissingClientDllIsNamed) {
    // Registers the version without its client library, so loading has to fail.
    install_.install(Scope::machine, "120.0.2210.91", /*with_dll=*/false);
    auto loaded = load_runtime();
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.message(), HasSubstr("the WebView2 runtime 120.0.2210.91 cannot be loaded: "));
    EXPECT_THAT(loaded.message(), HasSubstr("EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
    // Non-ASCII and astral characters in the message must come through intact.
    EXPECT_THAT(loaded.message(), HasSubstr("Jörg 数据 😀"));
}

TEST_F(RuntimeLoaderTest, WithoutALocationTheUpdatersFolderIsUsed) {
    // With no install location recorded, the folder is built as
    // LOCALAPPDATA\Microsoft\EdgeWebView\Application\<version>.
    install_.install(Scope::user, "120.0.2210.91", true, /*with_location=*/false);
    auto found = find_runtime();
    ASSERT_TRUE(found) << found.message();
    wchar_t local[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    EXPECT_EQ(found->folder, std::wstring(local) + L"\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91");
}

// The environment and then a controller through the stand-in: both sides'
// tables agree on every slot the engine calls.
TEST_F(RuntimeLoaderTest, StartsAnEnvironmentAndAController) {
    install_.install(Scope::user, "120.0.2210.91");
    auto loaded = load_runtime();
    ASSERT_TRUE(loaded) << loaded.message();
    fs::path data = install_.root() / L"données";

    Ref<ICoreWebView2Environment> environment;
    // E_PENDING marks "callback not run yet". Checking it right after create_environment shows
    // that completion arrives later, on the message pump.
    HRESULT environment_result = E_PENDING;
    auto on_environment = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                  ICoreWebView2Environment*>::make([&](HRESULT result, ICoreWebView2Environment* e) {
        environment_result = result;
        // share takes a reference of its own, so the environment outlives the callback.
        environment = Ref<ICoreWebView2Environment>::share(e);
        return S_OK;
    });
    auto started = loaded->create_environment(data.wstring(), on_environment.get());
    ASSERT_TRUE(started) << started.message();
    // Asynchronous, as the runtime's own is.
    EXPECT_EQ(environment_result, E_PENDING);
    ASSERT_TRUE(testing::pump_until([&] { return environment_result != E_PENDING; }));
    ASSERT_EQ(environment_result, S_OK);
    ASSERT_TRUE(environment);

    LPWSTR version = nullptr;
    ASSERT_EQ(environment->get_BrowserVersionString(&version), S_OK);
    EXPECT_EQ(take_task_string(version), L"stand-in");

    // A plain parent window is needed for the controller to attach to.
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(parent);
    Ref<ICoreWebView2Controller> controller;
    auto on_controller = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                 ICoreWebView2Controller*>::make([&](HRESULT, ICoreWebView2Controller* c) {
        controller = Ref<ICoreWebView2Controller>::share(c);
        return S_OK;
    });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(parent, on_controller.get()), S_OK);
    ASSERT_TRUE(testing::pump_until([&] { return static_cast<bool>(controller); }));
    EXPECT_EQ(controller->put_Bounds(RECT{1, 2, 641, 482}), S_OK);
    RECT bounds{};
    // Bounds are read back to check that the put reached the controller.
    EXPECT_EQ(controller->get_Bounds(&bounds), S_OK);
    EXPECT_EQ(bounds.right, 641);
    EXPECT_EQ(controller->put_IsVisible(FALSE), S_OK);
    EXPECT_EQ(controller->NotifyParentWindowPositionChanged(), S_OK);
    EXPECT_EQ(controller->Close(), S_OK);

    std::string record = testing::stand_in_record(loaded->module());
    // The data folder is logged in UTF-8, and the target is the same lowest version that
    // find_runtime accepts.
    EXPECT_THAT(record, HasSubstr("create-environment folder=" + platform::win32::to_utf8(data.wstring()).value() +
                                  " check=1 type=0 target=86.0.616.0 language= sso=0\n"));
    // The controller calls must be logged in exactly the order the test made them.
    EXPECT_THAT(record, HasSubstr("create-controller\ncontroller bounds=1,2,641,482\ncontroller visible=0\n"
                                  "controller parent-moved\ncontroller close\n"));
    // Both references are released before their parent window is destroyed.
    controller.reset();
    environment.reset();
    DestroyWindow(parent);
}

// The runtime refuses a caller outside a single-threaded apartment; the
// loader says so.
TEST_F(RuntimeLoaderTest, ACallerOutsideASingleThreadedApartmentIsRefused) {
    install_.install(Scope::machine, "120.0.2210.91");
    auto loaded = load_runtime();
    ASSERT_TRUE(loaded) << loaded.message();
    std::string error;
    std::thread worker([&] {
        // A multithreaded apartment on a worker thread. error is captured by reference and read
        // only after join.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        auto handler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                               ICoreWebView2Environment*>::make([](HRESULT, ICoreWebView2Environment*) { return S_OK; });
        auto started = loaded->create_environment(install_.root().wstring(), handler.get());
        if (!started) error = started.message();
        CoUninitialize();
    });
    worker.join();
    EXPECT_THAT(error, HasSubstr("the WebView2 runtime 120.0.2210.91 cannot start an environment: "));
    // The message ends with the failing HRESULT in hex, in parentheses.
    EXPECT_THAT(error, HasSubstr("(0x80010106)"));
}

TEST(RuntimeVersionTest, ComparesDottedNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool at_least;
    };
    // Components are compared as numbers: 120 beats 86, while 9 loses to 86 although "9" sorts
    // after "8" as text. A missing last component counts as equal. An empty string, an empty
    // component or a suffix all fail.
    for (const auto& c : std::vector<Case>{{"86.0.616.0", "86.0.616.0", true},
                                           {"120.0.2210.91", "86.0.616.0", true},
                                           {"86.0.616", "86.0.616.0", true},
                                           {"86.0.615.99", "86.0.616.0", false},
                                           {"9.0.0.0", "86.0.616.0", false},
                                           {"", "86.0.616.0", false},
                                           {"86..616.0", "86.0.616.0", false},
                                           {"86.0.616.0-beta", "86.0.616.0", false}}) {
        EXPECT_EQ(version_at_least(c.a, c.b), c.at_least) << c.a << " vs " << c.b;
    }
}

}  // namespace
}  // namespace vindora::shell::webview2
