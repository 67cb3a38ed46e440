/*
 * Tests the settings store from its text format up to the facility that owns stores for a whole
 * run. The free functions are checked first: parse_store_text accepts one JSON object or yields an
 * empty object, serialize_store writes two-space indented text, and app_data_dir picks the
 * configuration folder from XDG_CONFIG_HOME and HOME. StoreTest opens each Store on its own
 * Runtime, which runs the delayed automatic saves, and installs a before-replace hook that
 * timestamps every write reaching the replace step, so tests can count writes and measure delays
 * after runtime.wait_idle. StoreFacilityTest starts an application on the fake backend with the
 * facility, and each test ends by quitting it and expecting exit code zero.
 */
#include "facilities/store/settings_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "platform/app_paths.hpp"
#include "shell/builder.hpp"
#include "shell/fake/fake_backend.hpp"
#include "shell/running_app.hpp"
#include "shell/temp_config_home.hpp"
#include "shell/test_context.hpp"

namespace vindora::facilities::store {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using shell::testing::read_file;
using shell::testing::TempConfigHome;

// Pairs each text with whether parse_store_text keeps its members. Only a single top-level object
// with JSON white space (space, tab, CR, LF) around it is kept, so a form feed or any other byte
// before or after the object rejects the whole text. The NUL cases build std::string with an
// explicit length so that the zero byte and what follows reach the parser instead of ending the
// literal.
TEST(ParseStoreText, AcceptsOnlyOneObjectWithJsonWhiteSpaceAround) {
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    } cases[] = {
        {"object", R"({"a":1})", true},
        {"JSON white space around", " \t\r\n{\"a\":1}\r\n\t ", true},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", false},
        {"trailing characters", R"({"a":1} x)", false},
        {"second value", R"({"a":1}{})", false},
        {"form feed before", "\f{\"a\":1}", false},
        {"no-break space before", "\xC2\xA0{\"a\":1}", false},
        {"array", "[1]", false},
        {"string", R"("a")", false},
        {"null", "null", false},
        {"number", "1", false},
        {"empty", "", false},
        {"cut off", R"({"a":)", false},
        {"trailing comma", R"({"a":1,})", false},
        {"comment", R"(/* c */ {"a":1})", false},
        {"invalid UTF-8 in a string", "{\"a\":\"\xFF\"}", false},
        {"a NUL and bytes after the object", std::string("{\"a\":1}\0garbage", 16), false},
        {"a NUL right after the object", std::string("{\"a\":1}\0", 8), false},
        {"a NUL inside a string", std::string("{\"a\":1,\"b\":\"\0\"}", 15), false},
        {"a repeated name: the last value", R"({"a":2,"a":1})", true},
        {"white space up to the size bound", R"({"a":1})" + std::string(kMaxStoreFileSize - 7, ' '), true},
        {"one byte over the size bound", R"({"a":1})" + std::string(kMaxStoreFileSize - 6, ' '), false},
    };
    // The result is an object even on rejection, so a caller can use it as the member set
    // directly. A kept text yields {"a":1}, which for the repeated-name case means the later value
    // wins. For the size cases, {"a":1} is 7 bytes, so kMaxStoreFileSize - 7 spaces make exactly
    // the bound and pass, while one more space fails.
    for (const auto& c : cases) {
        auto members = parse_store_text(c.text);
        ASSERT_TRUE(members.is_object()) << c.name;
        EXPECT_EQ(members, (c.kept ? Json{{"a", 1}} : Json::object())) << c.name;
    }
}

