// The program's five commands, called through the bridge from the setup page
// of the program on the fake engine and tray.
#include "core/commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/managed_state.hpp"
#include "program_on_fake.hpp"
#include "support/https_test_server.hpp"

namespace vindora::core {
namespace {

using shell::Json;
using shell::fake::PageAnswer;
using testing::FakeProgram;
using ::testing::ElementsAre;
using Op = shell::fake::FakeWindow::Op;

// Reads the whole file as bytes; a file that cannot be opened reads as empty text.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    // Starts the fake program and takes its window; a failed start or a missing window stops the
    // test before any call.
    void start() {
        ASSERT_TRUE(program.start());
        window = program.window();
        ASSERT_NE(window, nullptr);
    }
    // Calls command from the current page and waits for its answer.
    PageAnswer call(const std::string& command, Json args = Json::object()) {
        auto answer = window->invoke(command, std::move(args));
        EXPECT_TRUE(program.backend.run_until([&] { return answer->answered; })) << command << " unanswered";
        return *answer;
    }
    // String values print bare and all others as JSON, so a null result reads "ok: null".
    static std::string outcome(const PageAnswer& answer) {
        return (answer.ok ? "ok: " : "error: ") + (answer.value.is_string() ? answer.value.get<std::string>()
                                                                            : answer.value.dump());
    }

