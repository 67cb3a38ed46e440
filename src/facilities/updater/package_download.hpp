#pragma once
// Downloading a found update's package into memory, piece by piece.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "facilities/updater/package_limits.hpp"
#include "facilities/updater/signature_verifier.hpp"
#include "facilities/updater/updater.hpp"
#include "facilities/updater/updater_error.hpp"

namespace vindora::facilities::updater {

// Called for each piece before it is kept: its length and the answer's
// Content-Length, when that is a usable number.
using ChunkProgress = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)>;

// One GET of the update's download URL with its request headers, Accept
// "application/octet-stream" unless they name one, the updater's user agent
// and the update's time-out over the whole transfer. A status outside 200 to
// 299 fails with "`Download request failed with status: {code} {reason}`"
// without reading the body; a body past max_size fails like a broken one.
// Tests give a smaller max_size than the program's bound. Each kept piece
// also goes to verifier, when there is one, as it arrives.
base::Result<std::vector<std::uint8_t>, UpdaterError> download_package(const FoundUpdate& update,
                                                                      const ChunkProgress& on_chunk,
                                                                      const std::string& test_ca_file = {},
                                                                      std::uint64_t max_size = kMaxPackageSize,
                                                                      PackageVerifier* verifier = nullptr);

}  // namespace vindora::facilities::updater
