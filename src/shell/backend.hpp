#pragma once
// What each web-view engine (WebKitGTK, the fake) provides: windows with their
// web views, the embedded-asset origin and the main loop. Everything here is
// called on the main thread, except Backend::post, which any thread may call.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"

namespace vindora::shell {

struct WindowSpec {
    std::string label;
    std::string url;  // first page, absolute
    std::string title;
    double width = 800;  // inner size, logical pixels
    double height = 600;
    bool resizable = true;
    bool decorations = true;
    bool center = false;
    bool visible = true;
    // The context's window icon; nothing: the system's own.
    std::optional<Icon> icon;
    std::vector<std::string> page_scripts;  // document-start, main frame only
    // The page bridge's message writer (page_bridge.hpp), holding the run's
    // key; empty: the pages get no bridge. The engine runs it in a transport
    // of its own in the top frame, where page scripts cannot reach. The page
    // API (page_api.js) asks for a call with a cancelable "vindora:call"
    // event on the document, its detail the JSON text {"id", "cmd", "args"};
    // the transport cancels the events it takes, posts message_writer(cmd,
    // args) with the address of its own document (WindowSink::on_page_message)
    // and answers with a "vindora:answer" event on the document, its
    // detail {"id", "answer"} with the envelope text or {"id", "failure"}
    // with an error text. An unanswered call gets no event.
    std::string message_writer;
    // The run's bridge key, already in message_writer. An engine never needs
    // it; the fake engine posts with it as the transport would.
    std::string bridge_key;
};

struct Monitor {
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
};

// The web view's answer channel for one page message: payload is the JSON
// envelope text that the page script unpacks.
using PageReply = std::function<void(std::string envelope)>;

// What a native window reports back. Called on the main thread.
class WindowSink {
public:
    virtual ~WindowSink() = default;
    virtual bool on_close_requested() = 0;  // true: the close is refused
    virtual void on_moved(PhysicalPosition position) = 0;
    virtual void on_resized(PhysicalSize size) = 0;
    virtual void on_destroyed() = 0;
    // A message the page bridge's transport posted. url is the address of
    // the document that sent it, as that document was when it sent it, taken
    // where its page scripts cannot reach (the transport's own script world
    // reads location.href when it posts), never the view's address when the
    // message is handled: during a load the view reports a pending,
    // redirected or failed address while the old document still runs.
    // Every engine passes a message on only while its sender is the window's
    // document: is_committed_sender(url, address of the last committed load)
    // (document_origin.hpp). A message of a document being replaced or gone,
    // or one without its sender's address, is dropped unanswered. The call's
    // rights come from url alone.
    virtual void on_page_message(const std::string& url, const std::string& message, PageReply reply) = 0;
    virtual NewWindowResponse on_new_window(const std::string& url) = 0;
    // Answers whether the download may go on.
    virtual bool on_download(const DownloadEvent& event) = 0;
    virtual void on_page_loaded(const std::string& url) = 0;
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // The program's own load. Only these and the window's first page bring
    // the embedded-asset origin into a window: a navigation, redirect, form,
    // frame or new window that a page of another origin starts towards it is
    // refused, however it overlaps with the program's loads.
    virtual base::Result<void> navigate(const std::string& url) = 0;
    virtual std::string url() const = 0;
    virtual base::Result<void> eval(const std::string& script) = 0;
    virtual base::Result<void> show() = 0;
    virtual base::Result<void> hide() = 0;
    virtual base::Result<void> unminimize() = 0;
    virtual base::Result<void> minimize() = 0;
    virtual base::Result<void> maximize() = 0;
    virtual base::Result<void> set_focus() = 0;
    virtual base::Result<void> set_fullscreen(bool on) = 0;
    virtual base::Result<void> set_decorations(bool on) = 0;
    virtual base::Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual base::Result<void> set_outer_position(PhysicalPosition position) = 0;
    virtual base::Result<void> close() = 0;
    virtual base::Result<bool> is_visible() const = 0;
    virtual base::Result<bool> is_minimized() const = 0;
    virtual base::Result<bool> is_maximized() const = 0;
    virtual base::Result<bool> is_fullscreen() const = 0;
    virtual base::Result<bool> is_decorated() const = 0;
    virtual base::Result<PhysicalSize> inner_size() const = 0;
    virtual base::Result<PhysicalPosition> outer_position() const = 0;
    virtual base::Result<std::vector<Monitor>> monitors() const = 0;
    virtual std::string title() const = 0;
};

// Serves the program's own pages on the embedded-asset origin.
struct AssetResponse {
    int status = 404;
    std::string mime_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};
using AssetHandler = std::function<AssetResponse(const std::string& path)>;

class Backend {
public:
    virtual ~Backend() = default;

    // Prepares the engine before the first window: the embedded-asset scheme
    // among other things.
    virtual base::Result<void> init(AssetHandler assets) = 0;
    // The origin of the program's own pages, for example "vindora://localhost".
    virtual std::string asset_origin() const = 0;

    virtual void run_loop() = 0;   // returns after quit_loop()
    virtual void quit_loop() = 0;
    virtual void post(std::function<void()> job) = 0;  // any thread

    virtual base::Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec& spec, WindowSink& sink) = 0;
};

}  // namespace vindora::shell
