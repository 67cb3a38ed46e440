// Installer files and the hand-over for bare packages, with a recording launcher.
#include "facilities/updater/installer.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/os_error.hpp"
#include "facilities/updater/installer_test_support.hpp"

namespace vindora::facilities::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::ProcessEnded;
using testing::RecordingLauncher;

// The explicit length keeps the embedded zero bytes, which the char-pointer constructor would stop
// at; detect_package_kind classifies this text as nsis by its first bytes, as the table below
// checks.
const std::string kExe = std::string("MZ\x90\0\x03\0\0\0 installer body", 22);
// The explicit length keeps the zero-free but non-ASCII header intact; detect_package_kind
// classifies this text as msi, and the installer tests use it as the package that starts msiexec.
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi body", 17);

// Only the leading bytes decide: "MZ" alone is enough for nsis while "M" is not, the msi header
// must be complete (its first seven bytes give nothing), and a zip marker cut short or of another
// kind gives nothing.
TEST(PackageKind, IsRecognisedByTheFirstBytes) {
    struct Case { std::string bytes; std::optional<PackageKind> kind; };
    const Case cases[] = {
        {"", std::nullopt},
        {"M", std::nullopt},
        {"MZ", PackageKind::nsis},
        {kExe, PackageKind::nsis},
        {kMsi, PackageKind::msi},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
        {"PK\x03\x04", PackageKind::zip},
        {"PK\x05\x06", PackageKind::zip},
        {"PK\x07\x08", PackageKind::zip},
        {"PK00PK\x03\x04", PackageKind::zip},
        {"PK00PK\x03", std::nullopt},
        {"PK\x03", std::nullopt},
        {"PK\x01\x02", std::nullopt},
        {"ZM", std::nullopt},
        {"#!/bin/sh\n", std::nullopt},
    };
    // Streaming c.bytes on failure shows which input gave the wrong kind; bytes_of only views the
    // array's strings, which outlive the call.
    for (const auto& c : cases) {
        EXPECT_EQ(detect_package_kind(bytes_of(c.bytes)), c.kind) << c.bytes;
    }
}

// Backslashes count as separators, "." and empty segments vanish ("./a//b/" becomes a/b), and
// "a..b" stays because only a whole ".." segment climbs; any colon, a leading separator, a climb
// above the folder and the empty name are refused.
TEST(ArchiveEntryPath, KeepsEveryNameInsideTheFolder) {
    struct Case { std::string_view name; std::optional<fs::path> path; };
    const Case cases[] = {
        {"setup.exe", fs::path("setup.exe")},
        {"dir/setup.exe", fs::path("dir") / "setup.exe"},
        {"dir\\setup.exe", fs::path("dir") / "setup.exe"},
        {"./a//b/", fs::path("a") / "b"},
        {"a..b/c", fs::path("a..b") / "c"},
        {"..", std::nullopt},
        {"../setup.exe", std::nullopt},
        {"a/../../setup.exe", std::nullopt},
        {"a\\..\\..\\setup.exe", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"\\Windows\\x.exe", std::nullopt},
        {"C:\\x.exe", std::nullopt},
        {"C:x.exe", std::nullopt},
        {"a/D:/evil.exe", std::nullopt},
        {"a\\D:\\evil.exe", std::nullopt},
        {"C:x", std::nullopt},
        {"x/y:stream", std::nullopt},
        {"setup.exe:stream", std::nullopt},
        {"a:b/c", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(archive_entry_path(c.name), c.path) << c.name;
}

// Each test gets its own scratch folder as the temporary folder, and the two callbacks record when
// the clean-up and its undo ran relative to the launcher's start.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = testing::make_scratch_folder("vindora-install-test");
        request_.product_name = "Vindora";
        request_.version = "1.9.0";
        request_.temp_folder = temp_;
        // started_program is empty until RecordingLauncher::start runs, so a non-empty value here
        // means the installer was started before the clean-up.
        request_.cleanup_before_exit = [this] {
            cleanup_ran_ = true;
            started_before_cleanup_ = !launcher_.started_program.empty();
        };
        // Counting lets tests demand exactly one undo, and the flag shows whether the undo came
        // after the start was tried.
        request_.undo_cleanup = [this] {
            ++undone_;
            undone_after_start_ = !launcher_.started_program.empty();
        };
    }
    void TearDown() override { fs::remove_all(temp_); }

    // Runs the install; true when it handed over and ended the process.
    bool install(std::string_view package, base::Result<void>* failure = nullptr) {
        // install_update is expected never to return on success: a successful hand-over ends the
        // process, which RecordingLauncher turns into a ProcessEnded exception.
        try {
            auto result = install_update(bytes_of(package), request_, launcher_);
            EXPECT_FALSE(result.ok()) << "install_update returned success";
            // The failure is copied out only when the caller asked for it; any other exception,
            // such as std::bad_alloc, passes through to the caller.
            if (failure != nullptr) *failure = result;
            return false;
        } catch (const ProcessEnded&) {
            return true;
        }
    }

    // Every install makes one new folder in temp_, so exactly one entry is expected; an empty path
    // on no entries lets later checks fail instead of indexing an empty vector.
    fs::path only_folder() {
        auto entries = testing::list_folder(temp_);
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? fs::path() : entries[0];
    }

    fs::path temp_;
    InstallRequest request_;
    RecordingLauncher launcher_;
    bool cleanup_ran_ = false;
    bool started_before_cleanup_ = false;
    int undone_ = 0;
    bool undone_after_start_ = false;
};

