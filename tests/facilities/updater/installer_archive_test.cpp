// ZIP packages: real archives written by Python's zipfile module and Info-ZIP's
// zip when the tests are built (test_archives.txt), extracted into the
// installer folder. The same cases run against each ZIP reader.
#include <gtest/gtest.h>

#include "facilities/updater/installer.hpp"
#include "facilities/updater/installer_test_support.hpp"

#ifndef VINDORA_TEST_ARCHIVES
#error "VINDORA_TEST_ARCHIVES must name the folder of the test archives"
#endif

namespace vindora::facilities::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::ProcessEnded;
using testing::RecordingLauncher;

// Each test gets a fresh scratch folder with temp as the installer folder and a sibling "outside"
// folder that must stay empty. The request's cleanup callback sets cleanup_ran_, which the tests
// expect on a started installer and not on any failure.
class ArchiveInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = testing::make_scratch_folder("vindora-archive-test");
        temp_ = scratch_ / "temp";
        fs::create_directories(temp_);
        fs::create_directories(scratch_ / "outside");
        request_ = {"Vindora", "2.0.0", {}, [this] { cleanup_ran_ = true; }, {}, temp_};
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // Archives are read by name from the folder fixed at build time; a missing one is flagged, and
    // the read still goes ahead.
    static std::string archive(const std::string& name) {
        auto path = fs::path(VINDORA_TEST_ARCHIVES) / (name + ".zip");
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        return testing::read_all(path);
    }

    // A ProcessEnded thrown during install_update counts as success, so a run that reaches the end
    // of the process reports ok.
    base::Result<void> install(const std::string& package) {
        try {
            return install_update(bytes_of(package), request_, launcher_);
        } catch (const ProcessEnded&) {
            return base::success();
        }
    }

    // install_update is expected to make one folder inside temp; anything other than exactly one
    // entry gives an empty path, which the callers reject.
    fs::path folder() {
        auto entries = testing::list_folder(temp_);
        return entries.size() == 1 ? entries[0] : fs::path();
    }

    // Nothing the extraction wrote is a link, and nothing lies outside the folder.
    void expect_contained() {
        // An entry is inside when its path relative to temp begins with a step other than "..".
        // Outside temp only the "outside" folder itself and .zip files may appear.
        for (const auto& e : fs::recursive_directory_iterator(scratch_)) {
            EXPECT_FALSE(e.is_symlink()) << e.path();
            auto relative = e.path().lexically_relative(temp_);
            bool inside = !relative.empty() && *relative.begin() != "..";
            if (!inside) {
                EXPECT_TRUE(e.path() == temp_ || e.path().filename() == "outside" || e.path().extension() == ".zip")
                    << "written outside the installer folder: " << e.path();
            }
        }
    }

    fs::path scratch_, temp_;
    InstallRequest request_;
    RecordingLauncher launcher_;
    bool cleanup_ran_ = false;
};

// Only an .exe or .msi entry at the top level, with a lower-case extension, is started. An MSI
// goes to msiexec in passive mode, and an executable is started directly with the NSIS update
// switches.
TEST_F(ArchiveInstallTest, StartsTheTopLevelInstallerOfAnArchive) {
    struct Case {
        const char* name;
        std::string archive;
        std::string installer;  // relative to the folder; empty: not found
        bool msi;
    };
    const Case cases[] = {
        {"notes and an executable", "notes-and-exe", "setup.exe", false},
        {"an MSI file", "msi", "Vindora.msi", true},
        {"extension in upper case", "upper-case-exe", "", false},
        {"installer only in a subfolder", "exe-in-subfolder", "", false},
        {"a folder named like an installer", "folder-named-exe", "", false},
        {"a longer extension", "longer-extensions", "", false},
        {"an empty archive", "empty", "", false},
        {"a link entry is written as a plain file", "link-named-exe", "setup.exe", false},
    };
    // temp, the launcher and the flag are reset for each case, so an earlier case leaves nothing
    // behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        launcher_ = RecordingLauncher{};
        cleanup_ran_ = false;
        auto result = install(archive(c.archive));
        auto dir = folder();
        ASSERT_FALSE(dir.empty());
        // Without an installer the call fails, cleanup does not run, and the folder keeps what was
        // extracted; the empty archive has nothing to keep.
        if (c.installer.empty()) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.message(), "binary for the current target not found in the archive");
            EXPECT_FALSE(cleanup_ran_);
            // The folder and what was extracted stay.
            if (c.archive != "empty") {
                EXPECT_FALSE(testing::list_folder(dir).empty());
            }
        } else {
            ASSERT_TRUE(result.ok()) << result.message();
            auto installer = dir / c.installer;
            // symlink_status does not follow links, so this checks that the link-named entry was
            // written as a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installer)));
            if (c.msi) {
                EXPECT_EQ(launcher_.started_parameters,
                          "/i \"" + path_text(installer) + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
            } else {
                EXPECT_EQ(launcher_.started_program, path_text(installer));
                EXPECT_EQ(launcher_.started_parameters, "/P /UPDATE /R /ARGS");
            }
            EXPECT_TRUE(cleanup_ran_);
        }
        expect_contained();
    }
}

