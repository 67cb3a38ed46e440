// The ZIP reader of our own over zlib's raw inflate: the end record (also in
// its ZIP64 form), the central directory, the local headers and stored or
// deflated entries. Encryption, other methods and several disks are refused,
// as libzip refuses them; texts follow libzip's.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "facilities/updater/zip_reader.hpp"

namespace vindora::facilities::updater {
namespace {

// Signatures of the records and the sizes of their fixed parts, before any name, extra field or
// comment.
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
// The end record's comment length is 16 bits, which bounds how far back from the end the search
// for that record goes.
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

base::Error invalid(std::string_view what) { return base::make_error(base::format("invalid Zip archive: {}", what)); }
base::Error unsupported(std::string_view what) {
    return base::make_error(base::format("unsupported Zip archive: {}", what));
}
base::Error not_a_zip() { return invalid("Not a zip archive"); }
base::Error inconsistent() { return invalid("Zip archive inconsistent"); }

// Little-endian fields of the archive; the caller has checked the bounds.
std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each wider read joins two narrower ones with the low half first: bytes 01 02 03 04 read as
// 0x04030201.
std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(read16(p)) | (static_cast<std::uint32_t>(read16(p + 2)) << 16);
}
std::uint64_t read64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(read32(p)) | (static_cast<std::uint64_t>(read32(p + 4)) << 32);
}

// Code page 437, the encoding of names that are neither flagged nor valid
// UTF-8, from 0x80 on.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Bytes below 0x80 are copied as they are; each higher byte is looked up in the table and written
// as UTF-8.
std::string cp437_to_utf8(std::string_view raw) {
    std::string out;
    for (char c : raw) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
            continue;
        }
        char16_t cp = kCp437High[b - 0x80];
        // Values below 0x800 take two UTF-8 bytes and the rest take three, which covers any
        // char16_t that is not a surrogate: 0xE9 gives C3 A9, and 0x2500 gives E2 94 80.
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return out;
}

// One central-directory record with its ZIP64 values applied: sizes and offset are 64-bit so those
// values fit, and the name is already UTF-8.
struct Entry {
    std::string name;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed_size;
    std::uint64_t size;
    std::uint64_t local_offset;
};

// Streams one entry out of its compressed span. Stored data is copied and deflated data is
// inflated. The count and CRC of the output are kept to check against the directory once the data
// ends.
class ZlibEntry : public ZipEntryStream {
public:
    ZlibEntry(std::span<const std::uint8_t> data, const Entry& entry) : data_(data), entry_(entry) {}
    // inflateEnd runs only when start() set up the inflater, so a stored entry or a failed init
    // leaves nothing to free.
    ~ZlibEntry() override {
        if (inflating_) inflateEnd(&stream_);
    }
    // Copying is removed because two copies would both call inflateEnd on the same zlib state.
    ZlibEntry(const ZlibEntry&) = delete;
    ZlibEntry& operator=(const ZlibEntry&) = delete;

    base::Result<void> start() {
        if (entry_.method == kMethodStored) return base::success();
        stream_ = {};
        // Negative window bits: raw deflate data, as ZIP holds it.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return invalid("Zlib error");
        inflating_ = true;
        return base::success();
    }

    base::Result<std::size_t> read(std::span<char> buffer) override {
        // finish(0) runs the size and CRC checks once the data has ended; before that it returns
        // 0.
        if (ended_ || buffer.empty()) return finish(0);
        std::size_t produced = entry_.method == kMethodStored ? copy(buffer) : 0;
        if (entry_.method != kMethodStored) {
            auto inflated = inflate_into(buffer);
            if (!inflated) return inflated.error();
            produced = *inflated;
        }
        // More than the entry claims: its sizes lie.
        if (produced > entry_.size - written_) return inconsistent();
        // The CRC runs over exactly the bytes handed out, in order, so the final check covers the
        // whole entry.
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(buffer.data()), produced);
        written_ += produced;
        return finish(produced);
    }

