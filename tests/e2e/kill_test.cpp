// The executable killed (SIGKILL) at random moments while it saves its two
// files, a few hundred times: each file is always the old or the new whole
// content, and what the killed writes leave behind does not pile up.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "desktop_app.hpp"
#include "facilities/window_state/window_state_file.hpp"
#include "support/desktop_program.hpp"
#include "support/https_test_server.hpp"
#include "support/pointer.hpp"
#include "support/tray_host.hpp"
#include "window_manager.hpp"

namespace vindora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using facilities::window_state::parse_window_state_file;

// Each round starts the program once, which takes most of the round's time;
// every fourth round kills it while it stores a new address (the longest
// rounds: the setup page is reached through the server's), the others while
// it ends through "Beenden" and writes both files.
constexpr int kRounds = 64;
// The saves come a few milliseconds after the evidence the test waits for;
// kills land evenly over this span after it.
constexpr int kKillSpanMicros = 60000;

constexpr int kMenuChangeServer = 4;
constexpr int kMenuQuit = 9;

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string config_text(const std::string& address) { return "{\n  \"server_url\": \"" + address + "\"\n}"; }

// Names in the data folder besides the two files.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "config.json" && name != ".window-state.json") out.push_back(name);
    }
    return out;
}

class KilledWhileSaving : public ::testing::Test {
protected:
    void SetUp() override {
        host_.own_watcher();
        fs::create_directories(folder_);
        std::random_device device;
        seed_ = device();
        random_.seed(seed_);
    }

    // Starts the program and waits until it shows window main and its tray
    // icon, so that it has read both files.
    std::unique_ptr<test::DesktopProgram> start(bool wait_for_page = false) {
        host_.registered.clear();
        std::size_t seen = server_.requests().size();
        auto program = std::make_unique<test::DesktopProgram>(VINDORA_DESKTOP_EXE, home_);
        // Up once it shows window main and its tray icon (and, when asked, the
        // stored server's page).
        bool up = test::iterate_until(
            [&] {
                return (!host_.registered.empty() && test::shown_windows_titled("Vindora") == 1 &&
                        (!wait_for_page || requested(seen, [](const std::string& target) {
                             return target.find("/?desktop=1&") != std::string::npos;
                         }))) ||
                       program->ended();
            },
            20s);
        EXPECT_TRUE(up && !program->ended()) << "the program did not come up, status " << program->status();
        if (!up || program->ended()) return nullptr;
        // With no window manager, keys go to the window under the pointer.
        if (auto at = test::geometry_of_window_titled("Vindora")) {
            test::move_pointer_to(at->x + at->width / 2, at->y + at->height - 20);
        }
        return program;
    }

    // Whether a request since the first from had a target that matches.
    bool requested(std::size_t from, const std::function<bool(const std::string&)>& matches) {
        auto requests = server_.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (matches(requests[i].target)) return true;
        }
        return false;
    }

    // Types the address into the setup page of the change of address, as the
    // user does, until its probe reaches the server.
    bool store_address(const std::string& address, const std::string& probe) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::size_t seen = server_.requests().size();
            host_.click(kMenuChangeServer);
            // The page selects the stored address in its field once it has read
            // it; the first load after the server's page takes longer.
            usleep(attempt == 0 ? 1500000 : 500000);
            if (!test::type_text(address + "\n")) return false;
            if (test::iterate_until([&] { return requested(seen, [&](const std::string& target) { return target == probe; }); }, 5s)) return true;
        }
        return false;
    }

    void kill_soon(test::DesktopProgram& program) {
        std::uniform_int_distribution<int> delay(0, kKillSpanMicros);
        usleep(static_cast<useconds_t>(delay(random_)));
        program.kill_now();
    }

    test_support::HttpsTestServer server_{test_support::HttpsTestServer::Mode::plain};
    test::Host host_;
    const fs::path home_ = test::scratch.root / "killed";
    const fs::path folder_ = home_ / "config" / "app.vindora.desktop";
    unsigned seed_ = 0;
    std::mt19937 random_;
};

