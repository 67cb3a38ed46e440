/*
 * Keeps one record of size, place and window flags for each window label, read from a file at
 * initialize and written back at exit or on the save command. A new window is restored from its
 * record, or has its present state recorded, and ensure_record then makes sure it has a record.
 * Moves and resizes update the record, except during a restore or while the window is minimized.
 * Each write first refreshes open windows' records, then replaces the file whole. cache_lock_
 * guards the map, restore_lock_ allows one restore at a time, and restoring_ tells the event
 * handler to skip a restore's own events.
 */
#include "facilities/window_state/window_state_facility.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "platform/app_paths.hpp"

namespace vindora::facilities::window_state {

namespace {

namespace window_event = shell::window_event;

// Reads at most one byte past the bound: a longer file is read as none.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxWindowStateFileSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reading less than the buffer holds sets failbit, which is expected here; only badbit means
    // the read itself failed.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxWindowStateFileSize) return std::nullopt;
    return text;
}

// A corner lies on the monitor when it is in its columns [left, left +
// width) and rows [top, top + height).
bool has_corner_on(shell::PhysicalPosition at, shell::PhysicalSize size, const shell::Monitor& m) {
    // The values are widened to 64 bits so that position plus size cannot overflow.
    auto inside = [&m](std::int64_t x, std::int64_t y) {
        std::int64_t left = m.position.x;
        std::int64_t top = m.position.y;
        return x >= left && x < left + m.size.width && y >= top && y < top + m.size.height;
    };
    std::int64_t x = at.x;
    std::int64_t y = at.y;
    // The tested corners are one past the last column and row: a 100-wide window at x 0 has its
    // right corners at x 100, which lies on a monitor that starts at x 100.
    std::int64_t right = x + size.width;
    std::int64_t bottom = y + size.height;
    return inside(x, y) || inside(right, y) || inside(x, bottom) || inside(right, bottom);
}

bool on_a_monitor(shell::PhysicalPosition at, shell::PhysicalSize size, const std::vector<shell::Monitor>& monitors) {
    for (const auto& monitor : monitors) {
        if (has_corner_on(at, size, monitor)) return true;
    }
    return false;
}

// A size the monitors can show: not empty, and no wider and no higher than
// the area they cover together (a window may span two of them). A record
// that a corrupt file or a lost monitor left is no size to come back to.
bool fits_the_monitors(shell::PhysicalSize size, const std::vector<shell::Monitor>& monitors) {
    // With no monitors nothing fits, so a restore that lists none applies no size.
    if (size.width == 0 || size.height == 0 || monitors.empty()) return false;
    std::int64_t left = INT64_MAX;
    std::int64_t top = INT64_MAX;
    std::int64_t right = INT64_MIN;
    std::int64_t bottom = INT64_MIN;
    for (const auto& m : monitors) {
        left = std::min<std::int64_t>(left, m.position.x);
        top = std::min<std::int64_t>(top, m.position.y);
        // The fit is tested against the bounding box of all monitors: two 1920-wide monitors at x
        // 0 and x 1920 allow a width of up to 3840, even if the box has gaps.
        right = std::max<std::int64_t>(right, std::int64_t{m.position.x} + m.size.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{m.position.y} + m.size.height);
    }
    return size.width <= right - left && size.height <= bottom - top;
}

base::Result<void> show_and_focus(const shell::WebviewWindow& window) {
    if (auto r = window.show(); !r) return r;
    return window.set_focus();
}

// Applies the flagged parts of a saved record in a fixed order: decorations, position, size,
// maximize, fullscreen, then show and focus. The first failing call stops the rest.
base::Result<void> apply(const shell::WebviewWindow& window, const WindowStateRecord& r, std::uint32_t flags) {
    if (flags & kDecorations) {
        if (auto done = window.set_decorations(r.decorated); !done) return done;
    }
    std::vector<shell::Monitor> monitors;
    // Monitors are listed only when position or size is applied; otherwise the list stays empty
    // and unused.
    if (flags & (kPosition | kSize)) {
        auto listed = window.monitors();
        if (!listed) return listed.error();
        monitors = std::move(*listed);
    }
    // What the monitors cannot show is not applied: the window keeps what it
    // was created with.
    const shell::PhysicalSize saved{r.width, r.height};
    bool sized = (flags & kSize) && fits_the_monitors(saved, monitors);
    if (flags & kPosition) {
        // The rectangle the window will have: with the saved size, or with
        // its own when that is not applied.
        shell::PhysicalSize size = saved;
        if (!sized) {
            auto own = window.inner_size();
            if (!own) return own.error();
            size = *own;
        }
        // A maximized window goes back to where it was before; that place
        // must be on a monitor too.
        shell::PhysicalPosition at = r.maximized ? shell::PhysicalPosition{r.prev_x, r.prev_y}
                                                 : shell::PhysicalPosition{r.x, r.y};
        // The saved place must touch a monitor, and so must the place before it for a maximized
        // record; otherwise the window stays where it was created.
        if (on_a_monitor({r.x, r.y}, size, monitors) && on_a_monitor(at, size, monitors)) {
            if (auto done = window.set_outer_position(at); !done) return done;
        }
    }
    if (sized) {
        if (auto done = window.set_inner_size(saved); !done) return done;
    }
    // Only maximizing is applied; a record that is not maximized does not unmaximize the window.
    if ((flags & kMaximized) && r.maximized) {
        if (auto done = window.maximize(); !done) return done;
    }
    if (flags & kFullscreen) {
        if (auto done = window.set_fullscreen(r.fullscreen); !done) return done;
    }
    // A saved hidden window keeps the visibility it was created with.
    if ((flags & kVisible) && r.visible) return show_and_focus(window);
    return base::success();
}

// The record of a window that has none: its present state.
base::Result<WindowStateRecord> describe(const shell::WebviewWindow& window, std::uint32_t flags) {
    // Only the flagged parts are read; the rest keep WindowStateRecord's defaults.
    WindowStateRecord r;
    if (flags & kSize) {
        auto size = window.inner_size();
        if (!size) return size.error();
        r.width = size->width;
        r.height = size->height;
    }
    if (flags & kPosition) {
        auto position = window.outer_position();
        if (!position) return position.error();
        r.x = position->x;
        r.y = position->y;
    }
    // Reads one boolean through a member-function pointer when its bit is set, and stops at the
    // first failed query.
    auto query = [&window, flags](std::uint32_t bit, auto ask, bool& out) -> base::Result<void> {
        if (!(flags & bit)) return base::success();
        auto answer = (window.*ask)();
        if (!answer) return answer.error();
        out = *answer;
        return base::success();
    };
    if (auto q = query(kMaximized, &shell::WebviewWindow::is_maximized, r.maximized); !q) return q.error();
    if (auto q = query(kVisible, &shell::WebviewWindow::is_visible, r.visible); !q) return q.error();
    if (auto q = query(kDecorations, &shell::WebviewWindow::is_decorated, r.decorated); !q) return q.error();
    if (auto q = query(kFullscreen, &shell::WebviewWindow::is_fullscreen, r.fullscreen); !q) return q.error();
    return r;
}

// A failed query counts as no.
bool holds(const base::Result<bool>& answer) { return answer.ok() && answer.value(); }

}  // namespace

