#pragma once
// The window-state file: one record per window label, its ten fields in a
// fixed order, read strictly and written pretty-printed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vindora::facilities::window_state {

// What is remembered of a window, as bits.
enum StateFlags : std::uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAllStates = 63,
};

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// A written record takes about 250 bytes, and the program has one window: a
// bigger file is no file it wrote, and is read as none. The bound keeps the
// start quick: the file is read on the main thread before the window shows,
// and one of this size takes a few milliseconds.
inline constexpr std::size_t kMaxWindowStateFileSize = 256 * 1024;
// The deepest nesting the file may hold (in members that are ignored).
inline constexpr std::size_t kMaxWindowStateDepth = 64;

struct WindowStateRecord {
    std::uint32_t width = 0;  // inner size, physical pixels
    std::uint32_t height = 0;
    std::int32_t x = 0;  // outer position, physical pixels
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // the position before the last recorded move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowStateRecord&) const = default;
    // The default record counts as no saved state.
    bool is_default() const { return *this == WindowStateRecord{}; }
};

using WindowStateCache = std::map<std::string, WindowStateRecord, std::less<>>;

// The whole file as one JSON object of records. A record is an object with
// each of the ten fields exactly once (other members ignored) or an array of
// the ten values in field order; numbers must fit their types. Anything else
// (a text over kMaxWindowStateFileSize, nesting deeper than
// kMaxWindowStateDepth, anything after the object, a NUL byte included)
// gives nothing: the file counts as none. Linear in the text's size.
std::optional<WindowStateCache> parse_window_state_file(std::string_view text);

// Two spaces per level, one member per line, the fields in their order, no
// final line break; "{}" when empty.
std::string serialize_window_state(const WindowStateCache& cache);

}  // namespace vindora::facilities::window_state
