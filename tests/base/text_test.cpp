#include "base/text.hpp"

#include <gtest/gtest.h>

namespace vindora::base {
namespace {

TEST(Format, ReplacesPlaceholdersInOrder) {
    EXPECT_EQ(format("Vindora-App {} · Stand {}", "1.8.0", std::string("af78157")),
              "Vindora-App 1.8.0 · Stand af78157");
    EXPECT_EQ(format("Status {}.", 404), "Status 404.");
    EXPECT_EQ(format("no placeholder", 1), "no placeholder");
    EXPECT_EQ(format("{} and {}", 'a'), "a and {}");
}

TEST(TrimUnicodeWhitespace, RemovesWhiteSpaceAtBothEndsOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"af78157", "af78157"},
        {"  af78157\n", "af78157"},
        {"\t\r\n ", ""},
        {"", ""},
        {"\u00a0\u2003a b\u3000", "a b"},
        {"\u200bx", "\u200bx"},  // zero-width space is not white space
        {"a\xff ", "a\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnceFromTheLeft) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* out;
    } cases[] = {
        {"{{a}}/{{a}}", "{{a}}", "x", "x/x"},
        {"aaa", "a", "aa", "aaaaaa"},  // what was put in is not searched again
        {"aaaa", "aa", "b", "bb"},
        {"abc", "", "x", "abc"},
        {"abc", "d", "x", "abc"},
        {"key=K;", "K", "", "key=;"},
        {"", "a", "b", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_all(text, c.from, c.to);
        EXPECT_EQ(text, c.out) << c.text << " " << c.from;
    }
}

TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Content-Length", "content-length", true},
        {"%2E", "%2e", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"[", "{", false},  // 0x5B and 0x7B differ by the case bit, but are not letters
        {"@", "`", false},
        {"Ã", "Ã¤", false},  // Ä and ä: not ASCII
    };
    for (const auto& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace vindora::base
