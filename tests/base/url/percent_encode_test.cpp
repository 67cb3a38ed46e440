#include "base/url/percent_encode.hpp"

#include <gtest/gtest.h>

namespace vindora::base::url {
namespace {

TEST(PercentEncode, EachSetEncodesExactlyItsCodePoints) {
    // Every printable ASCII character that is no letter or digit, then a C0
    // control, DEL and a two-byte character.
    const std::string text = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~azAZ09\x1F\x7F\xC3\xA9";
    const std::string tail = "azAZ09%1F%7F%C3%A9";
    struct Case {
        EncodeSet set;
        std::string out;
    } cases[] = {
        {EncodeSet::c0_control, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~" + tail},
        {EncodeSet::fragment, "%20!%22#$%&'()*+,-./:;%3C=%3E?@[\\]^_%60{|}~" + tail},
        {EncodeSet::query, "%20!%22%23$%&'()*+,-./:;%3C=%3E?@[\\]^_`{|}~" + tail},
        {EncodeSet::special_query, "%20!%22%23$%&%27()*+,-./:;%3C=%3E?@[\\]^_`{|}~" + tail},
        {EncodeSet::path, "%20!%22%23$%&'()*+,-./:;%3C=%3E%3F@[\\]%5E_%60%7B|%7D~" + tail},
        {EncodeSet::userinfo, "%20!%22%23$%&'()*+,-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~" + tail},
        {EncodeSet::component,
         "%20!%22%23%24%25%26'()*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D~" + tail},
        {EncodeSet::form_urlencoded,
         "%20%21%22%23%24%25%26%27%28%29*%2B%2C-.%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E_%60%7B%7C%7D%7E" + tail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_encode(text, c.set), c.out) << static_cast<int>(c.set);
    }
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
    EXPECT_EQ(percent_decode("%41%4a%c3%a9"), "AJ\xC3\xA9");
    EXPECT_EQ(percent_decode("%zz%4%"), "%zz%4%");
    EXPECT_EQ(percent_decode("a%2"), "a%2");
    EXPECT_EQ(percent_decode("%%41"), "%A");
    EXPECT_EQ(percent_decode(""), "");
}

}  // namespace
}  // namespace vindora::base::url
