// The client against the local test server: the same table for every
// transport, over HTTPS where the build's transport takes the test authority
// (libcurl) and over plain HTTP on every system.
#include "base/http/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/https_test_server.hpp"
#include "support/silent_listener.hpp"

namespace vindora::base::http {
namespace {

using namespace std::chrono_literals;
using test_support::HttpsTestServer;
using test_support::Route;
using test_support::SilentListener;
using Mode = HttpsTestServer::Mode;

class HttpClient : public ::testing::TestWithParam<Mode> {
protected:
    Request request(const std::string& path, std::chrono::milliseconds timeout = 5s) const {
        Request r;
        r.url = server.url(path);
        r.timeout = timeout;
        if (GetParam() == Mode::tls) r.test_ca_file = server.ca_file();
        return r;
    }
    // The scheme and "://" of the server's addresses.
    std::string scheme() const { return GetParam() == Mode::tls ? "https://" : "http://"; }

    HttpsTestServer server{GetParam()};
};

std::vector<Mode> servers() {
    if (VINDORA_HTTP_TEST_TLS) return {Mode::tls, Mode::plain};
    return {Mode::plain};
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpClient, ::testing::ValuesIn(servers()),
                         [](const ::testing::TestParamInfo<Mode>& server) {
                             return server.param == Mode::tls ? "https" : "http";
                         });

TEST_P(HttpClient, ReadsStatusHeadersAndBodyOfTheAnswer) {
    Route r;
    r.status = 200;
    r.headers = {{"Content-Type", "application/json"}, {"X-Extra", "  padded  "}};
    r.body = R"({"version":"2.0.0"})";
    server.route("/health", r);

    auto res = get(request("/health"));
    ASSERT_TRUE(res) << res.error().text() << " / " << res.error().detail;
    EXPECT_EQ(res->head.status, 200);
    EXPECT_TRUE(res->body_read);
    EXPECT_EQ(res->body, r.body);
    EXPECT_EQ(res->head.content_length, r.body.size());
    EXPECT_EQ(res->head.header("content-type"), "application/json");
    EXPECT_EQ(res->head.header("X-EXTRA"), "padded");
    EXPECT_EQ(res->head.header("X-Missing"), std::nullopt);
}

TEST_P(HttpClient, SendsDefaultAcceptAndNoUserAgentUnlessGiven) {
    server.route("/h", Route{});
    ASSERT_TRUE(get(request("/h")));

    auto custom = request("/h?x=1");
    custom.headers = {{"Accept", "application/json"}, {"X-Empty", ""}};
    custom.user_agent = "vindora-test/1.0";
    ASSERT_TRUE(get(custom));

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/h");
    EXPECT_EQ(seen[0].header("Accept"), "*/*");
    EXPECT_EQ(seen[0].header("User-Agent"), std::nullopt);
    EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(seen[1].target, "/h?x=1");
    EXPECT_EQ(seen[1].header("Accept"), "application/json");
    EXPECT_EQ(seen[1].header("User-Agent"), "vindora-test/1.0");
    EXPECT_EQ(seen[1].header("X-Empty"), "");
}

TEST_P(HttpClient, AnswersEveryStatusAsTheFinalAnswer) {
    for (int status : {201, 204, 301, 404, 500, 503}) {
        Route r;
        r.status = status;
        r.body = status == 204 ? "" : "body of " + std::to_string(status);
        server.route("/s" + std::to_string(status), r);
        auto res = get(request("/s" + std::to_string(status)));
        ASSERT_TRUE(res) << status << ": " << res.error().detail;
        EXPECT_EQ(res->head.status, status);
        EXPECT_EQ(res->body, r.body);
    }
}

TEST_P(HttpClient, LeavesTheBodyUnreadWhenTheCallerSaysSo) {
    // A body that would take far longer than the time-out: reading it would fail.
    Route r;
    r.status = 404;
    r.content_length = "5000";
    r.chunks = {"x", "y"};
    r.chunk_delay_ms = 10000;
    server.route("/slow404", r);

    int calls = 0;
    auto started = std::chrono::steady_clock::now();
    auto res = get(request("/slow404", 3s), [&](const Head& head) {
        ++calls;
        EXPECT_EQ(head.status, 404);
        EXPECT_EQ(head.content_length, 5000u);
        return false;
    });
    ASSERT_TRUE(res) << res.error().detail;
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(res->body_read);
    EXPECT_EQ(res->body, "");
    EXPECT_EQ(res->head.status, 404);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

TEST_P(HttpClient, FollowsRedirectsUpToTen) {
    // /r0 -> /r1 -> ... -> /r10 answers: ten redirects, with absolute and relative
    // locations; the bodies of the redirects are not part of the answer.
    for (int i = 0; i < 10; ++i) {
        Route r;
        r.status = i % 2 == 0 ? 301 : 307;
        r.redirect = i % 3 == 0 ? server.url("/r" + std::to_string(i + 1)) : "/r" + std::to_string(i + 1);
        r.body = "redirect body";
        server.route("/r" + std::to_string(i), r);
    }
    Route last;
    last.body = "arrived";
    server.route("/r10", last);

    auto res = get(request("/r0"));
    ASSERT_TRUE(res) << res.error().text();
    EXPECT_EQ(res->head.status, 200);
    EXPECT_EQ(res->body, "arrived");
    EXPECT_EQ(server.requests().size(), 11u);
}

TEST_P(HttpClient, FailsPastTheTenthRedirect) {
    for (int i = 0; i <= 10; ++i) {
        Route r;
        r.redirect = "/loop" + std::to_string(i + 1);
        server.route("/loop" + std::to_string(i), r);
    }
    server.route("/loop11", Route{});

    auto res = get(request("/loop0"));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::redirect);
    EXPECT_EQ(res.error().text(), "error following redirect for url (" + server.url("/loop10") + ")");
    EXPECT_EQ(server.requests().size(), 11u);
}

TEST_P(HttpClient, SendsTheAddressAsTheUrlParserSerializesIt) {
    server.route("/a/", Route{});
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string text;
        const char* target;  // the request line the server received
    } cases[] = {
        {"  " + server.url("/a/") + "  ", "/a/"},
        {"\t" + server.url("/a/") + "\n", "/a/"},
        {server.url("/a\tb/c\nd"), "/ab/cd"},
        {scheme() + host + "\\a\\b", "/a/b"},
        {server.url("/a b/?q=x y"), "/a%20b/?q=x%20y"},
        {server.url("/a/./b/../c"), "/a/c"},
        {server.url("/%2e%2E/a/"), "/a/"},
        {server.url("/a/#fragment"), "/a/"},
        {server.url("/ä?ü"), "/%C3%A4?%C3%BC"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto req = request("");
        req.url = cases[i].text;
        auto res = get(req);
        ASSERT_TRUE(res) << cases[i].text << ": " << res.error().detail;
        auto seen = server.requests();
        ASSERT_EQ(seen.size(), i + 1) << cases[i].text;
        EXPECT_EQ(seen.back().target, cases[i].target) << cases[i].text;
    }
}

TEST_P(HttpClient, SendsCredentialsOfTheAddressAsBasicAuthentication) {
    Route r;
    r.basic_auth = "user:p@ss wörd";
    r.body = "welcome";
    server.route("/auth", r);

    struct Case {
        const char* credentials;
        int status;
    } cases[] = {
        {"us%65r:p%40ss%20w%C3%B6rd@", 200},  // percent-decoded before sending
        {"user:wrong@", 401},
        {"", 401},
    };
    for (const auto& c : cases) {
        auto req = request("/auth");
        req.url = scheme() + c.credentials + "127.0.0.1:" + std::to_string(server.port()) + "/auth";
        auto res = get(req);
        ASSERT_TRUE(res) << c.credentials << ": " << res.error().detail;
        EXPECT_EQ(res->head.status, c.status) << c.credentials;
    }
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& s : seen) EXPECT_EQ(s.target, "/auth");  // never in the request line
    EXPECT_EQ(seen[2].header("Authorization"), std::nullopt);
}

TEST_P(HttpClient, ErrorTextsLeaveOutTheCredentials) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://user:secret@127.0.0.1:1/x?a=1", "https://127.0.0.1:1/x?a=1"},
        // The transport refuses these hosts before it connects.
        {"https://user:secret@a!b/x", "https://a!b/x"},
        {"https://user:secret@a{b/x", "https://a{b/x"},
    };
    for (const auto& c : cases) {
        Request req;
        req.url = c.url;
        req.timeout = 2s;
        auto res = get(req);
        ASSERT_FALSE(res) << c.url;
        EXPECT_EQ(res.error().kind, ErrorKind::request) << c.url;
        EXPECT_EQ(res.error().url, c.shown);
        EXPECT_EQ(res.error().text(), std::string("error sending request for url (") + c.shown + ")");
    }
}

