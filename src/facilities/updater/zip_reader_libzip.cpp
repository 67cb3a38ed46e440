// The ZIP reader over libzip.
#include <zip.h>

#include "base/text.hpp"
#include "facilities/updater/zip_reader.hpp"

namespace vindora::facilities::updater {
namespace {

// Deleter for the owned archive: zip_discard closes it without writing anything back, which fits
// an archive opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Maps libzip's error codes onto the prefixes the readers share: damage gets "invalid Zip archive:
// "; encryption, unknown methods and several disks get "unsupported Zip archive: "; any other code
// keeps libzip's text alone.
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

class LibzipEntry : public ZipEntryStream {
public:
    explicit LibzipEntry(zip_file_t* file) : file_(file) {}
    base::Result<std::size_t> read(std::span<char> buffer) override {
        // A negative count is libzip's failure, and zero is the end of the entry, passed on as is.
        zip_int64_t n = zip_fread(file_.get(), buffer.data(), buffer.size());
        if (n < 0) return base::make_error(archive_error_text(zip_file_get_error(file_.get())));
        return static_cast<std::size_t>(n);
    }

private:
    std::unique_ptr<zip_file_t, EntryCloser> file_;
};

class LibzipArchive : public ZipArchive {
public:
    explicit LibzipArchive(zip_t* zip) : zip_(zip) {}
    std::size_t entry_count() const override {
        return static_cast<std::size_t>(zip_get_num_entries(zip_.get(), 0));
    }
    base::Result<std::string> entry_name(std::size_t index) override {
        // Flags 0 leaves the name's encoding to libzip's default guess, which turns names not
        // flagged as UTF-8 into UTF-8.
        const char* name = zip_get_name(zip_.get(), index, 0);
        if (name == nullptr) return base::make_error(archive_error_text(zip_get_error(zip_.get())));
        return std::string(name);
    }
    base::Result<std::unique_ptr<ZipEntryStream>> open_entry(std::size_t index) override {
        zip_file_t* file = zip_fopen_index(zip_.get(), index, 0);
        if (file == nullptr) return base::make_error(archive_error_text(zip_get_error(zip_.get())));
        return std::unique_ptr<ZipEntryStream>(std::make_unique<LibzipEntry>(file));
    }

private:
    std::unique_ptr<zip_t, ArchiveCloser> zip_;
};

}  // namespace

// The 0 flag on the buffer source means libzip never frees the caller's bytes, so the span must
// outlive the returned archive and every entry opened from it.
base::Result<std::unique_ptr<ZipArchive>> open_zip_archive(std::span<const std::uint8_t> archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the package where it lies in memory: no second copy.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    if (source == nullptr) {
        auto text = archive_error_text(&error);
        zip_error_fini(&error);
        return base::make_error(text);
    }
    // On success the archive takes over the source; on failure it does not, so only the failure
    // branch frees the source.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (zip == nullptr) {
        zip_source_free(source);
        auto text = archive_error_text(&error);
        zip_error_fini(&error);
        return base::make_error(text);
    }
    // The error record is released on every path once its text has been taken.
    zip_error_fini(&error);
    return std::unique_ptr<ZipArchive>(std::make_unique<LibzipArchive>(zip));
}

}  // namespace vindora::facilities::updater