// Applies the cached record when there is one that is not the default. Otherwise it stores the
// window's present state and, with kVisible, shows and focuses the window.
base::Result<void> WindowStates::restore(const shell::WebviewWindow& window, std::uint32_t flags) {
    // Only one restore runs at a time, so the flag below belongs to exactly one restore.
    std::lock_guard restoring(restore_lock_);
    // The window reports the restore's own moves and resizes while it runs,
    // on this very thread: a flag beside the lock tells the event handler.
    restoring_ = true;
    // Clears the flag on every return, including the early returns on errors.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{restoring_};
    // The cache stays locked while the window is changed; restoring_ keeps the event handler from
    // locking it again on the same thread.
    std::lock_guard lock(cache_lock_);
    auto it = cache_.find(window.label());
    // A record that reports itself as default is treated like a missing one and replaced by the
    // window's present state.
    if (it != cache_.end() && !it->second.is_default()) return apply(window, it->second, flags);
    auto made = describe(window, flags);
    if (!made) return made.error();
    cache_.insert_or_assign(window.label(), *made);
    if (flags & kVisible) return show_and_focus(window);
    return base::success();
}

// Inserts an empty record only for a label that has none, so a record stored by restore is kept,
// and later events and writes find the window.
void WindowStates::ensure_record(std::string_view label) {
    std::lock_guard lock(cache_lock_);
    if (cache_.find(label) == cache_.end()) cache_.emplace(std::string(label), WindowStateRecord{});
}

