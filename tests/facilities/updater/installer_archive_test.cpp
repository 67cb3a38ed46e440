// ZIP packages: real archives written by Python's zipfile module and Info-ZIP's
// zip, extracted into the installer folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "facilities/updater/installer.hpp"
#include "facilities/updater/installer_test_support.hpp"

#ifndef VINDORA_MAKE_TEST_ARCHIVE
#error "VINDORA_MAKE_TEST_ARCHIVE must name the archive script"
#endif

namespace vindora::facilities::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::ProcessEnded;
using testing::RecordingLauncher;

class ArchiveInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = testing::make_scratch_folder("vindora-archive-test");
        temp_ = scratch_ / "temp";
        fs::create_directories(temp_);
        fs::create_directories(scratch_ / "outside");
        request_ = {"Vindora", "2.0.0", {}, [this] { cleanup_ran_ = true; }, temp_};
    }
    void TearDown() override { fs::remove_all(scratch_); }

    // Writes one archive per entry list in a single run of the script (Python
    // starts slowly) and answers their bytes.
    std::vector<std::string> make_archives(const std::vector<std::vector<std::string>>& archives) {
        std::string command = std::string("/usr/bin/python3 ") + VINDORA_MAKE_TEST_ARCHIVE;
        for (std::size_t i = 0; i < archives.size(); ++i) {
            command += " " + (scratch_ / ("p" + std::to_string(i) + ".zip")).string();
            for (const auto& e : archives[i]) command += " '" + e + "'";
            command += " --";
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> out;
        for (std::size_t i = 0; i < archives.size(); ++i) {
            auto path = scratch_ / ("p" + std::to_string(i) + ".zip");
            out.push_back(testing::read_all(path));
            fs::remove(path);
        }
        return out;
    }
    std::string make_archive(const std::vector<std::string>& entries) { return make_archives({entries})[0]; }
    // The archives of a table whose cases list their entries.
    template <class Cases>
    std::vector<std::string> make_archives_of(const Cases& cases) {
        std::vector<std::vector<std::string>> entry_lists;
        for (const auto& c : cases) entry_lists.push_back(c.entries);
        return make_archives(entry_lists);
    }

    base::Result<void> install(const std::string& package) {
        try {
            return install_update(bytes_of(package), request_, launcher_);
        } catch (const ProcessEnded&) {
            return base::success();
        }
    }

    fs::path folder() {
        auto entries = testing::list_folder(temp_);
        return entries.size() == 1 ? entries[0] : fs::path();
    }

    // Nothing the extraction wrote is a link, and nothing lies outside the folder.
    void expect_contained() {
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

TEST_F(ArchiveInstallTest, StartsTheTopLevelInstallerOfAnArchive) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string installer;  // relative to the folder; empty: not found
        bool msi;
    };
    const Case cases[] = {
        {"notes and an executable", {"file:notes.txt=read me", "file:setup.exe=MZ setup"}, "setup.exe", false},
        {"an MSI file", {"dir:docs", "file:docs/a.txt=x", "file:Vindora.msi=msi"}, "Vindora.msi", true},
        {"extension in upper case", {"file:SETUP.EXE=MZ", "file:notes.txt=x"}, "", false},
        {"installer only in a subfolder", {"file:sub/setup.exe=MZ"}, "", false},
        {"a folder named like an installer", {"dir:tools.exe", "file:tools.exe/readme=x"}, "", false},
        {"a longer extension", {"file:setup.exe.txt=x", "file:setup.msix=x"}, "", false},
        {"an empty archive", {}, "", false},
        {"a link entry is written as a plain file", {"link:setup.exe=/bin/sh"}, "setup.exe", false},
    };
    auto archives = make_archives_of(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        launcher_ = RecordingLauncher{};
        cleanup_ran_ = false;
        auto result = install(archives[i]);
        auto dir = folder();
        ASSERT_FALSE(dir.empty());
        if (c.installer.empty()) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.message(), "binary for the current target not found in the archive");
            EXPECT_FALSE(cleanup_ran_);
            // The folder and what was extracted stay.
            if (!c.entries.empty()) {
                EXPECT_FALSE(testing::list_folder(dir).empty());
            }
        } else {
            ASSERT_TRUE(result.ok()) << result.message();
            auto installer = dir / c.installer;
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

TEST_F(ArchiveInstallTest, RefusesEntriesThatLeadOutOfTheFolder) {
    const std::vector<std::vector<std::string>> cases = {
        {"file:setup.exe=MZ", "file:../evil.exe=x"},
        {"file:setup.exe=MZ", "file:../../outside/evil.exe=x"},
        {"file:/tmp/evil.exe=x", "file:setup.exe=MZ"},
        {"file:a/../../evil.exe=x"},
        {"file:..\\..\\outside\\evil.exe=x"},
        // A drive or a data stream in any step, which Windows would follow.
        {"file:setup.exe=MZ", "file:a/D:/evil.exe=x"},
        {"file:C:x=x", "file:setup.exe=MZ"},
        {"file:setup.exe=MZ", "file:x/y:stream=x"},
        {"file:a:b/c=x"},
    };
    auto archives = make_archives(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].back());
        auto result = install(archives[i]);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), "Invalid file path");
        expect_contained();
    }
    EXPECT_FALSE(cleanup_ran_);
    EXPECT_TRUE(launcher_.started_program.empty());
}

TEST_F(ArchiveInstallTest, NeverFollowsALinkOutOfTheFolder) {
    auto outside = scratch_ / "outside";
    auto result = install(make_archive({"link:out=" + outside.string(), "file:out/setup.exe=MZ evil"}));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find(" (os error "), std::string::npos) << result.message();
    EXPECT_TRUE(fs::is_empty(outside));
    expect_contained();
}

TEST_F(ArchiveInstallTest, StopsWritingAtTheBoundOnWhatIsUnpacked) {
    constexpr std::uint64_t limit = 1024 * 1024;
    auto zeros = [](const char* name, std::uint64_t size) { return std::string("zeros:") + name + "=" + std::to_string(size); };
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        bool fits;
    };
    const Case cases[] = {
        {"one entry that inflates far past the bound", {zeros("setup.exe", 16 * limit)}, false},
        {"entries that pass it together", {zeros("a.bin", limit / 2), zeros("setup.exe", limit / 2 + 1)}, false},
        {"entries that fill it exactly", {zeros("a.bin", limit / 2), zeros("setup.exe", limit / 2)}, true},
    };
    auto archives = make_archives_of(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_LT(archives[i].size(), 128u * 1024) << "the archive itself is small";
        auto folder = temp_ / ("x" + std::to_string(i));
        fs::create_directories(folder);
        auto result = extract_archive(bytes_of(archives[i]), folder, limit);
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
    std::string good = make_archive({"file:setup.exe=" + std::string(2000, 'a')});
    std::string bad_crc = good;
    // The compressed data starts after the 30-byte local header and the name.
    bad_crc[30 + 9 + 2] ^= 0x55;
    ASSERT_EQ(std::system(("cd " + scratch_.string() + " && echo MZ > setup.exe && zip -q -P secret enc.zip setup.exe")
                              .c_str()),
              0);
    struct Case { const char* name; std::string package; std::string error_prefix; };
    const Case cases[] = {
        {"garbage after the signature", std::string("PK\x03\x04", 4) + std::string(200, 'x'), "invalid Zip archive: "},
        {"cut in the middle", good.substr(0, good.size() / 2), "invalid Zip archive: "},
        {"damaged data", bad_crc, "invalid Zip archive: "},
        {"encrypted entry", testing::read_all(scratch_ / "enc.zip"), "unsupported Zip archive: "},
    };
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
