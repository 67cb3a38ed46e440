// The opener with GIO's default handlers, one of them the test's own.
#include "platform/opener.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/webkitgtk/test_support.hpp"
#include "support/recording_browser.hpp"

namespace vindora::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const test::ScratchHome scratch;
const test::RecordingBrowser browser;

class GioOpener : public ::testing::Test {
protected:
    void SetUp() override { browser.clear(); }
};

TEST_F(GioOpener, HandsTheAddressUnchangedToTheDefaultHandler) {
    const std::string urls[] = {
        "https://vindora.example/hilfe?thema=Zugang&x=1#abschnitt",
        "http://192.0.2.10:8080/a%20b",
        // Shell syntax in an address stays text: no shell ever sees it.
        "https://vindora.example/$(touch%20pwned)?a=`id`;b='c'&d=\"e\"|f",
        "mailto:team@vindora.example",
    };
    auto opener = make_opener();
    for (const auto& url : urls) {
        auto opened = opener->open(url);
        EXPECT_TRUE(opened.ok()) << url << ": " << opened.message();
    }
    ASSERT_TRUE(browser.wait_for(4));
    // Each handler runs on its own; the order of their arrival is theirs.
    EXPECT_THAT(browser.urls(), ::testing::UnorderedElementsAreArray(urls));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(scratch.root / "data" / "pwned"));
}

TEST_F(GioOpener, AnAddressWithoutHandlerFailsWithGiosText) {
    auto opener = make_opener();
    auto opened = opener->open("vindora-unhandled://x");
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.message().empty());
    EXPECT_FALSE(opener->open("not an address").ok());
    EXPECT_TRUE(browser.urls().empty());
}

}  // namespace
}  // namespace vindora::platform
