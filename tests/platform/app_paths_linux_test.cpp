/*
 * Tests three Linux file helpers. write_file_atomically writes a new file beside the target and
 * renames it over the target, and can call a hook with the temporary path between the two steps.
 * remove_replacement_leftovers removes temporary files that killed writes left behind, and
 * create_private_folders creates folders. The fixture gives each test a fresh folder with a random
 * name under the system temp directory and removes it afterwards. Results are checked by listing
 * the folder's names, reading contents and reading mode bits with stat.
 */
#include "platform/app_paths.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

namespace vindora::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // "<missing>" makes an absent file compare unequal to any expected content instead of
    // throwing.
    if (!in) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AppPathsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number in the name keeps concurrent test runs apart.
        folder_ = fs::temp_directory_path() / ("vindora-app-paths-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failing clean-up from throwing out of TearDown.
        fs::remove_all(folder_, ignored);
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder_)) out.insert(entry.path().filename().string());
        return out;
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    fs::path folder_;
};

TEST_F(AppPathsFiles, AReplacementKilledBeforeItsRenameLeavesAFileThatTheCleanUpRemoves) {
    const fs::path target = folder_ / "config.json";
    write("config.json", "{\"old\": 1}");
    // The child process SIGKILLs itself inside the hook, after the temporary file is complete and
    // before the rename. _exit(0) is reached only if the hook returns.
    pid_t child = fork();
    if (child == 0) {
        // Ends as a kill ends it: between the complete new file and the rename.
        (void)write_file_atomically(target, "{\"new\": 1}", [](const fs::path&) -> base::Result<void> {
            raise(SIGKILL);
            return base::success();
        });
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Two names means the untouched target plus the leftover temporary file.
    ASSERT_EQ(names().size(), 2u) << "the killed write left its file";
    EXPECT_EQ(read_all(target), "{\"old\": 1}");

    // The clean-up removes the leftover and leaves the target's old contents in place.
    remove_replacement_leftovers(target);
    EXPECT_EQ(names(), std::set<std::string>{"config.json"});
    EXPECT_EQ(read_all(target), "{\"old\": 1}");
}

// The cases pin the leftover name form: the target's own name, a dot, exactly 12 letters or
// digits, then ".tmp" in that exact case.
TEST_F(AppPathsFiles, TheCleanUpRemovesOnlyTheTargetsOwnLeftovers) {
    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"config.json.AbCdEfGh1234.tmp", true},
        {"config.json.000000000000.tmp", true},
        {"config.json", false},
        {"config.json.AbCdEfGh123.tmp", false},     // a symbol short
        {"config.json.AbCdEfGh12345.tmp", false},   // a symbol more
        {"config.json.AbCdEfGh12-4.tmp", false},    // not one of the symbols
        {"config.json.AbCdEfGh1234.tmp.bak", false},
        {"config.json.AbCdEfGh1234.TMP", false},
        {"xconfig.json.AbCdEfGh1234.tmp", false},
        {".window-state.json.AbCdEfGh1234.tmp", false},  // another file's
        {"notes.txt", false},
    };
    std::set<std::string> kept;
    for (const auto& c : cases) {
        write(c.name, "x");
        if (!c.removed) kept.insert(c.name);
    }
    // A folder whose name matches the pattern is kept; only files are removed.
    fs::create_directory(folder_ / "config.json.Folder123456.tmp");
    kept.insert("config.json.Folder123456.tmp");
    remove_replacement_leftovers(folder_ / "config.json");
    EXPECT_EQ(names(), kept);
    // A missing folder is no error.
    remove_replacement_leftovers(folder_ / "missing" / "config.json");
}