TEST_F(InstallTest, WritesAnExecutableAndStartsItAsNsisInstaller) {
    // The argument contains a space, so the check below shows it arrives quoted after /ARGS.
    request_.options.program_args = {"C:\\Program Files\\x"};
    ASSERT_TRUE(install(kExe));
    auto folder = only_folder();
    // The folder name is product, version and "updater" joined by dashes, then six random letters
    // or digits.
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("Vindora-1\\.9\\.0-updater-[A-Za-z0-9]{6}")))
        << folder;
    auto installer = folder / "Vindora-1.9.0-installer.exe";
    EXPECT_EQ(testing::read_all(installer), kExe);
    // The launcher is given the written installer file itself, as text from path_text.
    EXPECT_EQ(launcher_.started_program, path_text(installer));
    EXPECT_EQ(launcher_.started_parameters, "/P /UPDATE /R /ARGS \"C:\\Program Files\\x\"");
    EXPECT_TRUE(cleanup_ran_);
    // The clean-up ran and the start came only after it.
    EXPECT_FALSE(started_before_cleanup_);
}

TEST_F(InstallTest, WritesACompoundFileAndStartsMsiexec) {
    // One pass with a system root and one without, in the same fixture, so each pass writes a
    // folder of its own.
    for (auto root : {std::optional<std::string>("C:\\Windows"), std::optional<std::string>()}) {
        launcher_.root = root;
        ASSERT_TRUE(install(kMsi));
        // With a root the program is that root's System32\msiexec.exe, for example
        // C:\Windows\System32\msiexec.exe; without one it is the bare name.
        EXPECT_EQ(launcher_.started_program, root ? "C:\\Windows\\System32\\msiexec.exe" : "msiexec.exe");
        std::smatch m;
        // The regex captures the quoted package path; LAUNCHAPPARGS is empty because no program
        // arguments were set.
        ASSERT_TRUE(std::regex_match(launcher_.started_parameters, m,
                                     std::regex("/i \"(.*)\" /passive /promptrestart AUTOLAUNCHAPP=True "
                                                "LAUNCHAPPARGS=\"\"")))
            << launcher_.started_parameters;
        fs::path written(m[1].str());
        EXPECT_EQ(written.filename(), "Vindora-1.9.0-installer.msi");
        EXPECT_EQ(testing::read_all(written), kMsi);
    }
    EXPECT_EQ(testing::list_folder(temp_).size(), 2u);  // each install has a new folder
}

TEST_F(InstallTest, RefusesUnknownPackagesBeforeWritingAnything) {
    // Empty, one byte, and text with no known header are all refused by kind detection.
    for (std::string_view package : {std::string_view(""), std::string_view("M"), std::string_view("hello")}) {
        base::Result<void> failure;
        ASSERT_FALSE(install(package, &failure));
        EXPECT_EQ(failure.message(), "invalid updater binary format");
    }
    // The refusal comes before any folder is made and before the clean-up runs.
    EXPECT_TRUE(testing::list_folder(temp_).empty());
    EXPECT_FALSE(cleanup_ran_);
}

TEST_F(InstallTest, DeletesTheBareInstallerWhenTheStartFailsButKeepsTheFolder) {
    // The launcher's failure text must reach the caller unchanged.
    launcher_.failure = "Access is denied. (os error 5)";
    base::Result<void> failure;
    ASSERT_FALSE(install(kExe, &failure));
    EXPECT_EQ(failure.message(), "Access is denied. (os error 5)");
    // The file existed when the start was tried, so its absence afterwards shows it was deleted
    // after the failed start.
    EXPECT_TRUE(launcher_.installer_existed_at_start);
    EXPECT_TRUE(cleanup_ran_);  // the clean-up precedes the start, also a failed one
    auto folder = only_folder();
    EXPECT_TRUE(fs::is_directory(folder));
    // Only the installer file goes; its folder stays, empty.
    EXPECT_TRUE(testing::list_folder(folder).empty());
}