private:
    std::size_t copy(std::span<char> buffer) {
        // This takes at most what is left of the span; the read that takes the last byte marks the
        // end, so the next read runs the final checks.
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), data_.size() - consumed_));
        std::copy_n(data_.data() + consumed_, n, reinterpret_cast<std::uint8_t*>(buffer.data()));
        consumed_ += n;
        if (consumed_ == data_.size()) ended_ = true;
        return n;
    }

    base::Result<std::size_t> inflate_into(std::span<char> buffer) {
        // zlib counts in uInt, so one call fills at most UINT_MAX bytes of a larger buffer and the
        // caller gets a short count.
        std::size_t want = std::min<std::size_t>(buffer.size(), UINT_MAX);
        stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream_.avail_out = static_cast<uInt>(want);
        // Loops until the buffer is full or the stream ends, and gives zlib more input, at most
        // UINT_MAX bytes at a time, whenever it has used what it had.
        while (stream_.avail_out > 0) {
            if (stream_.avail_in == 0 && consumed_ < data_.size()) {
                auto n = std::min<std::uint64_t>(data_.size() - consumed_, UINT_MAX);
                // zlib's input pointer is not const; inflate only reads through it.
                stream_.next_in = const_cast<Bytef*>(data_.data() + consumed_);
                stream_.avail_in = static_cast<uInt>(n);
                // consumed_ counts the bytes handed to zlib, not the bytes it has read; avail_in
                // holds the remainder.
                consumed_ += n;
            }
            int status = inflate(&stream_, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            // Z_BUF_ERROR with no input left and none to give means the deflate data stops before
            // its end marker.
            if (status == Z_BUF_ERROR && stream_.avail_in == 0 && consumed_ == data_.size()) {
                return invalid("Premature end of file");
            }
            // Any other Z_BUF_ERROR means only that no progress was made this round, and the loop
            // goes on; any other status means the data is damaged.
            if (status != Z_OK && status != Z_BUF_ERROR) return invalid("Compressed data invalid");
        }
        // want minus the space zlib left, which is less than want only when the stream ended early
        // in the buffer.
        return want - stream_.avail_out;
    }

    // At the end of the entry its size and CRC must be those of the directory.
    base::Result<std::size_t> finish(std::size_t produced) {
        // A call that produced bytes, or came before the end, passes its count through; each
        // zero-byte call after the end repeats the checks.
        if (!ended_ || produced != 0) return produced;
        // A short entry fails here: a directory size of 100 with 90 bytes produced at the end
        // gives inconsistent.
        if (written_ != entry_.size) return inconsistent();
        if (crc_ != entry_.crc) return invalid("CRC error");
        return std::size_t{0};
    }

    std::span<const std::uint8_t> data_;  // the entry's compressed bytes
    Entry entry_;
    z_stream stream_{};
    bool inflating_ = false;
    bool ended_ = false;
    std::uint64_t consumed_ = 0;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32_z(0, nullptr, 0);
};

// Holds the parsed directory and the whole archive span; an entry's method, flags and local header
// are checked only when it is opened.
class ZlibArchive : public ZipArchive {
public:
    ZlibArchive(std::span<const std::uint8_t> archive, std::vector<Entry> entries)
        : archive_(archive), entries_(std::move(entries)) {}

    std::size_t entry_count() const override { return entries_.size(); }

    base::Result<std::string> entry_name(std::size_t index) override {
        if (index >= entries_.size()) return invalid("Invalid argument");
        return entries_[index].name;
    }

    base::Result<std::unique_ptr<ZipEntryStream>> open_entry(std::size_t index) override {
        if (index >= entries_.size()) return invalid("Invalid argument");
        const Entry& entry = entries_[index];
        if (entry.flags & kFlagEncrypted) return unsupported("No password provided");
        if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
            return unsupported("Compression method not supported");
        }
        // A stored entry's data is its content, so the two sizes must be equal.
        if (entry.method == kMethodStored && entry.compressed_size != entry.size) return inconsistent();
        // The second test is a subtraction so that offset plus header size cannot wrap around.
        if (entry.local_offset > archive_.size() || archive_.size() - entry.local_offset < kLocalHeaderSize) {
            return inconsistent();
        }
        const std::uint8_t* local = archive_.data() + entry.local_offset;
        if (read32(local) != kLocalHeaderSignature) return inconsistent();
        // The data follows the local header's own name and extra field, whose lengths may differ
        // from the central ones: at offset 1000 with lengths 8 and 4, the data starts at 1042.
        std::uint64_t start = entry.local_offset + kLocalHeaderSize + read16(local + 26) + read16(local + 28);
        // The compressed size comes from the directory; the local header's sizes are not read.
        if (start > archive_.size() || archive_.size() - start < entry.compressed_size) {
            return invalid("Premature end of file");
        }
        auto stream = std::make_unique<ZlibEntry>(
            archive_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(entry.compressed_size)), entry);
        // The inflater is set up before the stream is handed out, so a zlib init failure becomes
        // an error of open_entry.
        auto started = stream->start();
        if (!started) return started.error();
        return std::unique_ptr<ZipEntryStream>(std::move(stream));
    }

