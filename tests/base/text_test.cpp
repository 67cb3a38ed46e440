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

}  // namespace
}  // namespace vindora::base
