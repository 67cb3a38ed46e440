#include "base/base64/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vindora::base::base64 {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, DecodesAndEncodesTheStandardVectors) {
    struct Case { std::string_view plain, encoded; };
    const Case cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"}, {"\xfb\xef", "++8="},
    };
    for (const auto& c : cases) {
        auto decoded = decode(c.encoded);
        ASSERT_TRUE(decoded.ok()) << c.encoded << ": " << decoded.message();
        EXPECT_EQ(as_text(*decoded), c.plain);
        EXPECT_EQ(encode(c.plain), c.encoded);
    }
}

TEST(Base64, RoundTripsEveryLengthOfRandomBytes) {
    std::mt19937 rng(7);
    for (std::size_t n = 0; n < 200; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        auto decoded = decode(encode(bytes));
        ASSERT_TRUE(decoded.ok()) << n;
        EXPECT_EQ(*decoded, bytes) << n;
    }
}

TEST(Base64, RefusesNonCanonicalTextWithTheDecoderTexts) {
    struct Case { std::string_view text, error; };
    const Case cases[] = {
        {"Zm9v!", "Invalid symbol 33, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm9v\r\n", "Invalid symbol 13, offset 4."},
        {"Zm-9", "Invalid symbol 45, offset 2."},       // the URL-safe alphabet is not accepted
        {"Zg=a", "Invalid symbol 97, offset 3."},       // symbols after padding
        {"Zg==Zg==", "Invalid symbol 90, offset 4."},   // padding in the middle
        {"Zm9v=", "Invalid symbol 61, offset 4."},      // padding after a complete group
        {"\xc3\xa4", "Invalid symbol 195, offset 0."},
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zm9vY===", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},                      // padding is required
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."}, // unused bits set
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"//8/", ""},  // a valid text among the refused ones
    };
    for (const auto& c : cases) {
        auto decoded = decode(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(decoded.ok()) << c.text;
            continue;
        }
        ASSERT_FALSE(decoded.ok()) << c.text;
        EXPECT_EQ(decoded.message(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace vindora::base::base64
