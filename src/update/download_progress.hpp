#pragma once
// The download's progress as the tray entry shows it: a whole percentage,
// shown only when it changes.

#include <cstdint>
#include <optional>

namespace vindora::update {

class DownloadProgress {
public:
    // Counts a piece of chunk_length bytes; answers the percentage to show
    // when it differs from the one shown last. Nothing without a known,
    // non-zero length. Capped at 100, so one download shows at most 101.
    std::optional<std::uint64_t> add(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length);

private:
    std::uint64_t received_ = 0;
    std::optional<std::uint64_t> shown_;
};

}  // namespace vindora::update
