// Builds without a ZIP reader (the Windows cross build: Debian has no libzip for
// it) refuse archive packages; bare installers still work.
#include "facilities/updater/installer.hpp"

namespace vindora::facilities::updater {

base::Result<void> extract_archive(std::span<const std::uint8_t>, const std::filesystem::path&, std::uint64_t) {
    return base::make_error("unsupported Zip archive: this build has no ZIP reader");
}

}  // namespace vindora::facilities::updater
