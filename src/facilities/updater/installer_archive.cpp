// ZIP extraction with libzip.
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "facilities/updater/installer.hpp"

namespace vindora::facilities::updater {
namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string archive_error_text(zip_error_t* error) {
    std::string message = zip_error_strerror(error);
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
        case ZIP_ER_EOF:
        case ZIP_ER_ZLIB:
        case ZIP_ER_COMPRESSED_DATA:
            return base::format("invalid Zip archive: {}", message);
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_MULTIDISK:
            return base::format("unsupported Zip archive: {}", message);
        default:
            return message;
    }
}

std::string archive_error_text(zip_t* archive) { return archive_error_text(zip_get_error(archive)); }

std::string too_large_text(std::uint64_t limit) {
    constexpr std::uint64_t mib = 1024 * 1024;
    auto size = limit % mib == 0 ? base::format("{} MiB", limit / mib) : base::format("{} bytes", limit);
    return base::format("unsupported Zip archive: the unpacked files are larger than the limit of {}", size);
}

}  // namespace

base::Result<void> extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                                   std::uint64_t max_unpacked) {
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the package where it lies in memory: no second copy.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        auto text = archive_error_text(&error);
        zip_error_fini(&error);
        return base::make_error(text);
    }
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        zip_source_free(source);
        auto text = archive_error_text(&error);
        zip_error_fini(&error);
        return base::make_error(text);
    }
    zip_error_fini(&error);

    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    struct Entry {
        zip_uint64_t index;
        std::filesystem::path path;
        bool directory;
    };
    // Every name is checked before anything is written. Entries are only ever
    // written as folders and regular files (never as links), so nothing that the
    // extraction creates can lead out of the folder.
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(zip.get(), index, 0);
        if (name == nullptr) return base::make_error(archive_error_text(zip.get()));
        std::string_view text(name);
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

        std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(zip.get(), entry.index, 0));
        if (!file) return base::make_error(archive_error_text(zip.get()));
        errno = 0;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) return base::make_error(base::os_error_text({errno != 0 ? errno : EIO, std::generic_category()}));
        while (true) {
            zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
            if (n < 0) return base::make_error(archive_error_text(zip_file_get_error(file.get())));
            if (n == 0) break;
            if (static_cast<std::uint64_t>(n) > max_unpacked - unpacked) {
                return base::make_error(too_large_text(max_unpacked));
            }
            unpacked += static_cast<std::uint64_t>(n);
            out.write(buffer.data(), static_cast<std::streamsize>(n));
        }
        out.close();
        if (!out) return base::make_error(base::os_error_text({errno != 0 ? errno : EIO, std::generic_category()}));
    }
    return base::success();
}

}  // namespace vindora::facilities::updater