// The expected texts show the format: two spaces per nesting level, one array element per line, []
// and {} for empty containers, non-ASCII characters kept as they are while the quote and the line
// break are escaped, and no line break after the closing brace.
TEST(SerializeStore, WritesTwoSpaceIndentedMembersWithoutAFinalLineBreak) {
    struct Case {
        const char* name;
        Json members;
        std::string text;
    } cases[] = {
        {"empty", Json::object(), "{}"},
        {"the address", Json{{"server_url", "https://host/"}}, "{\n  \"server_url\": \"https://host/\"\n}"},
        {"nested, non-ASCII and escapes", Json{{"a", Json{{"b", Json::array({1, 2})}, {"e", Json::array()}}}, {"c", "ü\"\n"}},
         "{\n  \"a\": {\n    \"b\": [\n      1,\n      2\n    ],\n    \"e\": []\n  },\n  \"c\": \"ü\\\"\\n\"\n}"},
    };
    for (const auto& c : cases) {
        auto text = serialize_store(c.members);
        ASSERT_TRUE(text.ok()) << c.name;
        EXPECT_EQ(*text, c.text) << c.name;
    }
    // A string that the serializer rejects makes the call fail; the message must start with the
    // fixed prefix and carry further detail after it, which the length comparison checks.
    auto broken = serialize_store(Json{{"a", std::string("\xFF")}});
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.message().starts_with("Failed to serialize store. ")) << broken.message();
    EXPECT_GT(broken.message().size(), std::string("Failed to serialize store. ").size());
}

// app_data_dir appends the id to XDG_CONFIG_HOME only when that value is absolute. An empty,
// relative or unset value falls back to HOME/.config, and without HOME, or with a relative one,
// there is no folder and the call fails with "unknown path".
TEST(AppDataDir, FollowsTheXdgRulesForTheConfigurationFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> dir;  // empty: "unknown path"
    } cases[] = {
        {"absolute XDG_CONFIG_HOME", "/x/conf", "/home/u", "/x/conf/app.id"},
        {"empty XDG_CONFIG_HOME", "", "/home/u", "/home/u/.config/app.id"},
        {"relative XDG_CONFIG_HOME", "conf", "/home/u", "/home/u/.config/app.id"},
        {"no XDG_CONFIG_HOME", std::nullopt, "/home/u", "/home/u/.config/app.id"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt},
        {"relative HOME", std::nullopt, "home", std::nullopt},
    };
    TempConfigHome restore_xdg;
    // HOME is saved here and put back after the loop, because the cases set or remove it for the
    // whole process.
    const char* old_home = std::getenv("HOME");
    std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
    // A nullopt removes the variable rather than setting it to empty, so the "no XDG_CONFIG_HOME"
    // case differs from the "empty" one.
    auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        put("XDG_CONFIG_HOME", c.xdg);
        put("HOME", c.home);
        auto dir = platform::app_data_dir("app.id");
        if (c.dir) {
            ASSERT_TRUE(dir.ok()) << c.name;
            EXPECT_EQ(dir->string(), *c.dir) << c.name;
        } else {
            ASSERT_FALSE(dir.ok()) << c.name;
            EXPECT_EQ(dir.message(), "unknown path") << c.name;
        }
    }
    put("HOME", saved_home);
}

// A store on its own runtime, in a temporary folder; counts the writes that
// reach the point of replacing the file.
class StoreTest : public ::testing::Test {
protected:
    // The delay defaults to the program's own autosave delay unless a test picks another. The hook
    // records the time of each write under the mutex, because automatic saves run on the runtime's
    // workers while the test thread reads the list.
    std::shared_ptr<Store> open(std::chrono::milliseconds delay = kStoreAutosaveDelay) {
        auto store = Store::open(path(), runtime, delay);
        store->set_before_replace([this](const std::filesystem::path&) -> base::Result<void> {
            std::lock_guard lock(mutex);
            writes.push_back(Clock::now());
            return base::success();
        });
        return store;
    }
    std::filesystem::path path() const { return home.file("config.json"); }
    std::size_t write_count() {
        std::lock_guard lock(mutex);
        return writes.size();
    }

    TempConfigHome home;
    std::mutex mutex;
    std::vector<Clock::time_point> writes;
    Runtime runtime;  // last, so its workers end before what the hook uses
};

