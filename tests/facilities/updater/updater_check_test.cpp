#include "facilities/updater/updater.hpp"

#include <gtest/gtest.h>

#include "support/https_test_server.hpp"
#include "update/update_endpoint.hpp"
#include "update/version_rule.hpp"

namespace vindora::facilities::updater {
namespace {

using namespace std::chrono_literals;
using test_support::HttpsTestServer;
using test_support::Route;
// The program's endpoint address and version rule, as the check is given them.
using update::accept_remote_version;
using update::update_endpoint_url;

base::semver::Version version(const char* text) { return base::semver::Version::parse(text).value(); }

std::string document(const std::string& version, const std::string& platforms) {
    return R"({"version":")" + version + R"(","notes":"Fehler behoben","pub_date":"2026-01-31T12:00:00Z",)" +
           R"("platforms":{)" + platforms + "}}";
}
std::string entry(const std::string& key, const std::string& name) {
    return "\"" + key + R"(":{"url":"https://dl.example/)" + name + R"(.exe","signature":"sig-)" + name + "\"}";
}

Route status_route(int status) {
    Route r;
    r.status = status;
    return r;
}

Route json_route(const std::string& body, int status = 200) {
    Route r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

// A body that would outlast any time-out of these tests: reading it fails.
Route unreadable_body(int status) {
    Route r;
    r.status = status;
    r.content_length = "5000";
    r.chunks = {R"({"version":"9.9.9")", "}"};
    r.chunk_delay_ms = 10000;
    return r;
}

const FoundUpdate& found(const CheckOutcome& outcome) {
    if (const auto* e = std::get_if<UpdaterError>(&outcome)) ADD_FAILURE() << "error: " << e->text();
    static const FoundUpdate none;
    const auto* f = std::get_if<FoundUpdate>(&outcome);
    return f != nullptr ? *f : none;
}

UpdaterError error(const CheckOutcome& outcome) {
    if (const auto* e = std::get_if<UpdaterError>(&outcome)) return *e;
    ADD_FAILURE() << (std::holds_alternative<NoUpdate>(outcome) ? "no update" : "an update");
    return updater_error(UpdaterErrorKind::shell, "");
}

class UpdateCheck : public ::testing::Test {
protected:
    // The check as the program runs it, against the server's address + path.
    UpdaterConfig config(const std::string& path = "/", std::chrono::milliseconds timeout = 5s) {
        auto endpoint = update_endpoint_url(server.url(path));
        EXPECT_TRUE(endpoint) << endpoint.message();
        UpdaterConfig c;
        c.endpoints = {endpoint.value()};
        c.current_version = version("1.8.0");
        c.comparator = [this](const base::semver::Version& current, const ReleaseDocument& release) {
            ++comparator_calls;
            return accept_remote_version("af78157", current, release);
        };
        c.timeout = timeout;
        c.test_ca_file = server.ca_file();
        return c;
    }

    HttpsTestServer server;
    int comparator_calls = 0;
    static constexpr const char* kEndpoint = "/api-proxy/desktop/update";
};

TEST_F(UpdateCheck, SendsTheRequestTheServerExpects) {
    server.route(std::string("/srv") + kEndpoint, status_route(204));
    auto c = config("/srv//");
    ASSERT_TRUE(std::holds_alternative<NoUpdate>(check_for_update(c)));

    c.current_version = version("1.8.0+5");
    c.headers = {{"accept", "application/vnd.custom+json"}};
    ASSERT_TRUE(std::holds_alternative<NoUpdate>(check_for_update(c)));

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    std::string base = "https%3A%2F%2F127.0.0.1%3A" + std::to_string(server.port()) + "%2Fsrv";
    EXPECT_EQ(seen[0].target, std::string("/srv") + kEndpoint +
                                  "?target=windows&arch=x86_64&current=1.8.0&base=" + base);
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), updater_user_agent());
    EXPECT_EQ(updater_user_agent().substr(0, updater_user_agent().find('/')), "vindora-updater");
    EXPECT_EQ(seen[1].target, std::string("/srv") + kEndpoint +
                                  "?target=windows&arch=x86_64&current=1.8.0%2B5&base=" + base);
    EXPECT_EQ(seen[1].header("Accept"), "application/vnd.custom+json");
    EXPECT_EQ(comparator_calls, 0);
}

TEST_F(UpdateCheck, ReplacesPlaceholdersInBothSpellingsInOrder) {
    server.route("/p/windows/x86_64/nsis", status_route(204));
    server.route("/p/windows/x86_64/unknown", status_route(204));
    server.route("/q/x86_64", status_route(204));
    struct Case {
        std::string endpoint;  // parsed, so the path carries braces encoded and the query raw
        std::optional<std::string> bundle;
        std::string target = "windows";
        std::string received;
    } cases[] = {
        {"/p/{{target}}/{{arch}}/{{bundle_type}}?c={{current_version}}&t={{target}}", "nsis", "windows",
         "/p/windows/x86_64/nsis?c=1.8.0&t=windows"},
        {"/p/{{target}}/{{arch}}/{{bundle_type}}", std::nullopt, "windows", "/p/windows/x86_64/unknown"},
        // The encoded spelling is replaced first, so a value may bring a raw placeholder in.
        {"/q/{{target}}", "nsis", "{{arch}}", "/q/x86_64"},
    };
    for (const auto& c : cases) {
        auto cfg = config();
        cfg.endpoints = {base::url::Url::parse(server.url(c.endpoint)).value()};
        cfg.bundle_type = c.bundle;
        cfg.target = c.target;
        auto outcome = check_for_update(cfg);
        EXPECT_TRUE(std::holds_alternative<NoUpdate>(outcome)) << c.endpoint;
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, cases[i].received);

    // A replacement that leaves no valid address is a URL error; nothing is sent.
    auto cfg = config();
    cfg.endpoints = {base::url::Url::parse("https://{{target}}@127.0.0.1/").value()};
    cfg.target = "[/";
    EXPECT_EQ(error(check_for_update(cfg)).kind, UpdaterErrorKind::url);
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(UpdateCheck, FindsAnUpdateThroughPlatformsPreferringTheInstallerKind) {
    std::string body = document("v1.9.0", entry("windows-x86_64", "plain") + "," +
                                              entry("windows-x86_64-nsis", "nsis"));
    server.route(kEndpoint, json_route(body));
    const auto outcome = check_for_update(config());
    const FoundUpdate& update = found(outcome);
    EXPECT_EQ(update.version, "1.9.0");
    EXPECT_EQ(update.current_version, "1.8.0");
    EXPECT_EQ(update.notes, "Fehler behoben");
    EXPECT_EQ(update.date, "2026-01-31T12:00:00Z");
    EXPECT_EQ(update.download_url, "https://dl.example/nsis.exe");
    EXPECT_EQ(update.signature, "sig-nsis");
    EXPECT_EQ(update.raw_json, body);
    EXPECT_TRUE(update.request_headers.empty());
    EXPECT_EQ(update.timeout, std::nullopt);
    EXPECT_EQ(update.proxy, std::nullopt);
    EXPECT_EQ(comparator_calls, 1);
}

TEST_F(UpdateCheck, ChoosesThePlatformEntryOrTheTopLevelKeys) {
    struct Case {
        std::string body;
        std::optional<std::string> bundle;
        std::string url;  // of the found update; empty: the error below
        std::string error;
    } cases[] = {
        {document("1.9.0", entry("windows-x86_64", "plain")), "nsis", "https://dl.example/plain.exe", ""},
        {document("1.9.0", entry("windows-x86_64-nsis", "nsis") + "," + entry("windows-x86_64", "plain")),
         std::nullopt, "https://dl.example/plain.exe", ""},
        {R"({"version":"1.8.1","url":"https://dl.example/top.exe","signature":"top"})", "nsis",
         "https://dl.example/top.exe", ""},
        {document("1.9.0", entry("windows-x86_64-msi", "msi")), "nsis", "",
         R"(None of the fallback platforms `["windows-x86_64-nsis", "windows-x86_64"]` were found in the )"
         "response `platforms` object"},
        {document("1.9.0", entry("windows-x86_64-nsis", "nsis")), std::nullopt, "",
         R"(None of the fallback platforms `["windows-x86_64"]` were found in the response `platforms` object)"},
        // Not newer, and no entry: still the platform error, not "no update".
        {document("1.8.0", entry("linux-x86_64", "linux")), "nsis", "",
         R"(None of the fallback platforms `["windows-x86_64-nsis", "windows-x86_64"]` were found in the )"
         "response `platforms` object"},
    };
    for (const auto& c : cases) {
        server.route(kEndpoint, json_route(c.body));
        auto cfg = config();
        cfg.bundle_type = c.bundle;
        comparator_calls = 0;
        auto outcome = check_for_update(cfg);
        EXPECT_EQ(comparator_calls, 1) << c.body;
        if (c.url.empty()) {
            auto e = error(outcome);
            EXPECT_EQ(e.kind, UpdaterErrorKind::fallback_platforms_not_found) << c.body;
            EXPECT_EQ(e.text(), c.error);
        } else {
            EXPECT_EQ(found(outcome).download_url, c.url) << c.body;
        }
    }
}

TEST_F(UpdateCheck, AsksTheComparator) {
    struct Case {
        const char* version;
        bool update;
    } cases[] = {{"1.8.0", false}, {"1.8.0-beta.gaf78157", false}, {"1.8.0-beta.g1234567", true},
                 {"1.7.9", false}, {"1.10.0", true}};
    for (const auto& c : cases) {
        server.route(kEndpoint, json_route(document(c.version, entry("windows-x86_64", "w"))));
        auto outcome = check_for_update(config());
        if (c.update)
            EXPECT_EQ(found(outcome).version, c.version);
        else
            EXPECT_TRUE(std::holds_alternative<NoUpdate>(outcome)) << c.version;
    }
    // Without a comparator, precedence decides.
    server.route(kEndpoint, json_route(document("1.8.0-beta.g1234567", entry("windows-x86_64", "w"))));
    auto cfg = config();
    cfg.comparator = nullptr;
    EXPECT_TRUE(std::holds_alternative<NoUpdate>(check_for_update(cfg)));
    cfg.current_version = version("1.8.0-alpha");
    EXPECT_EQ(found(check_for_update(cfg)).version, "1.8.0-beta.g1234567");
}

TEST_F(UpdateCheck, JudgesEachAnswer) {
    const std::string valid = document("1.9.0", entry("windows-x86_64", "w"));
    Route no_content_with_body = unreadable_body(204);
    Route html = json_route("<!doctype html><html><body>Vindora</body></html>");
    html.headers = {{"Content-Type", "text/html"}};
    Route slow_200 = unreadable_body(200);
    slow_200.chunk_delay_ms = 200;
    slow_200.chunks = {"{", " ", " ", " ", " ", " ", " ", " "};
    Route hang;
    hang.hang = true;
    Route too_big = json_route(valid + std::string(kMaxReleaseDocumentSize, ' '));

    struct Case {
        const char* name;
        Route route;
        std::optional<UpdaterErrorKind> error;  // none: no update
        std::string text;
    } cases[] = {
        {"204", status_route(204), std::nullopt, ""},
        {"204 with a body", no_content_with_body, std::nullopt, ""},
        {"200 html", html, UpdaterErrorKind::http_client, "error decoding response body"},
        {"200 empty", json_route(""), UpdaterErrorKind::http_client, "error decoding response body"},
        {"200 byte-order mark before a valid document", json_route("\xEF\xBB\xBF" + valid),
         UpdaterErrorKind::http_client, "error decoding response body"},
        {"200 no document", json_route(R"({"url":"https://dl.example/a.exe"})"), UpdaterErrorKind::json,
         "missing field `version`"},
        {"200 too big", too_big, UpdaterErrorKind::http_client, "error decoding response body"},
        {"404", unreadable_body(404), UpdaterErrorKind::no_valid_release,
         "Could not fetch a valid release JSON from the remote"},
        {"500 with a valid document", json_route(valid, 500), UpdaterErrorKind::no_valid_release,
         "Could not fetch a valid release JSON from the remote"},
        {"500", unreadable_body(500), UpdaterErrorKind::no_valid_release,
         "Could not fetch a valid release JSON from the remote"},
        {"slow body", slow_200, UpdaterErrorKind::http_client, "error decoding response body"},
        {"never answers", hang, UpdaterErrorKind::http_client,
         "error sending request for url (" + server.url(kEndpoint) + "?target=windows&arch=x86_64&current=1.8.0&base=" +
             "https%3A%2F%2F127.0.0.1%3A" + std::to_string(server.port()) + ")"},
    };
    for (const auto& c : cases) {
        server.route(kEndpoint, c.route);
        // Only the answers that never end wait for the time-out; the others get
        // a generous one, so that a busy machine cannot turn them into time-outs.
        bool waits_for_time_out = c.route.hang || c.route.chunk_delay_ms > 0;
        auto started = std::chrono::steady_clock::now();
        auto outcome = check_for_update(config("/", waits_for_time_out ? 800ms : 10s));
        if (waits_for_time_out) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.name;
        }
        if (!c.error) {
            EXPECT_TRUE(std::holds_alternative<NoUpdate>(outcome)) << c.name;
            continue;
        }
        auto e = error(outcome);
        EXPECT_EQ(e.kind, *c.error) << c.name;
        EXPECT_EQ(e.text(), c.text) << c.name;
    }
    EXPECT_EQ(comparator_calls, 0);
}

TEST_F(UpdateCheck, FollowsRedirectsAndSendsCredentialsOfTheAddress) {
    server.route("/moved", json_route(document("1.9.0", entry("windows-x86_64", "w"))));
    Route moved;
    moved.status = 301;
    moved.redirect = "/moved";
    server.route(kEndpoint, moved);
    EXPECT_EQ(found(check_for_update(config())).download_url, "https://dl.example/w.exe");

    for (int i = 0; i <= 10; ++i) {
        Route r;
        r.redirect = "/loop" + std::to_string(i + 1);
        server.route("/loop" + std::to_string(i), r);
    }
    Route loop;
    loop.redirect = "/loop0";
    server.route(kEndpoint, loop);
    auto e = error(check_for_update(config()));
    EXPECT_EQ(e.kind, UpdaterErrorKind::http_client);
    EXPECT_EQ(e.text(), "error following redirect for url (" + server.url("/loop9") + ")");

    Route guarded = json_route(document("1.9.0", entry("windows-x86_64", "w")));
    guarded.basic_auth = "vindora:geheim";
    server.route("/auth" + std::string(kEndpoint), guarded);
    auto cfg = config();
    cfg.endpoints = {update_endpoint_url("https://vindora:geheim@127.0.0.1:" + std::to_string(server.port()) +
                                         "/auth")
                         .value()};
    EXPECT_EQ(found(check_for_update(cfg)).version, "1.9.0");
    cfg.endpoints = {update_endpoint_url(server.url("/auth")).value()};
    EXPECT_EQ(error(check_for_update(cfg)).kind, UpdaterErrorKind::no_valid_release);  // 401
}

TEST(UpdateCheckEndpoint, RefusesEveryEndpointThatIsNotHttpsBeforeSending) {
    HttpsTestServer plain(HttpsTestServer::Mode::plain);
    plain.route("/api-proxy/desktop/update",
                json_route(document("1.9.0", entry("windows-x86_64", "w"))));
    HttpsTestServer secure;
    secure.route("/api-proxy/desktop/update", status_route(204));

    auto http_endpoint = update_endpoint_url(plain.url("/")).value();
    auto upper = update_endpoint_url("HTTP://127.0.0.1:" + std::to_string(plain.port())).value();
    auto https_endpoint = update_endpoint_url(secure.url("/")).value();
    struct Case {
        const char* name;
        std::vector<base::url::Url> endpoints;
    } cases[] = {
        {"http", {http_endpoint}},
        {"HTTP", {upper}},
        {"https first, then http", {https_endpoint, http_endpoint}},
        {"other scheme", {base::url::Url::parse("ftp://127.0.0.1/update").value()}},
    };
    for (const auto& c : cases) {
        UpdaterConfig cfg;
        cfg.endpoints = c.endpoints;
        cfg.current_version = version("1.8.0");
        cfg.timeout = 2s;
        cfg.test_ca_file = secure.ca_file();
        auto e = error(check_for_update(cfg));
        EXPECT_EQ(e.kind, UpdaterErrorKind::insecure_endpoint) << c.name;
        EXPECT_EQ(e.text(), "The configured updater endpoint must use a secure protocol like `https`.") << c.name;
    }
    EXPECT_EQ(plain.requests().size(), 0u);
    EXPECT_EQ(secure.requests().size(), 0u);

    UpdaterConfig none;
    none.current_version = version("1.8.0");
    none.timeout = 2s;
    EXPECT_EQ(error(check_for_update(none)).text(), "Updater does not have any endpoints set.");
}

TEST(UpdateCheckEndpoint, EncodesTheCurrentVersionForTheAddress) {
    EXPECT_EQ(encode_current_version(version("1.8.0")), "1.8.0");
    EXPECT_EQ(encode_current_version(version("1.8.0-beta.gaf78157+5.x-y")), "1.8.0-beta.gaf78157%2B5.x-y");
}

}  // namespace
}  // namespace vindora::facilities::updater