// Each archive holds an entry whose path would lead out of the folder. The install fails with
// "Invalid file path", nothing lands outside, and after every case no cleanup has run and no
// program was started.
TEST_F(ArchiveInstallTest, RefusesEntriesThatLeadOutOfTheFolder) {
    const char* const cases[] = {
        "parent", "parent-twice", "absolute", "parent-inside", "backslashes",
        // A drive or a data stream in any step, which Windows would follow.
        "drive-in-step", "drive-first", "data-stream", "colon-in-folder",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        auto result = install(archive(name));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), "Invalid file path");
        expect_contained();
    }
    EXPECT_FALSE(cleanup_ran_);
    EXPECT_TRUE(launcher_.started_program.empty());
}

// The archive writes a link entry and then a file through it. Because links are written as plain
// files, that write fails with an operating system error, and "outside" stays empty.
TEST_F(ArchiveInstallTest, NeverFollowsALinkOutOfTheFolder) {
    auto outside = scratch_ / "outside";
    auto result = install(archive("link-then-file"));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find(" (os error "), std::string::npos) << result.message();
    EXPECT_TRUE(fs::is_empty(outside));
    expect_contained();
}

// extract_archive is called directly with a 1 MiB cap on what it unpacks. The bytes written may
// never exceed the cap, whether one entry or several together pass it, and entries that fill it
// exactly succeed.
TEST_F(ArchiveInstallTest, StopsWritingAtTheBoundOnWhatIsUnpacked) {
    constexpr std::uint64_t limit = 1024 * 1024;
    struct Case {
        const char* name;
        const char* archive;
        bool fits;
    };
    const Case cases[] = {
        {"one entry that inflates far past the bound", "bomb", false},
        {"entries that pass it together", "past-bound-together", false},
        {"entries that fill it exactly", "fills-bound", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto package = archive(c.archive);
        EXPECT_LT(package.size(), 128u * 1024) << "the archive itself is small";
        auto folder = temp_ / c.archive;
        fs::create_directories(folder);
        auto result = extract_archive(bytes_of(package), folder, limit);
        std::uint64_t written = 0;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) written += e.file_size();
        EXPECT_LE(written, limit);
        if (c.fits) {
            EXPECT_TRUE(result.ok()) << result.message();
            EXPECT_EQ(written, limit);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.message(), "unsupported Zip archive: the unpacked files are larger than the limit of 1 MiB");
        }
    }
}

TEST_F(ArchiveInstallTest, ReportsBrokenArchivesWithTheReaderTexts) {
    std::string good = archive("good");
    std::string bad_crc = good;
    // The compressed data starts after the 30-byte local header and the name.
    bad_crc[30 + 9 + 2] ^= 0x55;
    struct Case { const char* name; std::string package; std::string error_prefix; };
    const Case cases[] = {
        {"garbage after the signature", std::string("PK\x03\x04", 4) + std::string(200, 'x'), "invalid Zip archive: "},
        {"cut in the middle", good.substr(0, good.size() / 2), "invalid Zip archive: "},
        {"damaged data", bad_crc, "invalid Zip archive: "},
        {"encrypted entry", archive("encrypted"), "unsupported Zip archive: "},
    };
    // Only the prefix of each message is fixed; a broken or cut archive reports "invalid", and an
    // encrypted entry reports "unsupported".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = install(c.package);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message().rfind(c.error_prefix, 0), 0u) << result.message();
    }
    EXPECT_FALSE(cleanup_ran_);
}

}  // namespace
}  // namespace vindora::facilities::updater