// The store reads the file only at open. A text that fails to parse leaves the store empty but
// stays untouched on disk, and later edits by others are neither read nor merged; only the next
// save replaces the file, with the store's own members.
TEST_F(StoreTest, ReadsOnceAtOpenAndLeavesAMalformedFileUntilTheNextSave) {
    home.write("config.json", "\xEF\xBB\xBF{\"server_url\":\"https://old/\"}");
    auto store = open();
    EXPECT_EQ(store->get("server_url"), std::nullopt);
    EXPECT_EQ(read_file(path()), "\xEF\xBB\xBF{\"server_url\":\"https://old/\"}");

    // Later changes by others are not seen; the next save overwrites them.
    home.write("config.json", R"({"server_url":"https://other/"})");
    // The file on disk is now valid, yet nothing shows, because the store never rereads it.
    EXPECT_EQ(store->get("server_url"), std::nullopt);
    store->set("server_url", "https://host/");
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(read_file(path()), "{\n  \"server_url\": \"https://host/\"\n}");
}

// Members the code never asks for survive a save; only server_url changes. The comparison is on
// parsed JSON, so member order and formatting don't matter.
TEST_F(StoreTest, KeepsMembersItDoesNotKnow) {
    home.write("config.json", R"({"keep":[1,{"x":null}],"server_url":"https://old/","z":true})");
    auto store = open();
    EXPECT_EQ(store->get("server_url"), Json("https://old/"));
    store->set("server_url", "https://new/");
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(Json::parse(read_file(path())),
              (Json{{"keep", Json::array({1, Json{{"x", nullptr}}})}, {"server_url", "https://new/"}, {"z", true}}));
}

// The default delay is pinned to 100 ms. A set schedules one automatic save, wait_idle blocks up
// to 5 s until it has run, and the one recorded write must come at least 100 ms after the set.
TEST_F(StoreTest, AutomaticSaveWaitsTheDelayAfterASet) {
    EXPECT_EQ(kStoreAutosaveDelay, 100ms);
    auto store = open();
    auto set_at = Clock::now();
    store->set("server_url", "https://host/");
    ASSERT_TRUE(runtime.wait_idle(5s));
    ASSERT_EQ(write_count(), 1u);
    EXPECT_GE(writes[0] - set_at, 100ms);
    EXPECT_EQ(read_file(path()), "{\n  \"server_url\": \"https://host/\"\n}");
}

// Each set restarts the wait: with sets at about 0, 150 and 300 ms and a 400 ms delay, the single
// write comes no earlier than about 700 ms and holds the last value, n = 2. Right after the loop
// nothing has been written.
TEST_F(StoreTest, ABurstOfSetsIsWrittenOnceAfterTheLast) {
    // A longer delay than the program's keeps the gaps between the sets far
    // below it on a busy machine.
    constexpr auto delay = 400ms;
    auto store = open(delay);
    Clock::time_point last_set;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) std::this_thread::sleep_for(150ms);
        last_set = Clock::now();
        store->set("n", i);
    }
    EXPECT_EQ(write_count(), 0u);
    ASSERT_TRUE(runtime.wait_idle(5s));
    ASSERT_EQ(write_count(), 1u);
    EXPECT_GE(writes[0] - last_set, delay);
    EXPECT_EQ(read_file(path()), "{\n  \"n\": 2\n}");
}

// save writes at once and cancels the automatic save still pending, so once the runtime is idle
// the count is still one.
TEST_F(StoreTest, AnExplicitSaveCancelsThePendingAutomaticSave) {
    auto store = open();
    store->set("server_url", "https://host/");
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(write_count(), 1u);
    ASSERT_TRUE(runtime.wait_idle(5s));
    EXPECT_EQ(write_count(), 1u);
}

TEST_F(StoreTest, AFailedSaveKeepsTheValueInMemoryAndTheNextSaveWritesIt) {
    // The data folder's place is taken by a regular file.
    {
        // A regular file at the data folder's path makes creating the folder fail. The error
        // carries the operating system's text, and the value stays in memory for a later attempt.
        std::ofstream blocker(home.app_dir());
    }
    auto store = open();
    store->set("server_url", "https://host/");
    auto saved = store->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "Not a directory (os error 20)");
    EXPECT_EQ(store->get("server_url"), Json("https://host/"));

    // Once the blocking file is gone, the next save creates the folder and writes the kept value.
    std::filesystem::remove(home.app_dir());
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(read_file(path()), "{\n  \"server_url\": \"https://host/\"\n}");
}

