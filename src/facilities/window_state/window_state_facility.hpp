#pragma once
// The window-state facility: the remembered size, position and state of each
// window. The file is read when the facility starts, each window is restored
// from its record when it is created, moves and resizes are followed while
// the program runs, and every record is written at the exit.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "facilities/window_state/window_state_file.hpp"
#include "shell/facility.hpp"

namespace vindora::facilities::window_state {

inline constexpr std::string_view kWindowStateFacilityName = "window-state";

// The records and the two locks. A restore holds the restore lock, then the
// cache lock; the window events take the cache lock only and record nothing
// while a restore runs. Main thread, except for the locks themselves.
class WindowStates {
public:
    explicit WindowStates(WindowStateCache cache = {}) : cache_(std::move(cache)) {}

    // Applies the record of the window's label (flags say which parts), or
    // makes one from the window when there is none; shows and focuses the
    // window when the visible bit is set and the record says visible.
    base::Result<void> restore(const shell::WebviewWindow& window, std::uint32_t flags);
    // Inserts the default record unless the label has one.
    void ensure_record(std::string_view label);
    void on_window_event(const shell::WebviewWindow& window, const shell::WindowEvent& event);
    // Refreshes the records of the open windows and replaces the file with
    // all of them; on any failure the old file stays.
    base::Result<void> write(const shell::ApplicationHandle& app, const std::filesystem::path& file,
                             std::uint32_t flags);

    WindowStateCache snapshot() const;

private:
    // Takes the window's present state into record (flags say which parts).
    static base::Result<void> refresh(const shell::WebviewWindow& window, std::uint32_t flags,
                                      WindowStateRecord& record);

    std::mutex restore_lock_;
    std::atomic<bool> restoring_{false};  // while restore_lock_ is held
    mutable std::mutex cache_lock_;  // guards cache_
    WindowStateCache cache_;
};

class WindowStateFacility final : public shell::Facility {
public:
    std::string_view name() const override;
    // Loads the file; a missing, unreadable or malformed one gives no records.
    base::Result<void> initialize(const shell::ApplicationHandle& app) override;
    void on_event(const shell::ApplicationHandle& app, const shell::RunEvent& event) override;
    void on_window_created(const shell::WebviewWindow& window) override;
    void on_window_event(const shell::WebviewWindow& window, const shell::WindowEvent& event) override;
    bool on_command(std::string_view command, shell::Invoke& call) override;

    // The records as they stand (tests).
    WindowStateCache records() const;

private:
    base::Result<std::filesystem::path> file_path() const;

    std::optional<shell::ApplicationHandle> app_;  // from initialize on
    std::string identifier_;
    std::shared_ptr<WindowStates> states_;
};

}  // namespace vindora::facilities::window_state
