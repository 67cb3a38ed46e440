#pragma once
// Reading a ZIP archive that lies in memory. Each build links one reader:
// libzip on Linux, our own over zlib's raw inflate on Windows (Debian has no
// mingw build of libzip). Both answer the same entries, names and bytes, and
// their errors start with "invalid Zip archive: " (damaged) or "unsupported
// Zip archive: " (encryption, other methods, several disks).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.hpp"

namespace vindora::facilities::updater {

// The bytes of one entry, inflated and checked against its CRC at the end.
class ZipEntryStream {
public:
    virtual ~ZipEntryStream() = default;
    // Fills up to buffer.size() bytes; 0 at the end of the entry.
    virtual base::Result<std::size_t> read(std::span<char> buffer) = 0;
};

class ZipArchive {
public:
    virtual ~ZipArchive() = default;
    virtual std::size_t entry_count() const = 0;
    // The entry's name as UTF-8: names not flagged as UTF-8 that are not valid
    // UTF-8 are read as code page 437.
    virtual base::Result<std::string> entry_name(std::size_t index) = 0;
    virtual base::Result<std::unique_ptr<ZipEntryStream>> open_entry(std::size_t index) = 0;
};

// The archive must outlive what this answers; nothing is copied.
base::Result<std::unique_ptr<ZipArchive>> open_zip_archive(std::span<const std::uint8_t> archive);

}  // namespace vindora::facilities::updater