TEST_P(HttpClient, TimeOutCoversEveryPhaseOfTheExchange) {
    SilentListener silent;  // TCP connects, nothing (no TLS either) answers
    Route hang;
    hang.hang = true;  // request read, never answered
    server.route("/hang", hang);
    Route slow;  // head at once, body far too slow
    slow.content_length = "1000";
    slow.chunks = {"a", "b", "c", "d", "e", "f", "g"};
    slow.chunk_delay_ms = 200;
    server.route("/slow", slow);
    Route late_redirect;  // each redirect in time, the whole chain not
    late_redirect.delay_ms = 300;
    late_redirect.redirect = "/late";
    server.route("/late", late_redirect);

    struct Case {
        std::string url;
        ErrorKind kind;
    } cases[] = {
        {scheme() + "127.0.0.1:" + std::to_string(silent.port()) + "/", ErrorKind::request},
        {server.url("/hang"), ErrorKind::request},
        {server.url("/slow"), ErrorKind::body},
        {server.url("/late"), ErrorKind::request},
    };
    for (const auto& c : cases) {
        Request req = request("");
        req.url = c.url;
        req.timeout = 700ms;
        auto started = std::chrono::steady_clock::now();
        auto res = get(req);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(res) << c.url;
        EXPECT_EQ(res.error().kind, c.kind) << c.url << ": " << res.error().detail;
        EXPECT_GE(took, 600ms) << c.url;
        EXPECT_LT(took, 3s) << c.url;
    }
}

