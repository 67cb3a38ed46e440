#include "core/server_address.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "facilities/store/settings_store.hpp"
#include "shell/running_app.hpp"
#include "shell/temp_config_home.hpp"

namespace vindora::core {
namespace {

using shell::testing::read_file;
using shell::testing::TempConfigHome;

constexpr const char* kInvalid = "Diese Adresse ist ungültig.";
constexpr const char* kScheme = "Es sind nur Adressen mit http oder https erlaubt.";

TEST(ParseServerAddress, AcceptsHttpAndHttpsInTheParsersForm) {
    struct Case {
        std::string input;
        std::string stored;  // or the error text
        bool ok;
    } cases[] = {
        {"HTTPS://HOST:443", "https://host/", true},
        {"http://Host:80", "http://host/", true},
        {"  https://host.example  ", "https://host.example/", true},
        {"\t\nhttps://ho\tst/pa\nth\r\n", "https://host/path", true},
        {"https://host:8443", "https://host:8443/", true},
        {"https://user:pa%20ss@host:8443/a b/c?x=1&y=ä#top frag",
         "https://user:pa%20ss@host:8443/a%20b/c?x=1&y=%C3%A4#top%20frag", true},
        {"http://192.168.0.10:8080/", "http://192.168.0.10:8080/", true},
        {"http://[::1]:3000", "http://[::1]:3000/", true},
        {"host:8080", kScheme, false},
        {"host", kInvalid, false},
        {"", kInvalid, false},
        {"   ", kInvalid, false},
        {"ftp://host/", kScheme, false},
        {"file:///etc/passwd", kScheme, false},
        {"mailto:admin@host", kScheme, false},
        {"javascript:alert(1)", kScheme, false},
        {"https://", kInvalid, false},
        {"http://", kInvalid, false},
        {"https://host:65536/", kInvalid, false},
        {"https://ho st/", kInvalid, false},
        {"https://[::1/", kInvalid, false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_server_address(c.input);
        ASSERT_EQ(parsed.ok(), c.ok) << c.input;
        EXPECT_EQ(parsed.ok() ? parsed->href() : parsed.message(), c.stored) << c.input;
    }
}

TEST(ExternalLinkUrl, OnlyHttpAndHttps) {
    struct Case {
        const char* url;
        std::optional<std::string> opened;
    } cases[] = {
        {"https://docs.example/a?b#c", "https://docs.example/a?b#c"},
        {"HTTP://EXAMPLE", "http://example/"},
        {"mailto:a@b", std::nullopt},
        {"file:///c:/x", std::nullopt},
        {"javascript:void(0)", std::nullopt},
        {"vindora://localhost/setup.html", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = base::url::Url::parse(c.url);
        ASSERT_TRUE(url.ok()) << c.url;
        EXPECT_EQ(external_link_url(*url), c.opened) << c.url;
    }
}

TEST(WithClientParams, AppendsTheFourPairsBeforeTheFragment) {
    struct Case {
        const char* url;
        const char* revision;
        const char* expected;
    } cases[] = {
        {"https://host/app?x=1#top", "af78157", "https://host/app?x=1&desktop=1&dv=1.8.0&dc=af78157&dos=windows#top"},
        {"https://host/?", "af78157", "https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
        {"https://host", "af78157", "https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
        {"https://host/?dv=0", "af78157", "https://host/?dv=0&desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
        {"https://host/", "", "https://host/?desktop=1&dv=1.8.0&dc=&dos=windows"},
        {"https://host/", " \t\xE2\x80\x83\n", "https://host/?desktop=1&dv=1.8.0&dc=&dos=windows"},
        {"https://host/", "\xC2\xA0" "af 78157\n", "https://host/?desktop=1&dv=1.8.0&dc=af+78157&dos=windows"},
    };
    for (const auto& c : cases) {
        auto url = base::url::Url::parse(c.url);
        ASSERT_TRUE(url.ok()) << c.url;
        const std::string before = url->href();
        EXPECT_EQ(with_client_params(*url, c.revision).href(), c.expected) << c.url << " / " << c.revision;
        EXPECT_EQ(url->href(), before) << "the given URL is not changed";
    }
    auto plain = base::url::Url::parse("https://host/app?x=1#top");
    EXPECT_EQ(with_client_params(*plain).href(), "https://host/app?x=1&desktop=1&dv=1.8.0&dc=af78157&dos=windows#top");
}

// An application with the settings store facility on the fake backend, its data
// folder in a temporary folder.
class StoredAddressTest : public ::testing::Test {
protected:
    void start() { ASSERT_TRUE(running.start(std::make_unique<facilities::store::SettingsStoreFacility>())); }
    void quit() { EXPECT_EQ(running.quit(), 0); }
    shell::ApplicationHandle handle() const { return running.handle(); }
    std::string config() const { return read_file(home.file("config.json")); }

    TempConfigHome home;
    shell::testing::RunningApp running;
};

TEST_F(StoredAddressTest, LoadsOnlyANonEmptyString) {
    struct Case {
        std::optional<std::string> file;  // absent: no file
        std::optional<std::string> address;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {R"({"server_url":"https://host/"})", "https://host/"},
        {R"({"server_url":"   "})", "   "},
        {R"({"server_url":"not checked here"})", "not checked here"},
        {R"({"server_url":""})", std::nullopt},
        {R"({"server_url":5})", std::nullopt},
        {R"({"server_url":null})", std::nullopt},
        {R"({"server_url":true})", std::nullopt},
        {R"({"server_url":["https://host/"]})", std::nullopt},
        {R"({"server_url":{"a":"https://host/"}})", std::nullopt},
        {R"({"other":"https://host/"})", std::nullopt},
        {"\xEF\xBB\xBF{\"server_url\":\"https://host/\"}", std::nullopt},
        {R"({"server_url":"https://host/")", std::nullopt},
        {R"(["https://host/"])", std::nullopt},
    };
    for (const auto& c : cases) {
        TempConfigHome case_home;
        if (c.file) case_home.write("config.json", *c.file);
        shell::testing::RunningApp case_app;
        ASSERT_TRUE(case_app.start(std::make_unique<facilities::store::SettingsStoreFacility>()));
        EXPECT_EQ(load_server_url(case_app.handle()), c.address) << c.file.value_or("<no file>");
    }
}

TEST_F(StoredAddressTest, AQuitWithoutASavedAddressLeavesAnEmptyObject) {
    start();
    EXPECT_EQ(load_server_url(handle()), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home.app_dir()));
    quit();
    EXPECT_EQ(config(), "{}");
}

TEST_F(StoredAddressTest, StoringReplacesAMalformedFileWithTheParsersForm) {
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{\"server_url\":\"https://old/\",\"x\":1}"},
        {"malformed", "{\"server_url\":"},
    };
    for (const auto& c : cases) {
        home.write("config.json", c.file);
        shell::testing::RunningApp case_app;
        ASSERT_TRUE(case_app.start(std::make_unique<facilities::store::SettingsStoreFacility>()));
        auto built = case_app.handle();
        EXPECT_EQ(load_server_url(built), std::nullopt) << c.name;
        EXPECT_EQ(config(), c.file) << c.name << ": opening writes nothing";
        auto stored = store_server_address(built, " HTTPS://Host:443 ");
        ASSERT_TRUE(stored.ok()) << c.name;
        EXPECT_EQ(stored->href(), "https://host/");
        EXPECT_EQ(config(), "{\n  \"server_url\": \"https://host/\"\n}") << c.name;
        EXPECT_EQ(load_server_url(built), "https://host/") << c.name;
    }
}

TEST_F(StoredAddressTest, StoringKeepsFurtherMembersAndRefusesInvalidAddresses) {
    home.write("config.json", R"({"server_url":"https://old/","window":{"w":3},"beta":true})");
    start();
    for (const char* bad : {"ftp://host/", "host"}) {
        auto refused = store_server_address(handle(), bad);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.message(), std::string(bad) == "host" ? kInvalid : kScheme);
    }
    EXPECT_EQ(load_server_url(handle()), "https://old/");
    ASSERT_TRUE(store_server_address(handle(), "http://new:8080/app").ok());
    EXPECT_EQ(shell::Json::parse(config()),
              (shell::Json{{"server_url", "http://new:8080/app"}, {"window", {{"w", 3}}}, {"beta", true}}));
    quit();
    EXPECT_EQ(shell::Json::parse(config())["server_url"], "http://new:8080/app");
}

TEST_F(StoredAddressTest, AFailedSaveKeepsTheAddressForTheRunAndTheExitWritesIt) {
    {
        std::ofstream blocker(home.app_dir());
    }
    start();
    auto stored = store_server_address(handle(), "https://host/");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.message(), "Not a directory (os error 20)");
    EXPECT_EQ(load_server_url(handle()), "https://host/");
    std::filesystem::remove(home.app_dir());
    quit();
    EXPECT_EQ(config(), "{\n  \"server_url\": \"https://host/\"\n}");
}

TEST_F(StoredAddressTest, WithoutADataFolderNothingLoadsAndStoringSaysUnknownPath) {
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    std::optional<std::string> saved_home;
    if (const char* old_home = std::getenv("HOME")) saved_home = old_home;
    ::unsetenv("HOME");
    start();
    EXPECT_EQ(load_server_url(handle()), std::nullopt);
    auto stored = store_server_address(handle(), "https://host/");
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.message(), "unknown path");
    quit();
}

}  // namespace
}  // namespace vindora::core
