// The window-state file as text: the strict reader and the written form.
#include "facilities/window_state/window_state_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>


namespace vindora::facilities::window_state {
namespace {

// Two spaces per level, fields in the record's order, and no line break after the closing brace.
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

// The record that kWritten holds, in the same field order.
const WindowStateRecord kMain{1600, 1000, 160, 40, 120, 30, false, false, true, false};

TEST(WindowStateFile, IsWrittenWithTheFieldsInTheirOrderTwoSpacesPerLevelAndNoFinalLineBreak) {
    EXPECT_EQ(serialize_window_state({{"main", kMain}}), kWritten);
    // An empty cache is written as {}, with no line breaks.
    EXPECT_EQ(serialize_window_state({}), "{}");
    auto two = serialize_window_state({{"main", kMain}, {"other", WindowStateRecord{}}});
    // What is written reads back as the same cache, the all-default record included.
    EXPECT_EQ(parse_window_state_file(two), (WindowStateCache{{"main", kMain}, {"other", WindowStateRecord{}}}));
}

TEST(WindowStateFile, IsReadOnlyWhenEveryRecordHasEachFieldOnceWithAFittingValue) {
    // Every field but fullscreen, so record("") lacks one field, and the cases add it once or
    // more.
    const std::string fields = R"("width": 1600, "height": 1000, "x": 160, "y": 40, "prev_x": 120, "prev_y": 30,
                                  "maximized": false, "visible": false, "decorated": true)";
    auto record = [&](const std::string& more) { return "{\"main\": {" + fields + more + "}}"; };
    // Depth counts the top object and main's object as two levels, so kMaxWindowStateDepth - 2
    // brackets reach the bound exactly and one more goes past it. The size cases pad kWritten with
    // spaces to exactly kMaxWindowStateFileSize bytes, which is read, or to one byte more, which
    // is not.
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
        {"a NUL and bytes after the object", std::string(kWritten) + std::string("\0garbage", 8), false},
        {"a NUL right after the object", std::string(kWritten) + std::string(1, '\0'), false},
        {"nesting up to the bound in an ignored member",
         record(R"(, "fullscreen": false, "note": )" + std::string(kMaxWindowStateDepth - 2, '[') +
                std::string(kMaxWindowStateDepth - 2, ']')),
         true},
        {"one level deeper", record(R"(, "fullscreen": false, "note": )" + std::string(kMaxWindowStateDepth - 1, '[') +
                                    std::string(kMaxWindowStateDepth - 1, ']')),
         false},
        {"white space up to the size bound",
         std::string(kWritten) + std::string(kMaxWindowStateFileSize - std::string(kWritten).size(), ' '), true},
        {"one byte over the size bound",
         std::string(kWritten) + std::string(kMaxWindowStateFileSize + 1 - std::string(kWritten).size(), ' '), false},
        {"an exponent", R"({"main": [16e2, 1000, 160, 40, 120, 30, false, false, true, false]})", false},
        {"a width far past u64", R"({"main": [99999999999999999999999, 1000, 160, 40, 120, 30, false, false, true, false]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = parse_window_state_file(c.text);
        EXPECT_EQ(cache.has_value(), c.read);
        // Where main was read, it must hold kMain's values; the array form is left out of this
        // check.
        if (cache && std::string(c.name) != "the array form" && cache->contains("main")) {
            EXPECT_EQ(cache->at("main"), kMain);
        }
    }
    // The ends of each range: UINT32_MAX for the width, 0 for the height, and INT32_MIN and
    // INT32_MAX for x and y.
    auto extreme = parse_window_state_file(
        R"({"w": [4294967295, 0, -2147483648, 2147483647, 0, 0, true, true, false, true]})");
    ASSERT_TRUE(extreme.has_value());
    EXPECT_EQ(extreme->at("w"), (WindowStateRecord{4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, true, true, false, true}));
    // An empty object is a file with no records, not a failed read.
    EXPECT_EQ(parse_window_state_file("{}"), WindowStateCache{});
}

TEST(WindowStateFile, ALargeFileIsReadInTimeLinearInItsSize) {
    using Clock = std::chrono::steady_clock;
    // As many records as fit under the bound, and one record with as many
    // ignored nested members: a reader that looks at the parent's members
    // after each nested value takes seconds for either.
    std::string labels = "{";
    int count = 0;
    // Records are added until the text is within 100 bytes of the bound, so the closing brace
    // still fits; count ends as the number of records.
    for (; labels.size() < kMaxWindowStateFileSize - 100; ++count) {
        labels += (count == 0 ? "\"w" : ",\"w") + std::to_string(count) + "\":[1,2,3,4,5,6,false,true,true,false]";
    }
    labels += "}";
    std::string members = R"({"main": {"width": 1600, "height": 1000, "x": 160, "y": 40, "prev_x": 120, "prev_y": 30,
        "maximized": false, "visible": false, "decorated": true, "fullscreen": false)";
    // One full record, followed by as many empty-object members as fit, all of which the reader
    // must skip.
    for (int i = 0; members.size() < kMaxWindowStateFileSize - 100; ++i) members += ",\"n" + std::to_string(i) + "\":{}";
    members += "}}";
    struct Case {
        const char* name;
        // A reference: labels and members outlive the loop that reads them.
        const std::string& text;
        std::size_t records;
    } cases[] = {{"records", labels, static_cast<std::size_t>(count)}, {"ignored members", members, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The quickest of three: a busy machine slows a run, never all three.
        auto quickest = Clock::duration::max();
        for (int run = 0; run < 3; ++run) {
            auto started = Clock::now();
            auto cache = parse_window_state_file(c.text);
            quickest = std::min(quickest, Clock::now() - started);
            ASSERT_TRUE(cache.has_value());
            // Each run must read every record, so a quick failure cannot pass for a quick read.
            EXPECT_EQ(cache->size(), c.records);
        }
        // Well under a second also under the sanitizers (about 0.3 s there);
        // the re-scanning reader took over two seconds without them.
        EXPECT_LT(quickest, std::chrono::milliseconds(1000))
            << std::chrono::duration_cast<std::chrono::milliseconds>(quickest).count() << " ms";
    }
    // Record w7 holds the same values the loop wrote under every label.
    EXPECT_EQ(parse_window_state_file(labels).value().at("w7"), (WindowStateRecord{1, 2, 3, 4, 5, 6, false, true, true, false}));
}

TEST(WindowStateFile, TheDefaultRecordCountsAsNone) {
    EXPECT_TRUE(WindowStateRecord{}.is_default());
    // Changing one field, visible, is enough for the record to stop counting as default.
    WindowStateRecord hidden;
    hidden.visible = false;
    EXPECT_FALSE(hidden.is_default());
    EXPECT_FALSE(kMain.is_default());
}

}  // namespace
}  // namespace vindora::facilities::window_state