TEST_P(HttpClient, BrokenBodiesFail) {
    Route cut;  // promises more than it sends, then drops the connection
    cut.content_length = "1000";
    cut.chunks = {"only this"};
    cut.close_early = true;
    server.route("/cut", cut);
    Route big;
    big.body = std::string(11, 'x');
    server.route("/big", big);
    Route fits;
    fits.body = std::string(10, 'x');
    server.route("/fits", fits);

    auto res = get(request("/cut"));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::body);
    EXPECT_EQ(res.error().text(), "error decoding response body");

    auto bounded = request("/big");
    bounded.max_body = 10;
    res = get(bounded);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::body);

    bounded.url = server.url("/fits");
    res = get(bounded);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.size(), 10u);
}

TEST_P(HttpClient, StreamsTheBodyPieceByPiece) {
    Route r;
    r.chunks = {std::string(300, 'a'), std::string(300, 'b'), std::string(400, 'c')};
    r.chunk_delay_ms = 20;
    server.route("/package", r);
    Route chunked = r;
    chunked.chunked = true;
    server.route("/chunked", chunked);
    Route unknown = r;
    unknown.content_length = "12ab";
    server.route("/odd-length", unknown);

    struct Case {
        const char* path;
        std::optional<std::uint64_t> length;
    } cases[] = {{"/package", 1000}, {"/chunked", std::nullopt}};
    for (const auto& c : cases) {
        std::string received;
        int pieces = 0;
        auto head = get_streamed(request(c.path), {}, [&](std::string_view piece) {
            received.append(piece);
            ++pieces;
            return true;
        });
        ASSERT_TRUE(head) << c.path << ": " << head.error().detail;
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->content_length, c.length) << c.path;
        EXPECT_EQ(received, r.chunks[0] + r.chunks[1] + r.chunks[2]) << c.path;
        EXPECT_GE(pieces, 3) << c.path;
    }

    // The sink can stop the download; that fails like a broken body.
    std::size_t got = 0;
    auto stopped = get_streamed(request("/package"), {}, [&](std::string_view piece) {
        got += piece.size();
        return got < 300;
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ErrorKind::body);
}

TEST_P(HttpClient, RefusesRequestsItCannotMake) {
    struct Case {
        std::string url;
        std::vector<Header> headers;
        std::chrono::milliseconds timeout;
        ErrorKind kind;
    } cases[] = {
        {"ftp://127.0.0.1/file", {}, 2s, ErrorKind::request},
        {"not an address", {}, 2s, ErrorKind::request},
        {"https://127.0.0.1:1/", {}, 2s, ErrorKind::request},  // nothing listens
        {server.url("/x"), {{"X-Bad", "a\r\nInjected: yes"}}, 2s, ErrorKind::builder},
        {server.url("/x"), {{"Bad Name", "v"}}, 2s, ErrorKind::builder},
        {server.url("/x"), {}, 0ms, ErrorKind::builder},
    };
    for (const auto& c : cases) {
        Request req = request("");
        req.url = c.url;
        req.headers = c.headers;
        req.timeout = c.timeout;
        auto res = get(req);
        ASSERT_FALSE(res) << c.url;
        EXPECT_EQ(res.error().kind, c.kind) << c.url;
    }
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_P(HttpClient, CallsRunAtTheSameTimeOnSeveralThreads) {
    Route r;
    r.body = "same";
    r.delay_ms = 100;
    server.route("/p", r);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            auto res = get(request("/p"));
            if (res && res->body == "same") ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 6);
}

}  // namespace
}  // namespace vindora::base::http