    FakeProgram program;
    shell::fake::FakeWindow* window = nullptr;
};

// Names that differ only in case, by a suffix or by a trailing space are all unknown, so matching
// is exact.
TEST_F(Commands, OnlyTheFiveExactNamesAreHandled) {
    for (const char* name : {"Save_server_url", "save_server_url2", "CHECK_SERVER", "get_client_info "}) {
        EXPECT_EQ(outcome(call(name)), std::string("error: Command ") + name + " not found");
    }
    EXPECT_EQ(outcome(call("get_client_info")), "ok: Vindora-App 1.8.0 · Stand af78157");
    EXPECT_EQ(outcome(call("get_server_url")), "ok: null");
}

TEST(ClientInfo, TheRevisionIsTrimmedAndLeftOutWhenBlank) {
    // Surrounding whitespace, including the ideographic space U+3000, is trimmed, and a revision
    // that trims to nothing drops the " · Stand" part.
    EXPECT_EQ(get_client_info("1.8.0", "  af78157\n"), "Vindora-App 1.8.0 · Stand af78157");
    EXPECT_EQ(get_client_info("1.8.0", " \t\u3000"), "Vindora-App 1.8.0");
    EXPECT_EQ(get_client_info("1.8.0", ""), "Vindora-App 1.8.0");
}

// Each bad argument gets the shell's argument error, and no config file is written; the "URL" case
// shows that keys are case-sensitive.
TEST_F(Commands, AMissingOrNonStringUrlIsTheShellsArgumentError) {
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {"save_server_url", Json::object(),
         "invalid args `url` for command `save_server_url`: command save_server_url missing required key url"},
        {"check_server", Json{{"URL", "https://host/"}},
         "invalid args `url` for command `check_server`: command check_server missing required key url"},
        {"save_server_url", Json{{"url", 5}},
         "invalid args `url` for command `save_server_url`: invalid type: integer `5`, expected a string"},
        {"check_server", Json{{"url", nullptr}},
         "invalid args `url` for command `check_server`: invalid type: null, expected a string"},
        {"check_server", Json{{"url", Json::array({"https://host/"})}},
         "invalid args `url` for command `check_server`: invalid type: sequence, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(call(c.command, c.args)), "error: " + c.error) << c.args.dump();
    EXPECT_FALSE(std::filesystem::exists(program.home.file("config.json")));
}

TEST_F(Commands, SaveStoresTheSerializationAndSendsTheWindowToTheServer) {
    // Set beforehand so the save can be seen to clear it.
    get_update_flow(program.handle()).update_available = true;
    EXPECT_EQ(outcome(call("save_server_url", Json{{"url", "HTTPS://HOST:443"}})), "ok: null");

    EXPECT_EQ(read_file(program.home.file("config.json")), "{\n  \"server_url\": \"https://host/\"\n}");
    EXPECT_EQ(outcome(call("get_server_url")), "ok: https://host/");
    EXPECT_EQ(program.tray()->tooltip(), "Vindora \u2013 host");
    EXPECT_EQ(program.tray()->entry("connected")->text, "Verbunden mit host");
    EXPECT_FALSE(get_update_flow(program.handle()).update_available);
    // One grant of "server-notifications" is recorded, made while the window had not yet
    // navigated.
    ASSERT_EQ(program.authority->added.size(), 1u);
    EXPECT_EQ(program.authority->added[0].identifier, "server-notifications");
    EXPECT_EQ(program.authority->added[0].navigations_before, 0u) << "granted before the window goes there";
    // The navigation appends desktop=1, the version, the revision and the OS as query parameters.
    EXPECT_THAT(window->navigations, ElementsAre("https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows"));
}

TEST_F(Commands, SavingTheStoredAddressAgainRunsEveryStepAgain) {
    // The list of granted origins lives as long as the process: a host of this test's own.
    EXPECT_EQ(outcome(call("save_server_url", Json{{"url", "https://again.example/base"}})), "ok: null");
    // Deleting the file shows that the second save writes it again instead of skipping an
    // unchanged address.
    std::filesystem::remove(program.home.file("config.json"));
    EXPECT_EQ(outcome(call("save_server_url", Json{{"url", "https://again.example/base"}})), "ok: null");
    EXPECT_EQ(read_file(program.home.file("config.json")),
              "{\n  \"server_url\": \"https://again.example/base\"\n}");
    EXPECT_EQ(window->navigations.size(), 2u);
    EXPECT_EQ(program.authority->added.size(), 1u) << "the origin is granted once per run";
}

TEST_F(Commands, ASaveThatFailsChangesNothingAfterIt) {
    struct Case {
        const char* url;
        std::string error;
        bool block_data_folder;
    };
    const Case cases[] = {
        {"ftp://host/", "Es sind nur Adressen mit http oder https erlaubt.", false},
        {"host", "Diese Adresse ist ungültig.", false},
        {"   ", "Diese Adresse ist ungültig.", false},
        // The data folder's place taken by a file: the store's own text.
        {"https://host/", "Not a directory (os error 20)", true},
    };
    // Taken before the failing saves, so each one can be compared against it.
    const auto tooltip = program.tray()->tooltip();
    get_update_flow(program.handle()).update_available = true;
    for (const auto& c : cases) {
        // Creates a plain file where the data folder would go, so the store cannot make its
        // folder; this case comes last because the file stays.
        if (c.block_data_folder) std::ofstream(program.home.app_dir());
        EXPECT_EQ(outcome(call("save_server_url", Json{{"url", c.url}})), "error: " + c.error) << c.url;
        EXPECT_EQ(program.tray()->tooltip(), tooltip) << c.url;
        EXPECT_TRUE(get_update_flow(program.handle()).update_available) << c.url;
        EXPECT_TRUE(window->navigations.empty()) << c.url;
        EXPECT_TRUE(program.authority->added.empty()) << c.url;
        EXPECT_FALSE(std::filesystem::is_regular_file(program.home.file("config.json"))) << c.url;
    }
}

// The tray and navigation failures come after the address is stored, so the save still answers
// null and the file is written.
TEST_F(Commands, AFailingGrantTrayOrNavigationStillAnswersNull) {
    program.tray()->fail[shell::fake::FakeTray::Op::set_tooltip] = "tray gone";
    window->fail[Op::navigate] = "navigation refused";
    EXPECT_EQ(outcome(call("save_server_url", Json{{"url", "https://failing.example/"}})), "ok: null");
    EXPECT_EQ(read_file(program.home.file("config.json")), "{\n  \"server_url\": \"https://failing.example/\"\n}");
}

TEST_F(Commands, OpenServerGoesToTheStoredAddressOrSaysWhyNot) {
    EXPECT_EQ(outcome(call("open_server")), "error: Es ist keine Server-Adresse gespeichert.");
    EXPECT_TRUE(window->navigations.empty());

    // Stored behind the program's back, as another copy or an editor might.
    auto store = facilities::store::store_open(program.handle(), "config.json");
    ASSERT_TRUE(store);
    facilities::store::store_set(**store, "server_url", "   ");
    EXPECT_EQ(outcome(call("open_server")), "error: Diese Adresse ist ungültig.");
    facilities::store::store_set(**store, "server_url", "file:///etc/passwd");
    EXPECT_EQ(outcome(call("open_server")), "error: Es sind nur Adressen mit http oder https erlaubt.");
    EXPECT_TRUE(window->navigations.empty());

    // The uppercase host is lowercased and the existing query y=1 is kept, with the program's
    // parameters appended after an ampersand.
    facilities::store::store_set(**store, "server_url", "http://LAN-Host:8080/x?y=1");
    window->fail[Op::navigate] = "navigation refused";
    // Unlike save, open_server reports a navigation failure as its error.
    EXPECT_EQ(outcome(call("open_server")), "error: navigation refused");
    window->fail.clear();
    EXPECT_EQ(outcome(call("open_server")), "ok: null");
    EXPECT_THAT(window->navigations,
                ElementsAre("http://lan-host:8080/x?y=1&desktop=1&dv=1.8.0&dc=af78157&dos=windows"));
    EXPECT_TRUE(program.authority->added.empty()) << "opening grants nothing";
}

TEST_F(Commands, CheckServerAnswersLaterWhileTheOtherCommandsKeepAnswering) {
    // A plain-mode test server whose version route answers after 1500 ms.
    test_support::HttpsTestServer server(test_support::HttpsTestServer::Mode::plain);
    server.route("/api-proxy/health/version", {.body = R"({"version":"2.1.0"})", .delay_ms = 1500});
    // Invoked without waiting, so the next calls are answered while the probe is still pending.
    auto probe = window->invoke("check_server", Json{{"url", server.url("/")}});
    EXPECT_EQ(outcome(call("get_client_info")), "ok: Vindora-App 1.8.0 · Stand af78157");
    EXPECT_EQ(outcome(call("save_server_url", Json{{"url", "https://other/"}})), "ok: null");
    EXPECT_FALSE(probe->answered) << "the probe waits for its server";
    ASSERT_TRUE(program.backend.run_until([&] { return probe->answered; }));
    // The answer is the version field of the server's JSON.
    EXPECT_EQ(outcome(*probe), "ok: 2.1.0");
    ASSERT_EQ(server.requests().size(), 1u);
    // Exactly one request is made, to the health version path under the given base address.
    EXPECT_EQ(server.requests()[0].target, "/api-proxy/health/version");
}

}  // namespace
}  // namespace vindora::core
