// The server probe against a real local HTTP(S) server, and the reading of
// its version answer.
#include "core/server_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/https_test_server.hpp"

namespace vindora::core {
namespace {

using namespace std::chrono_literals;
using test_support::HttpsTestServer;
using test_support::Route;

constexpr const char* kPath = "/api-proxy/health/version";
const std::string kNoServer(kNoServerText);

std::string outcome(const base::Result<std::string>& result) {
    return result ? "version " + *result : "error " + result.message();
}

TEST(VersionResponse, ReadsTheTwoShapesStrictly) {
    struct Case {
        std::string body;
        std::optional<std::string> version;  // empty: unreadable
    };
    const Case cases[] = {
        {R"({"version":"1.2.3"})", "1.2.3"},
        {R"({"a":{"b":[1,{"c":null}]},"version":"1.2.3","z":[[[]]]})", "1.2.3"},
        {R"(["1.2.3"])", "1.2.3"},
        {R"({"version":""})", ""},
        {" \t\r\n{\"version\":\"1.2.3\"}\n", "1.2.3"},
        {R"({"version":"1.2.3","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "1.2.3"},
        {R"({"version":1.2})", std::nullopt},
        {R"({"version":null})", std::nullopt},
        {R"({"version":true})", std::nullopt},
        {R"({"version":{"v":"1"}})", std::nullopt},
        {R"({"version":["1.2.3"]})", std::nullopt},
        {R"({"version":"1.2.3","version":"1.2.3"})", std::nullopt},
        {R"({"Version":"1.2.3"})", std::nullopt},
        {"{}", std::nullopt},
        {"[]", std::nullopt},
        {R"(["1.2.3","1.2.4"])", std::nullopt},
        {R"([1])", std::nullopt},
        {R"([["1.2.3"]])", std::nullopt},
        {R"("1.2.3")", std::nullopt},
        {"12", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {R"({"version":"1.2.3"}x)", std::nullopt},
        {R"({"version":"1.2.3"} {})", std::nullopt},
        {"\xEF\xBB\xBF{\"version\":\"1.2.3\"}", std::nullopt},
        {"", std::nullopt},
        {"<html>Vindora</html>", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_version_response(c.body);
        EXPECT_EQ(outcome(read), c.version ? "version " + *c.version : "error " + kNoServer) << c.body.substr(0, 80);
    }
}

TEST(ProbeAddress, TrimsEveryTrailingSlashOfTheTextAsReceived) {
    EXPECT_EQ(probe_address("https://host"), "https://host/api-proxy/health/version");
    EXPECT_EQ(probe_address("https://host/"), "https://host/api-proxy/health/version");
    EXPECT_EQ(probe_address("https://host///"), "https://host/api-proxy/health/version");
    EXPECT_EQ(probe_address("https://host/base/"), "https://host/base/api-proxy/health/version");
    EXPECT_EQ(probe_address("https://host/?a=1"), "https://host/?a=1/api-proxy/health/version");
    EXPECT_EQ(probe_address(" https://host/ "), " https://host/ /api-proxy/health/version");
}

class Probe : public ::testing::Test {
protected:
    // The test's authority goes with https addresses only: a client that
    // trusts the system's store alone (WinHTTP) refuses any certificate file.
    base::Result<std::string> probe(const std::string& url, std::chrono::milliseconds timeout = 5s) {
        std::string ca_file = url.starts_with("https://") ? tls.ca_file() : "";
        return probe_server(url, ProbeOptions{.timeout = timeout, .test_ca_file = ca_file});
    }
    // The server's address without its scheme, for addresses built by hand.
    std::string authority() const { return "127.0.0.1:" + std::to_string(plain.port()); }

    HttpsTestServer plain{HttpsTestServer::Mode::plain};
    HttpsTestServer tls{HttpsTestServer::Mode::tls};
};

TEST_F(Probe, AsksTheHealthPathOfTheAddressAsTyped) {
    plain.route(kPath, {.body = R"({"version":"3.0.1"})"});
    plain.route("/base/api-proxy/health/version", {.body = R"(["3.0.2"])"});
    plain.route("/", {.body = R"({"version":"query"})"});
    struct Case {
        std::string url;
        std::string result;
        std::string target;
    };
    const Case cases[] = {
        {"http://" + authority(), "version 3.0.1", kPath},
        {"http://" + authority() + "/", "version 3.0.1", kPath},
        {"http://" + authority() + "///", "version 3.0.1", kPath},
        {"http://" + authority() + "/base/", "version 3.0.2", "/base/api-proxy/health/version"},
        // The suffix is text: it lands in the query.
        {"http://" + authority() + "/?a=1", "version query", "/?a=1/api-proxy/health/version"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(outcome(probe(cases[i].url)), cases[i].result) << cases[i].url;
        auto requests = plain.requests();
        ASSERT_EQ(requests.size(), i + 1) << cases[i].url;
        EXPECT_EQ(requests.back().target, cases[i].target) << cases[i].url;
        EXPECT_EQ(requests.back().header("Accept"), "*/*");
    }
}

TEST_F(Probe, TextsTheUrlParserAcceptsAreSentAsItSerializesThem) {
    plain.route(kPath, {.body = R"({"version":"5.0.0"})"});
    plain.route("/%20%20/api-proxy/health/version", {.body = R"({"version":"spaces"})"});
    plain.route("/base/api-proxy/health/version", {.body = R"({"version":"base"})"});
    plain.route("/my%20base/api-proxy/health/version", {.body = R"({"version":"space"})"});
    struct Case {
        std::string url;
        std::string result;
        std::string target;
    };
    // The slashes are trimmed from the text as received, before the parser
    // drops the white space around it.
    const Case cases[] = {
        {"  http://" + authority() + "/  ", "version spaces", "/%20%20/api-proxy/health/version"},
        {"  http://" + authority(), "version 5.0.0", kPath},
        {"http://" + authority() + "/ba\tse/", "version base", "/base/api-proxy/health/version"},
        {"http://" + authority() + "\\base/", "version base", "/base/api-proxy/health/version"},
        {"http://" + authority() + "/my base/", "version space", "/my%20base/api-proxy/health/version"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(outcome(probe(cases[i].url)), cases[i].result) << cases[i].url;
        auto requests = plain.requests();
        ASSERT_EQ(requests.size(), i + 1) << cases[i].url;
        EXPECT_EQ(requests.back().target, cases[i].target) << cases[i].url;
    }
}

TEST_F(Probe, CredentialsGoAsBasicAuthenticationNotIntoTheRequestLine) {
    plain.route(kPath, {.body = R"({"version":"4.0.0"})", .basic_auth = "anna:geheim"});
    EXPECT_EQ(outcome(probe("http://anna:geheim@" + authority() + "/")), "version 4.0.0");
    auto requests = plain.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kPath);
    EXPECT_EQ(requests[0].header("Authorization"), "Basic YW5uYTpnZWhlaW0=");
}

TEST_F(Probe, AnAddressThatFailsValidationSendsNothing) {
    EXPECT_EQ(outcome(probe("ftp://" + authority() + "/")), "error Es sind nur Adressen mit http oder https erlaubt.");
    EXPECT_EQ(outcome(probe("localhost:" + std::to_string(plain.port()))),
              "error Es sind nur Adressen mit http oder https erlaubt.");
    EXPECT_EQ(outcome(probe(authority())), "error Diese Adresse ist ungültig.");
    EXPECT_EQ(outcome(probe("http://")), "error Diese Adresse ist ungültig.");
    EXPECT_EQ(outcome(probe("")), "error Diese Adresse ist ungültig.");
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(Probe, JudgesTheFinalStatusAndTheBody) {
    const std::string valid = R"({"version":"2.0.0"})";
    struct Case {
        const char* name;
        Route route;
        std::string result;
    };
    const Case cases[] = {
        {"301 to a 200", {.status = 301, .redirect = "/final"}, "version 2.0.0"},
        {"500 with a readable body", {.status = 500, .body = valid}, "error Der Server antwortete mit Status 500."},
        {"404", {.status = 404, .body = "not here"}, "error Der Server antwortete mit Status 404."},
        {"a redirect to a 503", {.status = 302, .redirect = "/down"}, "error Der Server antwortete mit Status 503."},
        {"204 without a body", {.status = 204}, "error " + kNoServer},
        {"201 with the version", {.status = 201, .body = valid}, "version 2.0.0"},
        {"an html page", {.headers = {{"Content-Type", "text/html"}}, .body = "<html></html>"}, "error " + kNoServer},
        {"chunked", {.chunks = {R"({"vers)", R"(ion":"2.0.0"})"}, .chunked = true}, "version 2.0.0"},
        {"cut off", {.chunks = {R"({"version":)", R"("2.0.0"})"}, .close_early = true}, "error " + kNoServer},
        {"a body just within the bound",
         {.body = R"({"version":"2.0.0","pad":")" + std::string(kMaxProbeBody - 32, 'x') + "\"}"},
         "version 2.0.0"},
        {"a body beyond the bound",
         {.body = R"({"version":"2.0.0","pad":")" + std::string(kMaxProbeBody, 'x') + "\"}"},
         "error " + kNoServer},
        {"a body beyond the bound without a length",
         {.chunks = {R"({"version":"2.0.0","pad":")", std::string(kMaxProbeBody, 'x'), "\"}"}, .chunked = true},
         "error " + kNoServer},
    };
    plain.route("/final", {.body = valid});
    plain.route("/down", {.status = 503, .body = valid});
    for (const auto& c : cases) {
        plain.route(kPath, c.route);
        EXPECT_EQ(outcome(probe("http://" + authority())), c.result) << c.name;
    }
}

TEST_F(Probe, ASilentOrSlowServerEndsAtTheTimeOut) {
    struct Case {
        const char* name;
        Route route;
    };
    const Case cases[] = {
        {"never answers", {.hang = true}},
        {"head at once, the body too slowly",
         {.chunks = {R"({"version")", R"(:"2.0.0"})"}, .chunk_delay_ms = 3000}},
    };
    for (const auto& c : cases) {
        plain.route(kPath, c.route);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(outcome(probe("http://" + authority(), 400ms)), "error " + kNoServer) << c.name;
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, 400ms) << c.name;
        EXPECT_LT(took, 2500ms) << c.name << ": ended by the time-out, not by the server";
    }
    EXPECT_EQ(kProbeTimeout, 8s);
}

TEST_F(Probe, HttpsIsVerifiedAndNoAnswerIsTheSameSentence) {
    tls.route(kPath, {.body = R"({"version":"5.0.0"})"});
    EXPECT_EQ(outcome(probe(tls.url("/"))), "version 5.0.0");
    // Without the test's authority the certificate is not trusted.
    EXPECT_EQ(outcome(probe_server(tls.url("/"), ProbeOptions{.timeout = 5s})), "error " + kNoServer);
    // Plain HTTP spoken to the TLS port, and a port where nothing listens.
    EXPECT_EQ(outcome(probe("http://127.0.0.1:" + std::to_string(tls.port()))), "error " + kNoServer);
    EXPECT_EQ(outcome(probe("http://127.0.0.1:1/")), "error " + kNoServer);
    EXPECT_EQ(outcome(probe("http://name-that-does-not-resolve.invalid/")), "error " + kNoServer);
}

TEST_F(Probe, AClientThatCannotBeSetUpAnswersItsOwnText) {
    EXPECT_EQ(outcome(probe("http://" + authority(), 0ms)), "error builder error");
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace vindora::core
