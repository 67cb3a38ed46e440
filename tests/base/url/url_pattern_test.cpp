#include "base/url/url_pattern.hpp"

#include <utility>

#include <gtest/gtest.h>

#include "base/url/uts46.hpp"

namespace vindora::base::url {
namespace {

bool match(std::string_view pattern_text, std::string_view url_text) {
    auto pattern = UrlPattern::parse(pattern_text);
    EXPECT_TRUE(pattern.ok()) << pattern_text << ": " << (pattern ? "" : pattern.message());
    auto url = Url::parse(url_text);
    EXPECT_TRUE(url.ok()) << url_text;
    if (!pattern || !url) return false;
    return pattern->matches(*url);
}

TEST(UrlPattern, MatchesOriginsByDefaultOrExplicitPort) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"https://host", "https://host/app/", true},
        {"https://host", "https://host:443/", true},
        {"https://host", "https://HOST/App?x=1#top", true},
        {"https://host", "https://user:pw@host/", true},
        {"https://host", "https://host:8443/", false},
        {"https://host", "http://host/", false},
        {"https://host", "https://other/", false},
        {"https://host", "https://host.evil/", false},
        {"https://host:8443", "https://host:8443/x", true},
        {"https://host:8443", "https://host/x", false},
        {"https://host:443", "https://host/", true},
        {"https://HOST/", "https://host/", true},
        {"http://192\\.168\\.0\\.10:3000", "http://192.168.0.10:3000/", true},
        {"http://192\\.168\\.0\\.10:3000", "http://192.168.0.10/", false},
        {"http://192\\.168\\.0\\.10:3000", "http://0xC0.168.0.10:3000/", true},
        {"http://\\[2001\\:db8\\:\\:5\\]:3000", "http://[2001:db8:0:0::5]:3000/", true},
        {"http://\\[2001\\:db8\\:\\:5\\]:3000", "http://[2001:db8::6]:3000/", false},
        {"https://my\\_host", "https://my_host/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

// A host in Unicode and its Punycode form are one host. A system without
// UTS #46 processing refuses both as invalid domains, in patterns and URLs.
TEST(UrlPattern, MatchesInternationalHostsInEitherForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://B\xC3\x9C" "cher", "https://xn--bcher-kva/"},
        {"https://xn--bcher-kva", "https://b\xC3\xBC" "cher/"},
    };
    for (const auto& [pattern, url] : cases) {
        if (uts46_available()) {
            EXPECT_TRUE(match(pattern, url)) << pattern << " vs " << url;
            continue;
        }
        auto refused_pattern = UrlPattern::parse(pattern);
        ASSERT_FALSE(refused_pattern) << pattern;
        EXPECT_NE(refused_pattern.message().find("invalid domain"), std::string::npos) << refused_pattern.message();
        auto refused_url = Url::parse(url);
        ASSERT_FALSE(refused_url) << url;
        EXPECT_EQ(refused_url.message(), "invalid domain");
    }
}

TEST(UrlPattern, WildcardsCoverWholeSchemes) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"http://*", "http://any.host:8080/path?q#f", true},
        {"http://*", "https://any.host/", false},
        {"https://*", "https://any.host/", true},
        {"mailto:*", "mailto:someone@example.org", true},
        {"mailto:*", "tel:+491234", false},
        {"tel:*", "tel:+491234", true},
        {"https://*:8443", "https://a/", false},
        {"https://*:8443", "https://a:8443/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

TEST(UrlPattern, PathQueryAndFragmentRestrictOnlyWhenGiven) {
    struct Case {
        const char* pattern;
        const char* url;
        bool matches;
    } cases[] = {
        {"https://host/", "https://host/deep/path", true},
        {"https://host/app", "https://host/app", true},
        {"https://host/app", "https://host/app/", false},
        {"https://host/app", "https://host/other", false},
        {"https://host/a/../app", "https://host/app?x", true},
        {"https://host/app?x=1", "https://host/app?x=1#f", true},
        {"https://host/app?x=1", "https://host/app?x=2", false},
        {"https://host/?", "https://host/any?thing", true},
        {"https://host/#top", "https://host/x#top", true},
        {"https://host/#top", "https://host/x#bottom", false},
        {"https://host/a\\*b", "https://host/a*b", true},
        {"https://host/a\\*b", "https://host/axb", false},
        {"http://*/app", "http://any:8080/app", true},
        {"http://*/app", "http://any/other", false},
    };
    for (const auto& c : cases) EXPECT_EQ(match(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

TEST(UrlPattern, RefusesTextsThatAreNoPattern) {
    for (const char* text : {"", "host", "://host", "1http://host", "https:host", "https://", "https://ho*st",
                             "https://*host", "https://host:99999", "https://host:8o", "https://[::1]",
                             "https://user@host", "https://a b", "https://host\\", "https://xn--a", "ht_tp://host",
                             "https://1.2.3.256", "https://host/*", "https://host/app?x=*", "http://*/a*"}) {
        auto pattern = UrlPattern::parse(text);
        EXPECT_FALSE(pattern.ok()) << text;
        if (!pattern) {
            EXPECT_EQ(pattern.message().rfind("invalid URL pattern: ", 0), 0u) << pattern.message();
        }
    }
    auto ok = UrlPattern::parse("https://host");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->text(), "https://host");
}

}  // namespace
}  // namespace vindora::base::url
