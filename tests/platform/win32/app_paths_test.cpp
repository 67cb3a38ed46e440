/*
 * Checks the application-path helpers against the real Windows file system: the per-user data
 * folder, the writer that writes a temporary file and then replaces the target, and the clean-up
 * of that writer's leftover temporary files. The fixture gives each test an empty folder under the
 * temp directory with a random suffix and removes it afterwards, so entries_in counts exactly what
 * a test left behind. read_all reads through the standard library, while read_shared opens with
 * every sharing flag so the concurrent test's reader does not block the writers' renames. The
 * clean-up test holds one matching file open without sharing to model a replacement still in
 * progress.
 */
#include "platform/app_paths.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vindora::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as a marker text, so a comparison fails with a readable
    // value instead of an empty string.
    if (!in) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads as a reader on Windows must: sharing deletion, without which the open
// fails while the file is being renamed into place.
std::string read_shared(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error code is returned inside a marker text instead of failing, so the concurrent test
    // reports it through note as a read that matches neither version.
    if (file == INVALID_HANDLE_VALUE) return "<open failed " + std::to_string(GetLastError()) + ">";
    std::string out;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    CloseHandle(file);
    return out;
}

std::size_t entries_in(const fs::path& folder) {
    // Counts every entry directly in the folder, files and folders alike; the tests use it to
    // prove that no temporary file remains beside the target.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class AppPathsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps repeated or parallel runs from sharing a folder, and the fresh
        // folder makes an entry count start at zero.
        folder_ = fs::temp_directory_path() / ("vindora-app-paths-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // Removal errors are ignored so that a file still held open does not turn teardown into a
        // failure.
        fs::remove_all(folder_, ignored);
    }
    fs::path folder_;
};

TEST(AppPaths, TheDataFolderIsRoamingAppDataWithTheIdentifier) {
    auto dir = app_data_dir("app.vindora.desktop");
    ASSERT_TRUE(dir.ok()) << dir.message();
    EXPECT_EQ(dir->filename(), "app.vindora.desktop");
    // Only the parent folder is checked, so this passes whether or not app_data_dir creates the
    // identifier folder itself.
    EXPECT_TRUE(std::filesystem::is_directory(dir->parent_path())) << dir->string();
    EXPECT_TRUE(dir->is_absolute());
}

TEST_F(AppPathsFiles, AFileIsWrittenAndReplacedInOneStep) {
    auto target = folder_ / "config.json";
    ASSERT_TRUE(write_file_atomically(target, "{}").ok());
    EXPECT_EQ(read_all(target), "{}");
    // The second write replaces an existing file, which is the case where moving onto the target
    // must succeed.
    ASSERT_TRUE(write_file_atomically(target, "{\n  \"server_url\": \"https://host/\"\n}").ok());
    EXPECT_EQ(read_all(target), "{\n  \"server_url\": \"https://host/\"\n}");
    EXPECT_EQ(entries_in(folder_), 1u) << "no temporary file is left behind";

    // A target whose parent folder does not exist must fail, with the message carrying the system
    // error code in the form "(os error N)".
    auto missing = write_file_atomically(folder_ / "nothing" / "config.json", "{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("(os error 3)"), std::string::npos) << missing.message();
}

TEST_F(AppPathsFiles, AFailureBeforeTheReplaceLeavesTheOldFileAndNoTemporaryFile) {
    auto target = folder_ / "config.json";
    ASSERT_TRUE(write_file_atomically(target, "old").ok());
    fs::path seen;
    // The third argument is a hook run after the temporary file is written and before the replace;
    // it checks that the file sits in the target's folder and holds the new content, then fails as
    // a full disk would.
    auto written = write_file_atomically(target, "new", [&](const fs::path& temp) -> base::Result<void> {
        seen = temp;
        EXPECT_EQ(temp.parent_path(), folder_);
        EXPECT_EQ(read_all(temp), "new");
        return base::make_error("No space left on device (os error 112)");
    });
    ASSERT_FALSE(written.ok());
    // The hook's error comes back unchanged as the writer's result.
    EXPECT_EQ(written.message(), "No space left on device (os error 112)");
    EXPECT_EQ(read_all(target), "old");
    EXPECT_FALSE(seen.empty());
    // One entry means the temporary file the hook saw was deleted on failure.
    EXPECT_EQ(entries_in(folder_), 1u);
}

TEST_F(AppPathsFiles, WritersAtTheSameTimeEachReplaceTheFileWhole) {
    // Two writers replace one file in a loop while a reader reads it: every
    // read sees one whole version, and no write fails.
    auto target = folder_ / "config.json";
    // Two 16 KiB contents of different letters: any read that is neither, such as mixed or
    // truncated content, counts as torn.
    const std::string a(16 * 1024, 'a'), b(16 * 1024, 'b');
    ASSERT_TRUE(write_file_atomically(target, a).ok());
    std::atomic<bool> writing{true};
    std::mutex mutex;
    std::vector<std::string> errors;
    // Keeps at most five messages under the mutex, since all three threads report through it and
    // one failure per iteration could flood the output.
    auto note = [&](std::string error) {
        std::lock_guard lock(mutex);
        if (errors.size() < 5) errors.push_back(std::move(error));
    };
    auto write_loop = [&](const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (auto written = write_file_atomically(target, text); !written) note("write: " + written.message());
        }
    };
    std::thread reader([&] {
        // The reader polls until both writers have joined; the flag is atomic because this thread
        // reads it while the test thread sets it.
        while (writing) {
            auto text = read_shared(target);
            // Only the first 40 characters are kept, enough to tell an open-failure marker from
            // mixed content.
            if (text != a && text != b) note("read " + text.substr(0, 40));
            Sleep(1);  // a reader holds the file only now and then
        }
    });
    std::thread first(write_loop, a), second(write_loop, b);
    first.join();
    second.join();
    writing = false;
    reader.join();
    // Failures are reported from the test thread after every thread has joined, since the workers
    // only record them.
    for (auto& e : errors) ADD_FAILURE() << e;
    EXPECT_EQ(entries_in(folder_), 1u);
}

TEST_F(AppPathsFiles, TheCleanUpRemovesOnlyTheTargetsOwnLeftovers) {
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"config.json.AbCdEfGh1234.tmp", true},
        {"config.json", false},
        {"config.json.AbCdEfGh123.tmp", false},    // a symbol short
        {"config.json.AbCdEfGh12-4.tmp", false},   // not one of the symbols
        {"config.json.AbCdEfGh1234.tmp.bak", false},
        {".window-state.json.AbCdEfGh1234.tmp", false},  // another file's
    };
    for (const auto& c : cases) std::ofstream(folder_ / c.name) << "x";
    // Held open as a running replacement holds its file.
    const fs::path held = folder_ / "config.json.HeldOpen1234.tmp";
    // Share mode 0 denies every other open, so the clean-up cannot delete this file even though
    // its name has the twelve-character leftover shape.
    HANDLE file = CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The clean-up runs while the file is open; the handle is closed before the checks so TearDown
    // can remove the folder.
    remove_replacement_leftovers(folder_ / "config.json");
    CloseHandle(file);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder_ / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(held)) << "a file being written was removed";
}

}  // namespace
}  // namespace vindora::platform
