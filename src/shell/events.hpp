#pragma once
// Events the shell hands to the program's handlers and to facilities.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/tray.hpp"

namespace vindora::shell {

// Lets a receiver refuse what the event announces.
class Refusal {
public:
    void refuse() { refused_ = true; }
    bool refused() const { return refused_; }

private:
    bool refused_ = false;
};

namespace run_event {
struct Ready {};
// exit_code is absent when the request did not come from exit(code), for
// example when the last window went away.
struct ExitRequested {
    std::optional<int> exit_code;
    Refusal* refusal;
    void refuse() const { refusal->refuse(); }
};
struct Exit {};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::ExitRequested, run_event::Exit>;

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

namespace window_event {
struct CloseRequested {
    Refusal* refusal;
    void refuse() const { refusal->refuse(); }
};
struct Moved {
    PhysicalPosition position;
};
struct Resized {
    PhysicalSize size;
};
struct Destroyed {};
}  // namespace window_event

using WindowEvent = std::variant<window_event::CloseRequested, window_event::Moved, window_event::Resized,
                                 window_event::Destroyed>;

// The tray icon's events, as the system's tray service reports them.
using platform::ButtonState;
using platform::MouseButton;
using platform::TrayIconEvent;
namespace tray_event = platform::tray_event;

// A download the web view is about to start, or one that ended.
namespace download_event {
struct Requested {
    std::string url;
    std::string destination;
};
struct Finished {
    std::string url;
    std::optional<std::string> path;
    bool success;
};
}  // namespace download_event

using DownloadEvent = std::variant<download_event::Requested, download_event::Finished>;

enum class NewWindowResponse { allow, deny };

}  // namespace vindora::shell