// This store has no counting hook; its own hook runs after the new text is complete in a file
// beside the old one, and then fails. save must return the hook's error unchanged, keep the old
// file, remove the written file so the folder holds one entry, and keep the new value in memory.
TEST_F(StoreTest, AWriteInterruptedBeforeTheReplaceLeavesTheOldFile) {
    const std::string old_file = "{\n  \"server_url\": \"https://old/\"\n}";
    home.write("config.json", old_file);
    auto store = Store::open(path(), runtime);
    store->set_before_replace([](const std::filesystem::path& written) -> base::Result<void> {
        // The new content is complete beside the old file at this point.
        EXPECT_EQ(read_file(written), "{\n  \"server_url\": \"https://new/\"\n}");
        return base::make_error("No space left on device (os error 28)");
    });
    store->set("server_url", "https://new/");
    auto saved = store->save();
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), "No space left on device (os error 28)");
    EXPECT_EQ(read_file(path()), old_file);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.app_dir()), std::filesystem::directory_iterator()), 1)
        << "the unfinished file is removed";
    EXPECT_EQ(store->get("server_url"), Json("https://new/"));
}

// Four threads each set their own key 50 times and save on every tenth step. After the joins, one
// more save must hold every key's last value, 49, so no set is lost to a concurrent save.
TEST_F(StoreTest, ConcurrentSetsAndSavesLoseNothing) {
    auto store = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                store->set("k" + std::to_string(t), i);
                if (i % 10 == 0) (void)store->save();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(store->save().ok());
    EXPECT_EQ(Json::parse(read_file(path())), (Json{{"k0", 49}, {"k1", 49}, {"k2", 49}, {"k3", 49}}));
}

