#pragma once
// A GTK window holding one web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/webkitgtk/bridge.hpp"

namespace vindora::shell::webkitgtk {

class GtkWebWindow;

// The live windows, so that context-wide signals (downloads) find the window
// of a web view. Main thread only.
class WindowRegistry {
public:
    void add(GtkWebWindow* window) { windows_.push_back(window); }
    void remove(GtkWebWindow* window);
    GtkWebWindow* by_view(WebKitWebView* view) const;
    GtkWebWindow* by_id(std::uint64_t id) const;

private:
    std::vector<GtkWebWindow*> windows_;
};

class GtkWebWindow final : public NativeWindow {
public:
    static base::Result<std::unique_ptr<GtkWebWindow>> create(WebKitWebContext* context, const WindowSpec& spec,
                                                              WindowSink& sink,
                                                              std::shared_ptr<WindowRegistry> registry);
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;
    ~GtkWebWindow() override;

    std::uint64_t id() const { return id_; }
    WindowSink& sink() const { return sink_; }
    WebKitWebView* view() const { return view_; }

    base::Result<void> navigate(const std::string& url) override;
    std::string url() const override;
    base::Result<void> eval(const std::string& script) override;
    base::Result<void> show() override;
    base::Result<void> hide() override;
    base::Result<void> unminimize() override;
    base::Result<void> minimize() override;
    base::Result<void> maximize() override;
    base::Result<void> set_focus() override;
    base::Result<void> set_fullscreen(bool on) override;
    base::Result<void> set_decorations(bool on) override;
    base::Result<void> set_inner_size(PhysicalSize size) override;
    base::Result<void> set_outer_position(PhysicalPosition position) override;
    base::Result<void> close() override;
    base::Result<bool> is_visible() const override;
    base::Result<bool> is_minimized() const override;
    base::Result<bool> is_maximized() const override;
    base::Result<bool> is_fullscreen() const override;
    base::Result<bool> is_decorated() const override;
    base::Result<PhysicalSize> inner_size() const override;
    base::Result<PhysicalPosition> outer_position() const override;
    base::Result<std::vector<Monitor>> monitors() const override;
    std::string title() const override;

private:
    GtkWebWindow(WindowSink& sink, std::shared_ptr<WindowRegistry> registry, std::string label);

    base::Result<void> alive() const;
    int scale() const;
    void disconnect();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    // Whether a navigation of the view may go on: one into the asset scheme
    // only when the program asked for it or the view shows a page of it.
    bool may_load(WebKitNavigationAction* action, const char* uri) const;
    // The same for a page's answer, where a frame shows apart from the view.
    bool may_show(WebKitResponsePolicyDecision* response, const char* uri) const;
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_screenshot_due(gpointer self);

    WindowSink& sink_;
    std::shared_ptr<WindowRegistry> registry_;
    std::string label_;
    std::uint64_t id_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    GdkWindowState state_ = GdkWindowState(0);
    PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
    PhysicalSize last_size_{};
    std::string screenshot_path_;
    guint screenshot_timer_ = 0;
    std::string title_;
    // The address of the view's document as its load committed: the only
    // sender whose messages are passed on.
    std::string committed_url_;
    // The program's load of the asset scheme on its way, until a load commits.
    std::string program_load_;
    std::shared_ptr<ReplyParking> parking_ = std::make_shared<ReplyParking>();
};

}  // namespace vindora::shell::webkitgtk
