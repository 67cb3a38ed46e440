/*
 * Turns an update package into an installer on disk and starts it. install_update takes the kind
 * from the leading bytes and asks the launcher before touching anything. It then makes a fresh
 * folder under the temporary folder and either extracts a ZIP archive and picks its installer, or
 * writes the bare bytes to a named file. The MSI or NSIS command is built from that path, the
 * clean-up runs and the launcher starts the installer. Two guard structs act on scope exit, each
 * unless the start succeeded: one undoes the clean-up and one deletes the bare installer file.
 */
#include "facilities/updater/installer.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "base/os_error.hpp"
#include "base/text.hpp"

namespace vindora::facilities::updater {
namespace {

// Sixty-two symbols for the random suffix; a clash with an existing name only costs another
// attempt.
constexpr std::string_view kFolderNameSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Attempts before giving up on an unused name; only an existing entry leads to another try.
constexpr int kFolderAttempts = 100;

// Data shorter than the prefix never matches, so a short package gives no kind rather than a read
// past its end.
bool starts_with_bytes(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
    if (data.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The product and version become part of file names; a separator in them would
// move the files elsewhere.
bool is_file_name_part(std::string_view text) {
    // Rejects empty text, any of the three separators (the colon included), an embedded NUL and
    // the two dot names; for example "1.2/../x" fails on the slash.
    return !text.empty() && text.find_first_of("/\\:") == std::string_view::npos &&
           text.find('\0') == std::string_view::npos && text != "." && text != "..";
}

// Built from a char8_t string so that std::filesystem takes the bytes as UTF-8 and not in the
// system's narrow encoding.
std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// errno is zeroed before each stream call, so zero here means the library set no code; EIO is used
// then so that the error still has a text.
std::error_code last_errno_or_io_error() {
    int code = errno != 0 ? errno : EIO;
    return {code, std::generic_category()};
}

// The state is checked again after close because buffered bytes are only flushed there, so a
// failed flush shows up at that point.
base::Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return base::make_error(base::os_error_text(last_errno_or_io_error()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return base::make_error(base::os_error_text(last_errno_or_io_error()));
    return base::success();
}

// Holds a reference to the request's function, so the request must outlive the guard; an empty
// function is skipped and an exception from it is swallowed.
struct UndoUnlessStarted {
    const std::function<void()>& undo;
    bool started = false;
    ~UndoUnlessStarted() {
        if (started || !undo) return;
        try {
            undo();
        } catch (...) {
            // The start's own failure is what gets reported.
        }
    }
};

// The bare installer is deleted again unless it was handed over, also when
// the start throws.
struct RemoveUnlessStarted {
    // Set only for a bare installer; files extracted from an archive are left in the folder.
    std::optional<std::filesystem::path> file;
    bool started = false;
    ~RemoveUnlessStarted() {
        if (started || !file) return;
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
    }
};

}  // namespace

// Goes through u8string so the text is UTF-8 on every platform, copied byte by byte from char8_t
// into char.
std::string path_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Prefixes are tried in order and the first match decides; the ZIP test accepts four leading
// signatures, one of them eight bytes long. A package matching none gives nothing, which
// install_update reports as an invalid format.
std::optional<PackageKind> detect_package_kind(std::span<const std::uint8_t> package) {
    if (starts_with_bytes(package, {0x50, 0x4B, 0x03, 0x04}) || starts_with_bytes(package, {0x50, 0x4B, 0x05, 0x06}) ||
        starts_with_bytes(package, {0x50, 0x4B, 0x07, 0x08}) ||
        starts_with_bytes(package, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04})) {
        return PackageKind::zip;
    }
    if (starts_with_bytes(package, {0x4D, 0x5A})) return PackageKind::nsis;
    if (starts_with_bytes(package, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::msi;
    return std::nullopt;
}

base::Result<std::filesystem::path> create_installer_folder(const std::filesystem::path& parent,
                                                           const std::string& product_name,
                                                           const std::string& version) {
    // Both parts go into the folder name and later into the bare installer's file name, so they
    // are checked once here.
    if (!is_file_name_part(product_name) || !is_file_name_part(version)) {
        return base::make_error(base::format("the version {} cannot be part of a file name", version));
    }
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kFolderNameSymbols.size() - 1);
    std::string prefix = base::format("{}-{}-updater-", product_name, version);
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::string name = prefix;
        // Each attempt draws six new symbols, for example the prefix "Vindora-1.2-updater-"
        // followed by "a9Xq0Z".
        for (int i = 0; i < 6; ++i) name.push_back(kFolderNameSymbols[pick(random)]);
        auto folder = parent / utf8_path(name);
        std::error_code error;
        // create_directory fails on any existing entry: the folder is always a new one.
        if (std::filesystem::create_directory(folder, error)) return folder;
        // A false return without error (an existing directory) and file_exists both lead to
        // another name; any other error ends the loop at once.
        if (error && error != std::errc::file_exists) return base::make_error(base::os_error_text(error));
    }
    // Reached only when all hundred names were taken.
    return base::make_error("failed to create temporary directory");
}

std::optional<std::filesystem::path> archive_entry_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    // A colon in any step names a drive (a/D:/x would become D:x, outside the
    // folder, under Windows path rules) or an alternate data stream.
    if (name.find(':') != std::string_view::npos) return std::nullopt;
    // Example: "a\./b//c" splits into a, ".", b, an empty step and c and becomes a/b/c; "a/../b"
    // is refused at the ".." step.
    std::filesystem::path relative;
    while (true) {
        auto end = name.find_first_of("/\\");
        auto step = name.substr(0, end);
        if (step == "..") return std::nullopt;
        if (!step.empty() && step != ".") {
            relative /= utf8_path(step);
        }
        if (end == std::string_view::npos) break;
        // Skipping the separator means a trailing slash leaves an empty last step, which is
        // dropped: "dir/" gives just dir.
        name.remove_prefix(end + 1);
    }
    // Can be empty, for example for "./"; extract_archive skips such entries.
    return relative;
}

base::Result<std::filesystem::path> find_archive_installer(const std::filesystem::path& folder) {
    std::error_code error;
    // Only the top level is listed, through the error_code overloads so that nothing throws.
    std::filesystem::directory_iterator it(folder, error);
    if (error) return base::make_error(base::os_error_text(error));
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto& entry = *it;
        // extension() keeps the dot and compares exactly, so "Setup.EXE" is not picked.
        auto extension = entry.path().extension();
        if ((extension == ".exe" || extension == ".msi") && entry.is_regular_file(error)) return entry.path();
    }
    if (error) return base::make_error(base::os_error_text(error));
    return base::make_error("binary for the current target not found in the archive");
}

base::Result<void> install_update(std::span<const std::uint8_t> package, const InstallRequest& request,
                                  InstallerLauncher& launcher) {
    // The kind is checked and the launcher asked before anything touches the disk or the clean-up
    // runs.
    auto kind = detect_package_kind(package);
    if (!kind) return base::make_error("invalid updater binary format");
    if (auto available = launcher.available(); !available) return available;

    auto temp = request.temp_folder;
    if (temp.empty()) {
        std::error_code temp_error;
        temp = std::filesystem::temp_directory_path(temp_error);
        if (temp_error) return base::make_error(base::os_error_text(temp_error));
    }
    auto folder = create_installer_folder(temp, request.product_name, request.version);
    if (!folder) return folder.error();

    std::filesystem::path installer;
    RemoveUnlessStarted bare_file;
    // For an archive the kind is decided again from the found file's extension, since the command
    // depends on it.
    if (*kind == PackageKind::zip) {
        auto extracted = extract_archive(package, *folder);
        if (!extracted) return extracted.error();
        auto found = find_archive_installer(*folder);
        if (!found) return found.error();
        installer = *found;
        kind = installer.extension() == ".msi" ? PackageKind::msi : PackageKind::nsis;
    } else {
        auto name = base::format("{}-{}-installer{}", request.product_name, request.version,
                                 *kind == PackageKind::msi ? ".msi" : ".exe");
        installer = *folder / utf8_path(name);
        auto written = write_new_file(installer, package);
        // A partly written file is removed here; the deleting guard is only armed after a complete
        // write.
        if (!written) {
            std::error_code ignored;
            std::filesystem::remove(installer, ignored);
            return written.error();
        }
        bare_file.file = installer;
    }

    // An MSI runs through msiexec, located under the system root when the launcher knows it; any
    // other installer is started as the file itself.
    auto command = *kind == PackageKind::msi
                       ? msi_command(path_text(installer), request.options, launcher.system_root())
                       : nsis_command(path_text(installer), request.options);
    base::Result<void> started = base::success();
    {
        // Whatever way the start fails, the program gets back what the
        // clean-up took (its tray icon above all).
        UndoUnlessStarted undo{request.undo_cleanup};
        // The clean-up runs before the start; the guard's destructor undoes it at the end of this
        // block unless started was set, also when start throws.
        if (request.cleanup_before_exit) request.cleanup_before_exit();
        started = launcher.start(command.program, command.parameters());
        undo.started = started.ok();
    }
    // Disarms the deleting guard only on a successful start; otherwise its destructor removes the
    // bare file as the function returns.
    bare_file.started = started.ok();
    // end_process ends the process, so the return below is reached only on failure and yields the
    // start's error.
    if (started) launcher.end_process();
    return started.error();
}

}  // namespace vindora::facilities::updater
