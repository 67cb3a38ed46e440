// ZIP extraction over the build's ZIP reader: one set of rules for names,
// links, regular files and the bound on what is unpacked, whichever reader.
#include <cerrno>
#include <fstream>
#include <vector>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "facilities/updater/installer.hpp"
#include "facilities/updater/zip_reader.hpp"

namespace vindora::facilities::updater {
namespace {

std::string too_large_text(std::uint64_t limit) {
    constexpr std::uint64_t mib = 1024 * 1024;
    auto size = limit % mib == 0 ? base::format("{} MiB", limit / mib) : base::format("{} bytes", limit);
    return base::format("unsupported Zip archive: the unpacked files are larger than the limit of {}", size);
}

}  // namespace

base::Result<void> extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                                   std::uint64_t max_unpacked) {
    auto zip = open_zip_archive(archive);
    if (!zip) return zip.error();

    struct Entry {
        std::size_t index;
        std::filesystem::path path;
        bool directory;
    };
    // Every name is checked before anything is written. Entries are only ever
    // written as folders and regular files (never as links), so nothing that the
    // extraction creates can lead out of the folder.
    std::vector<Entry> entries;
    std::size_t count = (*zip)->entry_count();
    for (std::size_t index = 0; index < count; ++index) {
        auto name = (*zip)->entry_name(index);
        if (!name) return name.error();
        std::string_view text(*name);
        auto relative = archive_entry_path(text);
        if (!relative) return base::make_error("Invalid file path");
        if (relative->empty()) continue;
        entries.push_back({index, *relative, text.back() == '/' || text.back() == '\\'});
    }

    std::vector<char> buffer(64 * 1024);
    // Counted as written, not as the archive claims: a small archive may
    // inflate to far more than its headers say.
    std::uint64_t unpacked = 0;
    for (const auto& entry : entries) {
        auto target = folder / entry.path;
        std::error_code fs_error;
        std::filesystem::create_directories(entry.directory ? target : target.parent_path(), fs_error);
        if (fs_error) return base::make_error(base::os_error_text(fs_error));
        if (entry.directory) continue;

        auto file = (*zip)->open_entry(entry.index);
        if (!file) return file.error();
        errno = 0;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) return base::make_error(base::os_error_text({errno != 0 ? errno : EIO, std::generic_category()}));
        while (true) {
            auto n = (*file)->read(buffer);
            if (!n) return n.error();
            if (*n == 0) break;
            if (*n > max_unpacked - unpacked) return base::make_error(too_large_text(max_unpacked));
            unpacked += *n;
            out.write(buffer.data(), static_cast<std::streamsize>(*n));
        }
        out.close();
        if (!out) return base::make_error(base::os_error_text({errno != 0 ? errno : EIO, std::generic_category()}));
    }
    return base::success();
}

}  // namespace vindora::facilities::updater