TEST_F(StoreTest, TwoStoresSavingOneFileEachReplaceItWithAWholeVersion) {
    // Two copies of the program (two stores on one path) save in a loop while
    // a third reads the file: every read sees one complete version, no save fails.
    home.write("config.json", R"({"writer":"none","n":0})");
    const std::string padding(16 * 1024, 'p');  // several writes' worth of text
    // A read counts as whole when it parses to an object with n that is either the initial content
    // or carries the full padding; note keeps at most five failures, so a failing run stays
    // readable.
    std::atomic<bool> saving{true};
    std::mutex errors_mutex;
    std::vector<std::string> errors;
    auto note = [&](std::string error) {
        std::lock_guard lock(errors_mutex);
        if (errors.size() < 5) errors.push_back(std::move(error));
    };
    // Each writer opens its own store on the same path, like a separate copy of the program, and
    // saves 200 times; any failed save is noted.
    auto save_loop = [&](const std::string& writer) {
        auto store = Store::open(path(), runtime);
        for (int i = 0; i < 200; ++i) {
            store->set("writer", writer);
            store->set("padding", padding);
            store->set("n", i);
            if (auto saved = store->save(); !saved) note(writer + ": " + saved.message());
        }
    };
    std::thread reader([&] {
        while (saving) {
            auto text = read_file(path());
            auto value = Json::parse(text, nullptr, false);
            bool whole = value.is_object() && value.contains("n") &&
                         (value["writer"] == "none" || value.value("padding", "") == padding);
            if (!whole) note("read " + std::to_string(text.size()) + " bytes: " + text.substr(0, 40));
        }
    });
    std::thread first(save_loop, "first"), second(save_loop, "second");
    first.join();
    second.join();
    // The reader stops only after both writers have joined, so it reads through every save. At the
    // end no failure may have been noted and only the store file may be left in the folder.
    saving = false;
    reader.join();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.app_dir()), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(StoreTest, AFileNestedDeeperThanTheBoundIsReadAsMalformed) {
    // Bounded where the file is read: copying a value out of the store and
    // writing it recurse once per level.
    // An object holding the address and a member "deep" that brings the
    // nesting to depth levels, the object itself counted.
    auto nested = [](std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
        // depth counts the outer object as level 1, so the loops add depth - 1 openings around the
        // inner text. For example, nested(3, "[", "", "]") gives "deep":[[]], which is the object,
        // then two arrays: 3 levels. Each object opening {"a": likewise adds one level, and its
        // inner 1 ends the chain.
        std::string text = R"({"server_url":"https://host/","deep":)";
        for (std::size_t i = 1; i < depth; ++i) text += open;
        text += inner;
        for (std::size_t i = 1; i < depth; ++i) text += close;
        return text + "}";
    };
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    } cases[] = {
        {"arrays up to the bound", nested(kMaxStoreDepth, "[", "", "]"), true},
        {"objects up to the bound", nested(kMaxStoreDepth, R"({"a":)", "1", "}"), true},
        {"arrays one level deeper", nested(kMaxStoreDepth + 1, "[", "", "]"), false},
        {"objects one level deeper", nested(kMaxStoreDepth + 1, R"({"a":)", "1", "}"), false},
        {"20,000 levels", nested(20000, "[", "", "]"), false},
        {"400,000 levels", nested(200000, R"({"a":[)", "", "]}"), false},
    };
    // A file past the depth bound behaves like a malformed one: the store starts empty, the file
    // stays as it was, and save writes {}. A file within the bound comes back from save as the
    // same JSON.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.write("config.json", c.text);
        auto store = Store::open(path(), runtime);
        EXPECT_EQ(store->get("server_url"), c.kept ? std::optional<Json>("https://host/") : std::nullopt);
        EXPECT_EQ(store->get("deep").has_value(), c.kept);
        EXPECT_TRUE(read_file(path()) == c.text) << "the file stays until the next save";
        ASSERT_TRUE(store->save().ok());
        auto saved = read_file(path());
        if (c.kept) {
            EXPECT_TRUE(Json::parse(saved) == Json::parse(c.text));
        } else {
            // Only a prefix is compared, so a failure message stays short even if the whole deep
            // text came back.
            EXPECT_EQ(saved.substr(0, 100), "{}");
        }
    }
}