void WindowStates::on_window_event(const shell::WebviewWindow& window, const shell::WindowEvent& event) {
    // On a close request every state is refreshed into the record while the window still answers;
    // a failure is ignored.
    if (std::holds_alternative<window_event::CloseRequested>(event)) {
        std::lock_guard lock(cache_lock_);
        auto it = cache_.find(window.label());
        if (it != cache_.end()) (void)refresh(window, kAllStates, it->second);
        return;
    }
    const auto* moved = std::get_if<window_event::Moved>(&event);
    const auto* resized = std::get_if<window_event::Resized>(&event);
    if (moved == nullptr && resized == nullptr) return;
    // Only tested, never waited for: the moves and resizes of a running
    // restore are its own.
    if (restoring_) return;
    // A failed query counts as not minimized, so the event is recorded.
    if (holds(window.is_minimized())) return;
    // A maximized window's resizes are skipped, but its moves are still recorded.
    if (resized != nullptr && holds(window.is_maximized())) return;
    std::lock_guard lock(cache_lock_);
    auto it = cache_.find(window.label());
    if (it == cache_.end()) return;
    auto& r = it->second;
    if (moved != nullptr) {
        // The place before each move is kept in prev_x and prev_y, which apply uses for a
        // maximized record.
        r.prev_x = r.x;
        r.prev_y = r.y;
        r.x = moved->position.x;
        r.y = moved->position.y;
    } else {
        r.width = resized->size.width;
        r.height = resized->size.height;
    }
}

// Reads the window's present state into r for the flagged parts. Size and place are taken only
// when the window is neither maximized nor minimized, so the record keeps its last normal
// rectangle.
base::Result<void> WindowStates::refresh(const shell::WebviewWindow& window, std::uint32_t flags,
                                         WindowStateRecord& r) {
    bool maximized = false;
    bool minimized = false;
    // Maximized is asked whenever size, position or the maximized flag is wanted, since the first
    // two depend on it.
    if (flags & (kSize | kPosition | kMaximized)) {
        auto answer = window.is_maximized();
        if (!answer) return answer.error();
        maximized = *answer;
    }
    if (flags & (kSize | kPosition)) {
        auto answer = window.is_minimized();
        if (!answer) return answer.error();
        minimized = *answer;
    }
    if (flags & kMaximized) r.maximized = maximized;
    auto take = [](const base::Result<bool>& answer, bool& out) -> base::Result<void> {
        if (!answer) return answer.error();
        out = *answer;
        return base::success();
    };
    if (flags & kFullscreen) {
        if (auto t = take(window.is_fullscreen(), r.fullscreen); !t) return t;
    }
    if (flags & kDecorations) {
        if (auto t = take(window.is_decorated(), r.decorated); !t) return t;
    }
    if (flags & kVisible) {
        if (auto t = take(window.is_visible(), r.visible); !t) return t;
    }
    // A maximized or minimized window's size and place are not the ones to
    // come back to.
    bool normal = !maximized && !minimized;
    if ((flags & kSize) && normal) {
        auto size = window.inner_size();
        if (!size) return size.error();
        // A zero width or height is not stored, so the record keeps its last usable size.
        if (size->width > 0 && size->height > 0) {
            r.width = size->width;
            r.height = size->height;
        }
    }
    if ((flags & kPosition) && normal) {
        auto position = window.outer_position();
        if (!position) return position.error();
        r.x = position->x;
        r.y = position->y;
    }
    return base::success();
}

