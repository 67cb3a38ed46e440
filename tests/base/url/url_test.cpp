#include "base/url/url.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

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

TEST(Url, ReplacesIllFormedUtf8WithTheReplacementCharacter) {
    struct Case {
        const char* in;
        const char* href;
    } cases[] = {
        {"http://h/\xFF", "http://h/%EF%BF%BD"},
        {"http://h/a\xC3", "http://h/a%EF%BF%BD"},
        {"http://h/\xE2\x98?\xED\xA0\x80#\xC0\xAF", "http://h/%EF%BF%BD?%EF%BF%BD%EF%BF%BD%EF%BF%BD#%EF%BF%BD%EF%BF%BD"},
        {"http://h/\xF0\x9F\x92\xA9\xF0\x9F\x92", "http://h/%F0%9F%92%A9%EF%BF%BD"},
        {"sc:\x80", "sc:%EF%BF%BD"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ok(c.in).href(), c.href) << c.in;
    EXPECT_FALSE(Url::parse("http://\xFF/").ok());
    EXPECT_FALSE(Url::parse("http://%FF/").ok());
}

// Whatever the parser accepts, its serialization parses to the same URL, and
// appending pairs keeps the components apart. Mixed pieces of hard syntax
// find the places where the serializer and the parser disagree.
TEST(Url, SerializationParsesToItself) {
    const char* pieces[] = {"http:", "https:", "file:", "sc:", "/", "//", "\\", ":", "@", "?", "#", ".", "..",
                            "%2e", "[", "]", "::", "1", "0x", ".", "a", "B", "C:", "C|", " ", "%", "%41",
                            "\xC3\xBC", "\xFF", "xn--", "localhost", "[::1]", "1.2.3.4", "%00", "\x01", "^", "|"};
    const Url http_base = parse_ok("http://user:pw@example.org:81/a/b/c?q#f");
    const Url file_base = parse_ok("file:///C:/x/y");
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string input;
        const auto count = 1 + next() % 10;
        for (std::uint32_t k = 0; k < count; ++k) input += pieces[next() % std::size(pieces)];
        const auto choice = next() % 3;
        const Url* base = choice == 0 ? nullptr : choice == 1 ? &http_base : &file_base;
        auto url = Url::parse(input, base);
        if (!url) continue;
        ++parsed;
        auto again = Url::parse(url->href());
        ASSERT_TRUE(again.ok()) << input << " -> " << url->href();
        EXPECT_EQ(again->href(), url->href()) << input;
        EXPECT_EQ(again->host(), url->host()) << input;
        EXPECT_EQ(again->pathname(), url->pathname()) << input;
        EXPECT_EQ(again->query(), url->query()) << input;
        EXPECT_EQ(again->fragment(), url->fragment()) << input;
        const Url with = url->with_query_pairs({{"a b", "c&d"}});
        auto with_again = Url::parse(with.href());
        ASSERT_TRUE(with_again.ok()) << with.href();
        EXPECT_EQ(with_again->query(), with.query()) << with.href();
        EXPECT_EQ(with_again->fragment(), url->fragment()) << with.href();
    }
    EXPECT_GT(parsed, 5000);
}

}  // namespace
}  // namespace vindora::base::url
