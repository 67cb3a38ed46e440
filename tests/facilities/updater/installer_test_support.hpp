/*
 * Test helpers for the installer tests: a launcher that records what it was asked to start and
 * never starts anything, a scratch folder under the system temporary directory, and small file and
 * byte helpers. RecordingLauncher::start stores the program and parameters, notes whether the
 * program file existed, then throws, fails or succeeds as its public fields say. end_process
 * throws ProcessEnded, so the hand-over that never returns in the product becomes an exception a
 * test can catch.
 */
#pragma once
// A launcher that records the hand-over instead of starting anything, and a
// fresh folder that stands in for the temporary folder.

#include <filesystem>
#include <fstream>
#include <optional>
#include <new>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/installer_launcher.hpp"

namespace vindora::facilities::updater::testing {

// Thrown by RecordingLauncher::end_process in place of ending the process; tests catch it to learn
// that the hand-over completed.
struct ProcessEnded {};

class RecordingLauncher : public platform::InstallerLauncher {
public:
    // The program and parameters are recorded first, so even a start that throws or fails leaves
    // them for the test to check.
    base::Result<void> start(const std::string& program, const std::string& parameters) override {
        started_program = program;
        started_parameters = parameters;
        // The u8string conversion reads the program text as UTF-8 rather than in the platform's
        // narrow encoding.
        installer_existed_at_start = std::filesystem::exists(std::filesystem::path(
            std::u8string(reinterpret_cast<const char8_t*>(program.data()), program.size())));
        // throws is checked before failure, so a row that sets both throws.
        if (throws) throw std::bad_alloc();
        if (!failure.empty()) return base::make_error(failure);
        return base::success();
    }
    // root empty means the system root is unknown, which makes the installer start plain
    // msiexec.exe.
    std::optional<std::string> system_root() const override { return root; }
    // Throwing keeps [[noreturn]] true: control never comes back to the caller.
    [[noreturn]] void end_process() override { throw ProcessEnded{}; }

    std::optional<std::string> root;
    std::string failure;  // when set, the start fails with this text
    bool throws = false;  // the start throws as an allocation that fails would
    std::string started_program, started_parameters;
    bool installer_existed_at_start = false;
};

// The random number keeps parallel or repeated runs apart; create_directories does not fail if the
// folder already exists.
inline std::filesystem::path make_scratch_folder(const std::string& name) {
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Reads the file as binary bytes; a missing file gives an empty string, since the stream is not
// open and nothing is copied.
inline std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists the folder's entries in whatever order the directory iterator yields; a missing folder
// throws filesystem_error.
inline std::vector<std::filesystem::path> list_folder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder)) entries.push_back(e.path());
    return entries;
}

// The span views text's own bytes without copying, so the text must outlive the span.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vindora::facilities::updater::testing
