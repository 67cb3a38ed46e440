// Certificate checks of the transport that takes a test authority (libcurl);
// WinHTTP trusts the system's store only.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/http/client.hpp"
#include "support/https_test_server.hpp"

namespace vindora::base::http {
namespace {

using namespace std::chrono_literals;
using test_support::HttpsTestServer;
using test_support::Route;

class HttpClientTls : public ::testing::Test {
protected:
    Request request(const std::string& path) const {
        Request r;
        r.url = server.url(path);
        r.timeout = 5s;
        r.test_ca_file = server.ca_file();
        return r;
    }

    HttpsTestServer server{HttpsTestServer::Mode::tls};
};

TEST_F(HttpClientTls, VerifiesCertificateAndHostName) {
    server.route("/x", Route{});
    auto untrusted = request("/x");
    untrusted.test_ca_file.clear();  // the system's store does not know the test authority
    auto res = get(untrusted);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::request);
    EXPECT_EQ(res.error().text(), "error sending request for url (" + server.url("/x") + ")");
    EXPECT_NE(res.error().detail.find("certificate"), std::string::npos) << res.error().detail;

    auto other_name = request("/x");  // the certificate is for 127.0.0.1 only
    other_name.url = "https://localhost:" + std::to_string(server.port()) + "/x";
    res = get(other_name);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, ErrorKind::request);
    EXPECT_NE(res.error().detail.find("certificate"), std::string::npos) << res.error().detail;
    EXPECT_EQ(server.requests().size(), 0u);
}

// The update flow asks https servers only; a redirect must not take its
// answer onto plain http.
TEST_F(HttpClientTls, ARedirectThatLeavesHttpsIsRefusedWhenAsked) {
    HttpsTestServer plain{HttpsTestServer::Mode::plain};
    plain.route("/doc", Route{.body = "over plain http"});
    server.route("/doc", Route{.body = "over https"});
    server.route("/to-http", Route{.redirect = plain.url("/doc")});
    server.route("/to-http-twice", Route{.redirect = "/to-http"});
    server.route("/to-https", Route{.status = 301, .redirect = server.url("/doc")});

    struct Case {
        const char* path;
        bool keep_https;
        std::optional<std::string> body;  // none: refused
    } cases[] = {
        {"/to-http", true, std::nullopt},
        {"/to-http-twice", true, std::nullopt},
        {"/to-https", true, "over https"},
        {"/to-http", false, "over plain http"},
    };
    for (const auto& c : cases) {
        auto req = request(c.path);
        req.redirects_keep_https = c.keep_https;
        std::size_t plain_before = plain.requests().size();
        for (bool streamed : {false, true}) {
            std::string body;
            std::optional<Error> error;
            if (streamed) {
                auto head = get_streamed(req, {}, [&](std::string_view piece) {
                    body.append(piece);
                    return true;
                });
                if (!head) error = head.error();
            } else {
                auto res = get(req);
                if (res) body = res->body;
                else error = res.error();
            }
            if (!c.body) {
                ASSERT_TRUE(error) << c.path;
                EXPECT_EQ(error->kind, ErrorKind::request) << c.path;
                EXPECT_EQ(error->text().rfind("error sending request for url (https://", 0), 0u) << error->text();
                EXPECT_EQ(plain.requests().size(), plain_before) << c.path << ": nothing asked over http";
            } else {
                ASSERT_FALSE(error) << c.path << ": " << error->detail;
                EXPECT_EQ(body, *c.body) << c.path;
            }
        }
    }
}

}  // namespace
}  // namespace vindora::base::http
