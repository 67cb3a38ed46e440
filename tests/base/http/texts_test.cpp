#include <gtest/gtest.h>

#include "base/http/content_length.hpp"
#include "base/http/error.hpp"
#include "base/http/status.hpp"

namespace vindora::base::http {
namespace {

TEST(ContentLength, CountsOnlyDecimalNumbersThatFitIn64Bits) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> length;
    } cases[] = {
        {"1000", 1000},
        {"0", 0},
        {"+1000", 1000},
        {"0001000", 1000},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"10a", std::nullopt},
        {"abc", std::nullopt},
        {"1 000", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {"1000,1000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << '"' << c.value << '"';
}

TEST(StatusText, GivesTheCodeAndItsStandardReasonPhrase) {
    struct Case {
        int status;
        const char* text;
    } cases[] = {
        {200, "200 OK"},
        {204, "204 No Content"},
        {301, "301 Moved Permanently"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {500, "500 Internal Server Error"},
        {503, "503 Service Unavailable"},
        {599, "599 <unknown status code>"},
        {299, "299 <unknown status code>"},
        {306, "306 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
}

TEST(ErrorText, NamesWhereTheExchangeFailed) {
    EXPECT_EQ((Error{ErrorKind::builder, "", ""}).text(), "builder error");
    EXPECT_EQ((Error{ErrorKind::request, "https://host/x", ""}).text(), "error sending request for url (https://host/x)");
    EXPECT_EQ((Error{ErrorKind::redirect, "https://host/r", ""}).text(),
              "error following redirect for url (https://host/r)");
    EXPECT_EQ((Error{ErrorKind::body, "", ""}).text(), "error decoding response body");
}

TEST(ErrorText, ShowsAddressesWithoutUserNameOrPassword) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        // Hosts the URL parser takes and the transport's own parser refuses.
        {"https://user:secret@a!b/x", "https://a!b/x"},
        {"https://user:secret@a$b/x", "https://a$b/x"},
        {"https://user:secret@a*b/x", "https://a*b/x"},
        {"https://user:secret@a{b/x", "https://a{b/x"},
        {"https://user:secret@[::1]:8443/x?q=1#f", "https://[::1]:8443/x?q=1#f"},
        {"https://user:secret@[2001:DB8::1]/", "https://[2001:db8::1]/"},
        {"https://host/x?a=1", "https://host/x?a=1"},
        {"https://user@host/x", "https://host/x"},
        {"https://:secret@host/x", "https://host/x"},
        {"https://us%40er:se:cr@et@host/", "https://host/"},
        {"http://user:secret@HOST:80", "http://host/"},
        // Addresses the URL parser refuses too.
        {"https://user:secret@a b/x", "https://a b/x"},
        {"https://user:p@ss@host:99999/x?y#z", "https://host:99999/x?y#z"},
        {"https:\\\\user:secret@a b\\x", "https:\\\\a b\\x"},
        {"https://host:99999/@x", "https://host:99999/@x"},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((Error{ErrorKind::request, c.url, ""}).text(), std::string("error sending request for url (") + c.shown + ")")
            << c.url;
        EXPECT_EQ((Error{ErrorKind::redirect, c.url, ""}).text(),
                  std::string("error following redirect for url (") + c.shown + ")")
            << c.url;
    }
}

}  // namespace
}  // namespace vindora::base::http