TEST_F(KilledWhileSaving, EachFileIsAlwaysTheOldOrTheNewWholeContent) {
    SCOPED_TRACE("seed " + std::to_string(seed_));
    const std::string version = R"({"version":"2.4.1"})";
    std::string config = config_text(server_.url("/start/"));
    std::ofstream(folder_ / "config.json", std::ios::binary) << config;
    std::optional<std::string> window_state;  // none yet
    int kept_old = 0;
    int took_new = 0;
    int left_behind = 0;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool new_address = round % 4 == 0;
        auto program = start(new_address);
        ASSERT_TRUE(program);
        // The start removed what the kill before left beside the files.
        ASSERT_EQ(leftovers(folder_), std::vector<std::string>{}) << "left beside the files";

        std::string new_config = config;
        std::optional<test::Geometry> new_geometry;
        if (new_address) {
            const std::string path = "/r" + std::to_string(round) + "/";
            server_.route(path + "api-proxy/health/version", {.body = version});
            const std::string address = server_.url(path);
            ASSERT_TRUE(store_address(address, path + "api-proxy/health/version")) << "no probe of " << address;
            new_config = config_text(address);
            kill_soon(*program);
        } else {
            test::Geometry moved{100 + round % 7 * 20, 50 + round % 5 * 15, 700 + round % 11 * 10,
                                 500 + round % 13 * 10};
            // The restore's own resize lands after the window shows; moved
            // before it, the window would go back.
            if (auto records = parse_window_state_file(window_state.value_or("")); records && records->count("main")) {
                const auto& r = records->at("main");
                test::Geometry restored{r.x, r.y, static_cast<int>(r.width), static_cast<int>(r.height)};
                (void)test::iterate_until([&] { return test::geometry_of_window_titled("Vindora") == restored; });
            }
            ASSERT_TRUE(test::move_resize_window_titled("Vindora", moved));
            ASSERT_TRUE(test::iterate_until([&] { return test::geometry_of_window_titled("Vindora") == moved; }));
            usleep(300000);  // the window hears of it
            ASSERT_EQ(test::geometry_of_window_titled("Vindora"), moved) << "the window went elsewhere";
            new_geometry = moved;
            host_.click(kMenuQuit);
            kill_soon(*program);
        }

        auto config_now = read_file(folder_ / "config.json");
        ASSERT_TRUE(config_now == config || config_now == new_config)
            << "config.json holds " << config_now.value_or("<missing>").size() << " bytes: "
            << config_now.value_or("<missing>");
        auto state_now = read_file(folder_ / ".window-state.json");
        if (state_now != window_state) {
            // Only the end writes it: a whole file of the new geometry.
            ASSERT_TRUE(new_geometry) << "written without a save";
            ASSERT_TRUE(state_now) << "the window-state file went away";
            auto records = parse_window_state_file(*state_now);
            ASSERT_TRUE(records && records->count("main")) << "not a whole window-state file: " << *state_now;
            const auto& main = records->at("main");
            EXPECT_EQ((test::Geometry{main.x, main.y, static_cast<int>(main.width), static_cast<int>(main.height)}),
                      *new_geometry)
                << *state_now;
        }
        bool changed = config_now != config || state_now != window_state;
        (changed ? took_new : kept_old) += 1;
        left_behind += !leftovers(folder_).empty();
        config = *config_now;
        window_state = state_now;
    }

    // A last start and a normal end clear up and write both files whole.
    auto program = start();
    ASSERT_TRUE(program);
    host_.click(kMenuQuit);
    ASSERT_TRUE(program->wait_for_end(10s));
    EXPECT_EQ(WEXITSTATUS(program->status()), 0);
    EXPECT_EQ(read_file(folder_ / "config.json"), config);
    EXPECT_TRUE(parse_window_state_file(read_file(folder_ / ".window-state.json").value_or("")));
    EXPECT_EQ(leftovers(folder_), std::vector<std::string>{});
    std::printf("%d kills: %d kept the old files, %d found new ones, %d left an unfinished file behind\n", kRounds,
                kept_old, took_new, left_behind);
}

}  // namespace
}  // namespace vindora