// The clean-up is undone exactly when the installer did not start after it.
TEST_F(InstallTest, AStartThatFailsOrThrowsUndoesTheCleanUpAndDeletesTheInstallerOneThatWorksDoesNeither) {
    struct Row {
        const char* name;
        std::string failure;
        bool throws;
        bool handed_over;
    };
    const Row rows[] = {
        {"started", "", false, true},
        {"refused", "The operation was canceled by the user. (os error 1223)", false, false},
        {"thrown", "", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh launcher per row clears started_program and the failure settings from the row
        // before.
        launcher_ = RecordingLauncher{};
        launcher_.failure = row.failure;
        launcher_.throws = row.throws;
        cleanup_ran_ = false;
        undone_ = 0;
        undone_after_start_ = false;
        // handed_over stays false when install throws, which is what the "thrown" row expects.
        bool handed_over = false;
        bool thrown = false;
        try {
            handed_over = install(kExe);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        EXPECT_EQ(handed_over, row.handed_over);
        EXPECT_EQ(thrown, row.throws);
        EXPECT_TRUE(cleanup_ran_);
        // Undo runs once for a refused or throwing start and never for one that hands over.
        EXPECT_EQ(undone_, row.handed_over ? 0 : 1);
        EXPECT_EQ(undone_after_start_, !row.handed_over) << "undone after the start was tried";
        // The installer stays only for the installer that runs.
        ASSERT_FALSE(launcher_.started_program.empty());
        // Building the path from a u8string reads the text as UTF-8 rather than in the platform's
        // narrow encoding.
        EXPECT_EQ(fs::exists(fs::path(std::u8string(reinterpret_cast<const char8_t*>(launcher_.started_program.data()),
                                                     launcher_.started_program.size()))),
                  row.handed_over);
    }
    // Nothing cleaned up, nothing to undo.
    cleanup_ran_ = false;
    undone_ = 0;
    // An unknown package is refused before the clean-up, so there is nothing to undo.
    ASSERT_FALSE(install("hello"));
    EXPECT_FALSE(cleanup_ran_);
    EXPECT_EQ(undone_, 0);
}

TEST_F(InstallTest, ReportsAMissingTemporaryFolderWithTheSystemText) {
    // The temporary folder does not exist, so making the installer folder fails.
    request_.temp_folder = temp_ / "missing";
    base::Result<void> failure;
    ASSERT_FALSE(install(kExe, &failure));
    // The message is the system text for "no such file", which os_error_text ends with " (os error
    // N)", as the next check requires.
    EXPECT_EQ(failure.message(), base::os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_NE(failure.message().find(" (os error "), std::string::npos);
    // Failing to make the folder comes before the clean-up, so the program keeps running
    // untouched.
    EXPECT_FALSE(cleanup_ran_);
}

TEST_F(InstallTest, RefusesVersionsThatWouldLeaveTheTemporaryFolder) {
    // Each version would put a separator, a climb or a drive colon into the file and folder names,
    // so each is refused with the same message and no folder is made.
    for (const char* version : {"../../x", "1.0/..", "a\\b", "..", "C:x"}) {
        request_.version = version;
        base::Result<void> failure;
        ASSERT_FALSE(install(kExe, &failure)) << version;
        EXPECT_EQ(failure.message(), std::string("the version ") + version + " cannot be part of a file name");
    }
    EXPECT_TRUE(testing::list_folder(temp_).empty());
}

TEST_F(InstallTest, NeverReusesAnInstallerFolder) {
    std::set<fs::path> folders;
    for (int i = 0; i < 300; ++i) {
        // Called directly, without install_update, so only the folder naming and creation are
        // exercised.
        auto folder = create_installer_folder(temp_, "Vindora", "1.9.0");
        ASSERT_TRUE(folder.ok()) << folder.message();
        EXPECT_TRUE(folders.insert(*folder).second);
        // A file left in a folder shows that no later call hands out the same one.
        std::ofstream(*folder / "taken").put('x');
    }
    // 300 distinct directories exist afterwards, one per call.
    EXPECT_EQ(testing::list_folder(temp_).size(), 300u);
}

}  // namespace
}  // namespace vindora::facilities::updater
