#include "base/url/url.hpp"

#include <gtest/gtest.h>

namespace vindora::base::url {
namespace {

Url parse_ok(std::string_view text) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url.ok()) << text << ": " << (url ? "" : url.message());
    if (!url) std::abort();
    return std::move(url).value();
}

TEST(FormUrlencode, KeepsOnlyTheUnreservedSetAndEncodesTheRest) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://host/app", "https%3A%2F%2Fhost%2Fapp"},
        {"{{target}}", "%7B%7Btarget%7D%7D"},
        {"1.8.0", "1.8.0"},
        {"a b", "a+b"},
        {"AZaz09*-._", "AZaz09*-._"},
        {"!'()~", "%21%27%28%29%7E"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"%", "%25"},
        {"\xC3\xA4", "%C3%A4"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(form_urlencode(c.in), c.out) << c.in;
}

TEST(FormUrlencode, SerializesPairsInOrder) {
    EXPECT_EQ(form_urlencoded_serialize({{"a", "b"}, {"c d", "e&f"}}), "a=b&c+d=e%26f");
    EXPECT_EQ(form_urlencoded_serialize({{"", ""}}), "=");
    EXPECT_EQ(form_urlencoded_serialize({}), "");
}

const QueryPairs kClientParams = {{"desktop", "1"}, {"dv", "1.8.0"}, {"dc", "af78157"}, {"dos", "windows"}};

TEST(WithQueryPairs, AppendsToTheQueryAndKeepsTheFragmentLast) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://host/app?x=1#top", "https://host/app?x=1&desktop=1&dv=1.8.0&dc=af78157&dos=windows#top"},
        {"https://host/?", "https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
        {"https://host", "https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
        {"https://host/#", "https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows#"},
        {"https://host/?#f", "https://host/?desktop=1&dv=1.8.0&dc=af78157&dos=windows#f"},
        {"https://host/?a=%20b+c", "https://host/?a=%20b+c&desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
        {"mailto:x", "mailto:x?desktop=1&dv=1.8.0&dc=af78157&dos=windows"},
    };
    for (const auto& c : cases) {
        const Url original = parse_ok(c.in);
        const std::string before = original.href();
        const Url with = original.with_query_pairs(kClientParams);
        EXPECT_EQ(with.href(), c.out) << c.in;
        EXPECT_EQ(original.href(), before) << "the given URL must not change";
        // The result is exactly what the parser makes of its serialization.
        const Url reparsed = parse_ok(with.href());
        EXPECT_EQ(with.href(), reparsed.href());
        EXPECT_EQ(with.query(), reparsed.query()) << c.in;
        EXPECT_EQ(with.fragment(), reparsed.fragment()) << c.in;
        EXPECT_EQ(with.pathname(), reparsed.pathname()) << c.in;
        EXPECT_EQ(with.search(), reparsed.search()) << c.in;
    }
}

TEST(WithQueryPairs, EncodesNamesAndValues) {
    const Url url = parse_ok("https://host/app").with_query_pairs({{"next", "https://host/app"}, {"t", "{{target}}"}});
    EXPECT_EQ(url.href(), "https://host/app?next=https%3A%2F%2Fhost%2Fapp&t=%7B%7Btarget%7D%7D");
    EXPECT_EQ(parse_ok("https://host/").with_query_pairs({}).href(), "https://host/");
}

TEST(Url, ExposesComponentsOfTheStandardsRecord) {
    const Url url = parse_ok("HTTPS://us%65r:p@ss@HOST:8443/a/./b/../c?q=1#frag");
    EXPECT_EQ(url.href(), "https://us%65r:p%40ss@host:8443/a/c?q=1#frag");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.protocol(), "https:");
    EXPECT_EQ(url.username(), "us%65r");
    EXPECT_EQ(url.password(), "p%40ss");
    EXPECT_TRUE(url.has_host());
    EXPECT_EQ(url.hostname(), "host");
    EXPECT_EQ(url.host(), "host:8443");
    EXPECT_EQ(url.port(), std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url.port_text(), "8443");
    EXPECT_EQ(url.pathname(), "/a/c");
    EXPECT_EQ(url.query(), std::optional<std::string_view>("q=1"));
    EXPECT_EQ(url.fragment(), std::optional<std::string_view>("frag"));
    EXPECT_EQ(url.search(), "?q=1");
    EXPECT_EQ(url.hash(), "#frag");
    EXPECT_EQ(url.origin(), "https://host:8443");
    EXPECT_EQ(url.href_without_fragment(), "https://us%65r:p%40ss@host:8443/a/c?q=1");
    EXPECT_TRUE(url.is_special());
    EXPECT_FALSE(url.has_opaque_path());
}

TEST(Url, TellsNullFromEmptyQueryAndFragment) {
    const Url none = parse_ok("https://host/");
    EXPECT_FALSE(none.query().has_value());
    EXPECT_FALSE(none.fragment().has_value());
    const Url empty = parse_ok("https://host/?#");
    EXPECT_EQ(empty.query(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty.fragment(), std::optional<std::string_view>(""));
    EXPECT_EQ(empty.search(), "");
    EXPECT_EQ(empty.hash(), "");
    EXPECT_EQ(empty.href_without_fragment(), "https://host/?");
}

TEST(Url, ParsesAgainstABaseAndComparesByHref) {
    const Url base = parse_ok("https://host/app/page?x#y");
    auto rel = Url::parse("../other?z", &base);
    ASSERT_TRUE(rel.ok());
    EXPECT_EQ(rel->href(), "https://host/other?z");
    EXPECT_EQ(*rel, parse_ok("https://HOST/other?z"));
    EXPECT_FALSE(*rel == base);
    auto bad = Url::parse("nothing");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "missing scheme");
}

TEST(Url, FailureReasonsNameTheProblem) {
    struct Case {
        const char* in;
        const char* reason;
    } cases[] = {
        {"https://host:99999/", "port out of range"},
        {"https://host:8o/", "invalid port"},
        {"https://[1::2::3]/", "invalid IPv6 address"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://", "missing host"},
        {"host", "missing scheme"},
        {"https://a b/", "forbidden host code point"},
        {"https://xn--a.com/", "invalid domain"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.in);
        ASSERT_FALSE(url.ok()) << c.in;
        EXPECT_EQ(url.message(), c.reason) << c.in;
    }
}

}  // namespace
}  // namespace vindora::base::url