// Bytes after a NUL, a NUL at the end, and size are each enough to reject the file. The size case
// is over the bound by the length of address, because the padding alone is kMaxStoreFileSize
// bytes. Each rejected file stays until save writes {}.
TEST_F(StoreTest, AnOversizedFileOrBytesAfterANulAreReadAsMalformedAndStayUntilTheNextSave) {
    const std::string address = R"({"server_url":"https://host/"})";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"bytes after a NUL", address + std::string("\0garbage", 8)},
        {"a NUL at the end", address + std::string(1, '\0')},
        {"over the size bound", address + std::string(kMaxStoreFileSize, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        home.write("config.json", c.text);
        auto store = Store::open(path(), runtime);
        EXPECT_EQ(store->get("server_url"), std::nullopt);
        EXPECT_TRUE(read_file(path()) == c.text) << "the file stays until the next save";
        ASSERT_TRUE(store->save().ok());
        EXPECT_EQ(read_file(path()), "{}");
    }
}

TEST_F(StoreTest, ALargeFileIsReadInTimeLinearInItsSize) {
    // Many nested values in one parent: a reader that looks at the parent's
    // members after each of them takes seconds here.
    auto objects = [](std::size_t size) {
        std::string text = R"({"server_url":"https://host/","many":[)";
        // Stops 20 bytes short of size so that the closing "]}" still fits under the bound;
        // members does the same for its closing brace.
        for (int i = 0; text.size() < size - 20; ++i) text += i == 0 ? "{}" : ",{}";
        return text + "]}";
    };
    auto members = [](std::size_t size) {
        std::string text = R"({"server_url":"https://host/")";
        for (int i = 0; text.size() < size - 20; ++i) text += base::format(",\"m{}\":[]", i);
        return text + "}";
    };
    // The quickest of three: a busy machine slows a run, never all three.
    auto quickest_open = [&](const std::string& text) {
        home.write("config.json", text);
        auto quickest = Clock::duration::max();
        // Each run opens a fresh store on the same file, and every run must find the address.
        for (int run = 0; run < 3; ++run) {
            auto started = Clock::now();
            auto store = Store::open(path(), runtime);
            quickest = std::min(quickest, Clock::now() - started);
            EXPECT_EQ(store->get("server_url"), std::optional<Json>("https://host/"));
        }
        return quickest;
    };
    using Maker = std::function<std::string(std::size_t)>;
    for (const Maker& make : {Maker(objects), Maker(members)}) {
        auto whole = make(kMaxStoreFileSize);
        SCOPED_TRACE(whole.substr(0, 40));
        ASSERT_LE(whole.size(), kMaxStoreFileSize);
        auto full = quickest_open(whole);
        auto quarter = quickest_open(make(kMaxStoreFileSize / 4));
        // Quick outright, or four times the input for about four times the time
        // (the sanitizer builds are slow either way): the re-scanning reader
        // took well over a second, sixteen times its quarter's time.
        auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        // The check passes either when opening takes under 250 ms or when the full file takes less
        // than eight times as long as the quarter-size one. Linear reading gives about four times,
        // and reading quadratic in the size gives about sixteen, so eight separates the two.
        EXPECT_TRUE(full < 250ms || full < 8 * quarter) << ms(full) << " ms, a quarter of it " << ms(quarter) << " ms";
    }
}

// The facility inside an application on the fake backend.
class StoreFacilityTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp skips the test body, so every test runs against a started
    // application holding the facility.
    void SetUp() override { ASSERT_TRUE(running.start(std::make_unique<SettingsStoreFacility>())); }
    void quit() { EXPECT_EQ(running.quit(), 0); }
    ApplicationHandle handle() const { return running.handle(); }

    TempConfigHome home;
    shell::testing::RunningApp running;
};

// store_open hands out the same shared store for a file name on each call and a different one for
// another name. The store's file lies in the data folder.
TEST_F(StoreFacilityTest, OneStorePerFileNameForTheWholeRun) {
    auto first = store_open(handle(), "config.json");
    auto again = store_open(handle(), "config.json");
    auto other = store_open(handle(), "other.json");
    ASSERT_TRUE(first.ok() && again.ok() && other.ok());
    EXPECT_EQ(first->get(), again->get());
    EXPECT_NE(first->get(), other->get());
    EXPECT_EQ((*first)->path(), home.file("config.json"));
    quit();
}

// Opening a store creates no folder. Exit saves every opened store, an unchanged one as {}, and
// writes a value whose automatic save is still waiting; a file that was never opened is not
// created.
TEST_F(StoreFacilityTest, ExitWritesEveryOpenStoreAndCreatesTheFolder) {
    auto empty = store_open(handle(), "config.json");
    auto changed = store_open(handle(), "other.json");
    ASSERT_TRUE(empty.ok() && changed.ok());
    // Its automatic save is still waiting when the program ends.
    store_set(**changed, "a", "b");
    EXPECT_FALSE(std::filesystem::exists(home.app_dir()));
    quit();
    EXPECT_EQ(read_file(home.file("config.json")), "{}");
    EXPECT_EQ(read_file(home.file("other.json")), "{\n  \"a\": \"b\"\n}");
    EXPECT_FALSE(std::filesystem::exists(home.file("unopened.json")));
}

// A relative XDG_CONFIG_HOME and no HOME leave no data folder. HOME is put back right after the
// call, before any assertion can end the test early.
TEST_F(StoreFacilityTest, WithoutADataFolderOpeningFailsWithUnknownPath) {
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const char* old_home = std::getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    ::unsetenv("HOME");
    auto store = store_open(handle(), "config.json");
    if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.message(), "unknown path");
    quit();
}

}  // namespace
}  // namespace vindora::facilities::store