private:
    std::span<const std::uint8_t> archive_;
    std::vector<Entry> entries_;
};

struct Directory {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t entries;
    std::uint64_t end;  // where the end records start: the directory lies before
};

// The end record nearest the end of the archive whose comment fits, then its
// ZIP64 form when a locator stands before it.
base::Result<Directory> find_directory(std::span<const std::uint8_t> archive) {
    if (archive.size() < kEndSize) return not_a_zip();
    // The record can start no earlier than the longest comment allows: in a 100000-byte archive
    // the search covers offsets 34443 through 99978.
    std::size_t lowest = archive.size() - kEndSize > kMaxCommentSize ? archive.size() - kEndSize - kMaxCommentSize : 0;
    std::optional<std::size_t> found;
    // Walks backwards from the last offset where a record fits, so the match nearest the end wins;
    // a match whose comment would run past the archive is passed over.
    for (std::size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
        const std::uint8_t* p = archive.data() + at;
        if (read32(p) == kEndSignature && at + kEndSize + read16(p + 20) <= archive.size()) {
            found = at;
            break;
        }
    }
    if (!found) return not_a_zip();
    const std::uint8_t* end = archive.data() + *found;
    // Offset, size and entry count start from the 32-bit and 16-bit fields and are replaced when
    // ZIP64 records exist.
    Directory directory{read32(end + 16), read32(end + 12), read16(end + 10), *found};
    // Several disks show as a nonzero disk number or start disk, or as this disk's entry count
    // differing from the total.
    bool several_disks = read16(end + 4) != 0 || read16(end + 6) != 0 || read16(end + 8) != read16(end + 10);

    // The ZIP64 locator, when there is one, sits right before the end record.
    if (*found >= kZip64LocatorSize && read32(end - kZip64LocatorSize) == kZip64LocatorSignature) {
        const std::uint8_t* locator = end - kZip64LocatorSize;
        std::uint64_t at = read64(locator + 8);
        if (read32(locator + 4) != 0 || read32(locator + 16) > 1) return unsupported("Multi-disk zip archives not supported");
        // The ZIP64 end record must lie wholly before the locator; the subtractions keep a huge
        // offset from wrapping around.
        if (at > *found - kZip64LocatorSize || *found - kZip64LocatorSize - at < kZip64EndSize) return inconsistent();
        const std::uint8_t* end64 = archive.data() + at;
        if (read32(end64) != kZip64EndSignature) return inconsistent();
        several_disks = read32(end64 + 16) != 0 || read32(end64 + 20) != 0 || read64(end64 + 24) != read64(end64 + 32);
        // The directory's end becomes the ZIP64 record's offset, because the directory must lie
        // before that record.
        directory = {read64(end64 + 48), read64(end64 + 40), read64(end64 + 32), at};
    }
    if (several_disks) return unsupported("Multi-disk zip archives not supported");
    // The directory must fit between its offset and the end records and hold 46 bytes for each
    // entry it claims: 1000 bytes allow at most 21 entries. This also bounds the reserve in
    // read_directory.
    if (directory.offset > directory.end || directory.end - directory.offset < directory.size ||
        directory.entries > directory.size / kCentralHeaderSize) {
        return inconsistent();
    }
    return directory;
}

