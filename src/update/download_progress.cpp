/*
 * Keeps a running byte count across a download's chunks and turns it into a whole percentage of
 * the announced length.
 */
#include "update/download_progress.hpp"

#include <algorithm>

namespace vindora::update {

std::optional<std::uint64_t> DownloadProgress::add(std::uint64_t chunk_length,
                                                   std::optional<std::uint64_t> content_length) {
    received_ += chunk_length;
    if (!content_length || *content_length == 0) return std::nullopt;
    // Integer division rounds down: 333 of 1000 bytes gives 33 and 999 gives 99. More bytes than
    // announced still gives 100.
    std::uint64_t percent = std::min<std::uint64_t>(received_ * 100 / *content_length, 100);
    if (shown_ == percent) return std::nullopt;
    shown_ = percent;
    return percent;
}

}  // namespace vindora::update
