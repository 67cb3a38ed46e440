// ZIP extraction of an update package into a fresh folder. Properties: nothing
// is written outside that folder, nothing but folders and regular files is
// made, and an entry name maps to a relative path without ".." steps.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "facilities/updater/installer.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

namespace fs = std::filesystem;
using vindora::fuzz::require;

// root/ holds only guard/inner/, the folder extracted into; a name that led
// out by one or two steps would land in root/ or guard/.
struct Folders {
    fs::path root;
    fs::path inner;
};

const Folders& folders() {
    static const Folders made = [] {
        std::string pattern = (fs::temp_directory_path() / "vindora-zip-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) vindora::fuzz::property_failed("a temporary folder can be made");
        Folders f{pattern, fs::path(pattern) / "guard" / "inner"};
        fs::create_directories(f.inner);
        std::atexit([] { std::error_code ignored; fs::remove_all(folders().root, ignored); });
        return f;
    }();
    return made;
}

void check_only_inside(const Folders& f) {
    for (const auto& entry : fs::directory_iterator(f.root)) {
        require(entry.path().filename() == "guard", "nothing is written beside the folder", entry.path().string());
    }
    for (const auto& entry : fs::directory_iterator(f.root / "guard")) {
        require(entry.path().filename() == "inner", "nothing is written beside the folder", entry.path().string());
    }
    for (const auto& entry : fs::recursive_directory_iterator(f.inner)) {
        const auto status = entry.symlink_status();
        require(fs::is_directory(status) || fs::is_regular_file(status), "only folders and files are made",
                entry.path().string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vindora::facilities::updater;
    const auto& f = folders();

    // The name check on its own, with the input as one name.
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    if (auto relative = archive_entry_path(name)) {
        require(relative->is_relative() && !relative->has_root_name() && !relative->has_root_directory(),
                "an entry path is relative", name);
        for (const auto& step : *relative) require(step != "..", "an entry path has no \"..\" step", name);
    }

    // A small bound keeps the runs from filling the disk.
    (void)extract_archive(std::span<const std::uint8_t>(data, size), f.inner, 1024 * 1024);
    check_only_inside(f);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(f.inner)) fs::remove_all(entry.path(), ignored);
    return 0;
}