TEST_F(AppPathsFiles, TheCleanUpLeavesAReplacementUnderWayAlone) {
    // Another writer of the same file (a second copy of the program) cleans
    // up while this one's new file waits for its rename.
    const fs::path target = folder_ / ".window-state.json";
    write(".window-state.json", "{}");
    bool seen = false;
    // The clean-up runs while this write's temporary file waits for its rename. seen records
    // whether that file survived, so the clean-up must leave a replacement still under way alone.
    auto written = write_file_atomically(target, "{\"main\": 1}", [&](const fs::path& temp) -> base::Result<void> {
        remove_replacement_leftovers(target);
        seen = fs::exists(temp);
        return base::success();
    });
    ASSERT_TRUE(written.ok()) << written.message();
    EXPECT_TRUE(seen) << "the new file was removed before its rename";
    EXPECT_EQ(read_all(target), "{\"main\": 1}");
    EXPECT_EQ(names(), std::set<std::string>{".window-state.json"});
}

// The mode bits of path, as ls shows them in octal.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    // Returns 0 when stat fails, a value no case here expects. The 07777 mask drops the file-type
    // bits.
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// No umask for the test's span: what the program asks for is what it gets.
struct NoUmask {
    // Sets the umask to 0 and restores the saved value when the object goes out of scope.
    NoUmask() : saved(::umask(0)) {}
    ~NoUmask() { ::umask(saved); }
    mode_t saved;
};

TEST_F(AppPathsFiles, AReplacedFileKeepsItsModeAndANewFileIsTheUsersAlone) {
    NoUmask no_umask;
    const fs::path target = folder_ / "config.json";
    // A replaced file must keep its old mode exactly, and even a read-only 0400 target must be
    // replaceable.
    for (unsigned mode : {0600u, 0644u, 0640u, 0400u, 0666u}) {
        SCOPED_TRACE(mode);
        write("config.json", "{}");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        auto written = write_file_atomically(target, "{\"a\": 1}");
        ASSERT_TRUE(written.ok()) << written.message();
        EXPECT_EQ(read_all(target), "{\"a\": 1}");
        EXPECT_EQ(mode_of(target), mode);
    }
    fs::remove(target);
    ASSERT_TRUE(write_file_atomically(target, "{}").ok());
    // A file that did not exist before is created with 0600.
    EXPECT_EQ(mode_of(target), 0600u);
    // The new file is the user's alone before its rename too.
    ASSERT_TRUE(write_file_atomically(folder_ / "other.json", "{}", [](const fs::path& temp) -> base::Result<void> {
                    EXPECT_EQ(mode_of(temp), 0600u);
                    return base::success();
                }).ok());
    // What a link points to is not the file that is replaced.
    fs::remove(target);
    write("elsewhere.json", "{}");
    ASSERT_EQ(::chmod((folder_ / "elsewhere.json").c_str(), 0644), 0);
    // A symlink at the target is replaced by a regular 0600 file; the link itself is not followed.
    fs::create_symlink(folder_ / "elsewhere.json", target);
    ASSERT_TRUE(write_file_atomically(target, "{}").ok());
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(mode_of(target), 0600u);
}

TEST_F(AppPathsFiles, CreatedFoldersAreTheUsersAloneAndExistingOnesStayAsTheyAre) {
    NoUmask no_umask;
    fs::create_directory(folder_ / "open");
    ASSERT_EQ(::chmod((folder_ / "open").c_str(), 0755), 0);
    const fs::path deep = folder_ / "open" / "config" / "app.vindora.desktop";
    // Missing folders along the path are created 0700, while the existing 0755 folder keeps its
    // mode. Calling it again on the same path succeeds.
    auto made = create_private_folders(deep);
    ASSERT_TRUE(made.ok()) << made.message();
    EXPECT_EQ(mode_of(folder_ / "open"), 0755u);
    EXPECT_EQ(mode_of(folder_ / "open" / "config"), 0700u);
    EXPECT_EQ(mode_of(deep), 0700u);
    EXPECT_TRUE(create_private_folders(deep).ok()) << "an existing folder is no error";

    write("file", "x");
    // A path below a regular file fails with ENOTDIR, which appears as "(os error 20)".
    auto blocked = create_private_folders(folder_ / "file" / "below");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.message().find("(os error 20)"), std::string::npos) << blocked.message();
    EXPECT_FALSE(create_private_folders(folder_ / "file").ok()) << "a file is no folder";
}

}  // namespace
}  // namespace vindora::platform
