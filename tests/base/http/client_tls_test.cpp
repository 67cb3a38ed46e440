// Certificate checks of the transport that takes a test authority (libcurl);
// WinHTTP trusts the system's store only.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vindora::base::http
