// The window-state file's reader. Property: an accepted file, written and
// read again, gives the same records, and writing those gives the same text.

#include <cstddef>
#include <cstdint>

#include "facilities/window_state/window_state_file.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace window_state = vindora::facilities::window_state;
    using vindora::fuzz::require;
    auto cache = window_state::parse_window_state_file(vindora::fuzz::as_text(data, size));
    if (!cache) return 0;
    const auto written = window_state::serialize_window_state(*cache);
    auto again = window_state::parse_window_state_file(written);
    require(again.has_value(), "a written file is accepted", written);
    require(*again == *cache, "a written file reads back the same records", written);
    require(window_state::serialize_window_state(*again) == written, "the records are written the same again");
    return 0;
}