base::Result<void> WindowStates::write(const shell::ApplicationHandle& app, const std::filesystem::path& file,
                                       std::uint32_t flags) {
    std::lock_guard lock(cache_lock_);
    // Windows no longer open keep their cached records unchanged; the first failed refresh stops
    // the write before any file is written.
    for (auto& [label, record] : cache_) {
        auto window = app.get_webview_window(label);
        if (!window) continue;
        if (auto r = refresh(*window, flags, record); !r) return r;
    }
    if (auto made = platform::create_private_folders(file.parent_path()); !made) return made;
    // A new file replaces the old one whole: a crash or a full disk keeps
    // the previous state.
    return platform::write_file_atomically(file, serialize_window_state(cache_));
}

WindowStateCache WindowStates::snapshot() const {
    std::lock_guard lock(cache_lock_);
    // Returns a copy made under the lock, so the caller can read it while events keep changing the
    // cache.
    return cache_;
}

std::string_view WindowStateFacility::name() const { return kWindowStateFacilityName; }

// The file lies in the app's data folder for the identifier that initialize stored.
base::Result<std::filesystem::path> WindowStateFacility::file_path() const {
    auto folder = platform::app_data_dir(identifier_);
    if (!folder) return folder.error();
    return *folder / std::string(kWindowStateFileName);
}

base::Result<void> WindowStateFacility::initialize(const shell::ApplicationHandle& app) {
    app_ = app;
    identifier_ = app.context().config.identifier;
    WindowStateCache cache;
    // With no path, an unreadable file or text that does not parse, the facility starts with an
    // empty cache instead of failing.
    if (auto path = file_path()) {
        // What an ended run's unfinished write left beside the file.
        platform::remove_replacement_leftovers(*path);
        if (auto text = read_whole_file(*path)) cache = parse_window_state_file(*text).value_or(WindowStateCache{});
    }
    // states_ is made only here, so every other hook does nothing before initialize.
    states_ = std::make_shared<WindowStates>(std::move(cache));
    return base::success();
}

void WindowStateFacility::on_event(const shell::ApplicationHandle& app, const shell::RunEvent& event) {
    // Only the Exit run event writes the file, with every state; a failure is ignored.
    if (!states_ || !std::holds_alternative<shell::run_event::Exit>(event)) return;
    if (auto path = file_path()) (void)states_->write(app, *path, kAllStates);
}

void WindowStateFacility::on_window_created(const shell::WebviewWindow& window) {
    if (!states_) return;
    (void)states_->restore(window, kAllStates);
    states_->ensure_record(window.label());
}

void WindowStateFacility::on_window_event(const shell::WebviewWindow& window, const shell::WindowEvent& event) {
    if (states_) states_->on_window_event(window, event);
}

// Handles "filename", "save_window_state" and "restore_state" and returns false for any other
// command.
bool WindowStateFacility::on_command(std::string_view command, shell::Invoke& call) {
    if (!states_ || !app_) return false;
    if (command == "filename") {
        call.responder.resolve(std::string(kWindowStateFileName));
        return true;
    }
    if (command != "save_window_state" && command != "restore_state") return false;
    auto flags = call.u32_arg("flags");
    if (!flags) {
        call.responder.reject(flags.message());
        return true;
    }
    // Any bit outside kAllStates is rejected, and the value is reported as it was given.
    if (*flags & ~static_cast<std::uint32_t>(kAllStates)) {
        call.responder.reject(base::format("Invalid state flags bits: {}", *flags));
        return true;
    }
    base::Result<void> done = base::success();
    if (command == "save_window_state") {
        auto path = file_path();
        // Only the flagged parts are refreshed, but the whole cache is written.
        done = path ? states_->write(*app_, *path, *flags) : base::Result<void>(path.error());
    } else {
        auto label = call.string_arg("label");
        if (!label) {
            call.responder.reject(label.message());
            return true;
        }
        auto window = app_->get_webview_window(*label);
        // A label with no open window is reported by name.
        done = window ? states_->restore(*window, *flags)
                      : base::Result<void>(base::make_error(base::format("Couldn't find window with label: {}", *label)));
    }
    if (done) {
        call.responder.resolve(nullptr);
    } else {
        call.responder.reject(done.message());
    }
    return true;
}

// Before initialize there are no states, so the answer is an empty cache.
WindowStateCache WindowStateFacility::records() const { return states_ ? states_->snapshot() : WindowStateCache{}; }

}  // namespace vindora::facilities::window_state
