// The window-state file as text: the strict reader and the written form.
#include "facilities/window_state/window_state_file.hpp"

#include <gtest/gtest.h>

namespace vindora::facilities::window_state {
namespace {

const char* const kWritten = R"({
  "main": {
    "width": 1600,
    "height": 1000,
    "x": 160,
    "y": 40,
    "prev_x": 120,
    "prev_y": 30,
    "maximized": false,
    "visible": false,
    "decorated": true,
    "fullscreen": false
  }
})";

const WindowStateRecord kMain{1600, 1000, 160, 40, 120, 30, false, false, true, false};

TEST(WindowStateFile, IsWrittenWithTheFieldsInTheirOrderTwoSpacesPerLevelAndNoFinalLineBreak) {
    EXPECT_EQ(serialize_window_state({{"main", kMain}}), kWritten);
    EXPECT_EQ(serialize_window_state({}), "{}");
    auto two = serialize_window_state({{"main", kMain}, {"other", WindowStateRecord{}}});
    EXPECT_EQ(parse_window_state_file(two), (WindowStateCache{{"main", kMain}, {"other", WindowStateRecord{}}}));
}

TEST(WindowStateFile, IsReadOnlyWhenEveryRecordHasEachFieldOnceWithAFittingValue) {
    const std::string fields = R"("width": 1600, "height": 1000, "x": 160, "y": 40, "prev_x": 120, "prev_y": 30,
                                  "maximized": false, "visible": false, "decorated": true)";
    auto record = [&](const std::string& more) { return "{\"main\": {" + fields + more + "}}"; };
    struct Case {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"as written", kWritten, true},
        {"fields in another order, other members ignored",
         R"({"main": {"fullscreen": false, "note": [1, {"width": "x"}], "decorated": true, "visible": false,
             "maximized": false, "prev_y": 30, "prev_x": 120, "y": 40, "x": 160, "height": 1000, "width": 1600}})",
         true},
        {"the array form", R"({"main": [1600, 1000, 160, 40, 120, 30, false, false, true, false]})", true},
        {"a field missing", record(""), false},
        {"a field twice", record(R"(, "fullscreen": false, "width": 1600)"), false},
        {"a field twice with the same value", record(R"(, "fullscreen": false, "fullscreen": false)"), false},
        {"a width past u32", R"({"main": [4294967296, 1000, 160, 40, 120, 30, false, false, true, false]})", false},
        {"a negative width", R"({"main": [-1, 1000, 160, 40, 120, 30, false, false, true, false]})", false},
        {"x past i32", R"({"main": [1600, 1000, 2147483648, 40, 120, 30, false, false, true, false]})", false},
        {"a fraction", R"({"main": [1600.5, 1000, 160, 40, 120, 30, false, false, true, false]})", false},
        {"a number for a boolean", R"({"main": [1600, 1000, 160, 40, 120, 30, 0, false, true, false]})", false},
        {"nine values", R"({"main": [1600, 1000, 160, 40, 120, 30, false, false, true]})", false},
        {"eleven values", R"({"main": [1600, 1000, 160, 40, 120, 30, false, false, true, false, 1]})", false},
        {"one good record and one bad", std::string(R"({"a": [1600, 1000, 160, 40, 120, 30, false, false, true, false],
             "b": {}})"), false},
        {"a record that is no object", R"({"main": 3})", false},
        {"an array at the top", R"([])", false},
        {"not JSON", "{\"main\": ", false},
        {"empty", "", false},
        {"a byte-order mark", "\xEF\xBB\xBF{}", false},
        {"trailing text", "{} x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = parse_window_state_file(c.text);
        EXPECT_EQ(cache.has_value(), c.read);
        if (cache && std::string(c.name) != "the array form" && cache->contains("main")) {
            EXPECT_EQ(cache->at("main"), kMain);
        }
    }
    auto extreme = parse_window_state_file(
        R"({"w": [4294967295, 0, -2147483648, 2147483647, 0, 0, true, true, false, true]})");
    ASSERT_TRUE(extreme.has_value());
    EXPECT_EQ(extreme->at("w"), (WindowStateRecord{4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, true, true, false, true}));
    EXPECT_EQ(parse_window_state_file("{}"), WindowStateCache{});
}

TEST(WindowStateFile, TheDefaultRecordCountsAsNone) {
    EXPECT_TRUE(WindowStateRecord{}.is_default());
    WindowStateRecord hidden;
    hidden.visible = false;
    EXPECT_FALSE(hidden.is_default());
    EXPECT_FALSE(kMain.is_default());
}

}  // namespace
}  // namespace vindora::facilities::window_state