// The fields that are all ones in the directory come from the ZIP64 extra
// field, in its fixed order; the Info-ZIP Unicode path replaces the name when
// it was written for this very name.
base::Result<void> read_extra_fields(std::span<const std::uint8_t> extra, Entry& entry, std::string_view raw_name,
                                     bool size_in_extra, bool compressed_in_extra, bool offset_in_extra) {
    // Each field is a 2-byte id and a 2-byte length before its data; trailing bytes too short for
    // that header are ignored.
    while (extra.size() >= 4) {
        std::uint16_t id = read16(extra.data());
        std::uint16_t length = read16(extra.data() + 2);
        if (extra.size() - 4 < length) return inconsistent();
        auto field = extra.subspan(4, length);
        if (id == kZip64ExtraId) {
            std::size_t at = 0;
            // The ZIP64 field holds only the values that were all ones in the directory, in the
            // order size, compressed size, offset, 8 bytes each: with only the offset wanted, it
            // is read from the first 8 bytes.
            for (auto [wanted, target] : {std::pair{size_in_extra, &entry.size},
                                          std::pair{compressed_in_extra, &entry.compressed_size},
                                          std::pair{offset_in_extra, &entry.local_offset}}) {
                if (!wanted) continue;
                if (field.size() - at < 8) return inconsistent();
                *target = read64(field.data() + at);
                at += 8;
            }
            // Clearing the wants makes any later ZIP64 field change nothing, and lets the final
            // check see that they were met.
            size_in_extra = compressed_in_extra = offset_in_extra = false;
        } else if (id == kUnicodePathExtraId && field.size() >= 5 && field[0] == 1) {
            // The Unicode path is a version byte of 1, a 4-byte CRC of the name as stored, then
            // UTF-8 text. The text is taken only when that CRC matches and the text is valid
            // UTF-8.
            auto name_crc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw_name.data()),
                                    raw_name.size());
            std::string name(reinterpret_cast<const char*>(field.data() + 5), field.size() - 5);
            if (read32(field.data() + 1) == name_crc && base::is_valid_utf8(name)) entry.name = name;
        }
        extra = extra.subspan(4u + length);
    }
    // A value marked as stored in the extra field but not found there makes the entry
    // inconsistent.
    if (size_in_extra || compressed_in_extra || offset_in_extra) return inconsistent();
    return base::success();
}

base::Result<std::vector<Entry>> read_directory(std::span<const std::uint8_t> archive, const Directory& directory) {
    auto rest = archive.subspan(static_cast<std::size_t>(directory.offset), static_cast<std::size_t>(directory.size));
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(directory.entries));
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        if (rest.size() < kCentralHeaderSize || read32(rest.data()) != kCentralHeaderSignature) return inconsistent();
        const std::uint8_t* p = rest.data();
        std::size_t name_size = read16(p + 28);
        std::size_t extra_size = read16(p + 30);
        std::size_t comment_size = read16(p + 32);
        // The name, extra field and comment must fit in what remains of the directory; three
        // 16-bit lengths cannot overflow when added in size_t.
        if (rest.size() - kCentralHeaderSize < name_size + extra_size + comment_size) return inconsistent();
        Entry entry{};
        entry.flags = read16(p + 8);
        entry.method = read16(p + 10);
        entry.crc = read32(p + 16);
        entry.compressed_size = read32(p + 20);
        entry.size = read32(p + 24);
        entry.local_offset = read32(p + 42);
        // The disk number must be 0 or 0xFFFF.
        if (read16(p + 34) != 0 && read16(p + 34) != 0xFFFF) {
            return unsupported("Multi-disk zip archives not supported");
        }
        std::string raw(reinterpret_cast<const char*>(p + kCentralHeaderSize), name_size);
        // A NUL would end the name early wherever it is used as C text.
        std::replace(raw.begin(), raw.end(), '\0', ' ');
        // A name flagged as UTF-8 that is not valid UTF-8 is refused rather than converted.
        if (entry.flags & kFlagUtf8) {
            if (!base::is_valid_utf8(raw)) return inconsistent();
            entry.name = raw;
        } else {
            entry.name = base::is_valid_utf8(raw) ? raw : cp437_to_utf8(raw);
        }
        auto extra = rest.subspan(kCentralHeaderSize + name_size, extra_size);
        // The raw bytes, NULs included, go to the Unicode-path CRC check; a 32-bit field of all
        // ones marks its value as stored in the ZIP64 extra field.
        auto read = read_extra_fields(extra, entry, {reinterpret_cast<const char*>(p + kCentralHeaderSize), name_size},
                                      entry.size == 0xFFFFFFFF, entry.compressed_size == 0xFFFFFFFF,
                                      entry.local_offset == 0xFFFFFFFF);
        if (!read) return read.error();
        entries.push_back(std::move(entry));
        rest = rest.subspan(kCentralHeaderSize + name_size + extra_size + comment_size);
    }
    return entries;
}

}  // namespace

// Fails at the first bad end record or directory record; no entry's data is looked at until that
// entry is opened.
base::Result<std::unique_ptr<ZipArchive>> open_zip_archive(std::span<const std::uint8_t> archive) {
    auto directory = find_directory(archive);
    if (!directory) return directory.error();
    auto entries = read_directory(archive, *directory);
    if (!entries) return entries.error();
    return std::unique_ptr<ZipArchive>(std::make_unique<ZlibArchive>(archive, std::move(*entries)));
}

}  // namespace vindora::facilities::updater
