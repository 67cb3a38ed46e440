#pragma once
// The assembled program on the test's main thread with the real web view,
// and ways to read values out of the page of window main.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/run_app.hpp"
#include "shell/webkitgtk/test_support.hpp"
#include "support/pointer.hpp"
#include "support/private_session.hpp"

namespace vindora::test {

// What every test of this executable runs in, made once per process before
// main, so before GLib or GTK read the variables: a home of its own, a display
// of its own (clicks of the real pointer land in these tests' windows only)
// and a session bus of its own.
inline const ScratchHome scratch;
inline const PrivateDisplay display;
inline const PrivateSessionBus bus;

// Turns the event loop of an application with the real web view and reads
// values out of the page of window main (the top-level window "Vindora").
class MainPageTest : public ::testing::Test {
protected:
    virtual shell::Backend& backend() = 0;

    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // A short turn of the loop.
            g_timeout_add(10, [](gpointer data) -> gboolean {
                static_cast<shell::Backend*>(data)->quit_loop();
                return G_SOURCE_REMOVE;
            }, &backend());
            backend().run_loop();
        }
        return true;
    }

    WebKitWebView* main_view() {
        WebKitWebView* view = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next) {
            const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
            if (title && std::string(title) == "Vindora" && child && WEBKIT_IS_WEB_VIEW(child)) {
                view = WEBKIT_WEB_VIEW(child);
            }
        }
        g_list_free(all);
        return view;
    }

    // The value of a script in window main's page (in the page's own world
    // unless another is named), as text; empty while it is null or undefined.
    std::optional<std::string> evaluate(const std::string& script, const char* world = nullptr) {
        WebKitWebView* view = main_view();
        if (!view) return std::nullopt;
        struct Pending {
            bool done = false;
            std::optional<std::string> value;
        };
        // Shared with the callback, which may come after this call gave up.
        auto pending = std::make_shared<Pending>();
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value && !jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
                    char* text = jsc_value_to_string(value);
                    (*p)->value = text;
                    g_free(text);
                }
                if (value) g_object_unref(value);
                (*p)->done = true;
            },
            new std::shared_ptr<Pending>(pending));
        (void)run_until([&] { return pending->done; }, std::chrono::seconds(5));
        return pending->value;
    }

    // Clicks the middle of the element with id, as the user does.
    void click_element(const std::string& id, int button = 1, test::Modifiers held = {}) {
        std::string rect = wait_for("(() => { const r = document.getElementById('" + id +
                                    "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ',' + "
                                    "Math.round(r.top + r.height / 2); })()");
        int x = 0;
        int y = 0;
        ASSERT_EQ(std::sscanf(rect.c_str(), "%d,%d", &x, &y), 2) << rect;
        int left = 0;
        int top = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main_view())), &left, &top);
        ASSERT_TRUE(test::click_screen_at(left + x, top + y, button, held));
    }

    // Writes what window main's web view shows to a PNG file; answers whether it did.
    bool save_snapshot(const std::string& path) {
        WebKitWebView* view = main_view();
        if (!view) return false;
        struct Pending {
            std::string path;
            bool done = false;
            bool written = false;
        };
        auto pending = std::make_shared<Pending>();
        pending->path = path;
        webkit_web_view_get_snapshot(
            view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Pending>> p(static_cast<std::shared_ptr<Pending>*>(data));
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (surface) {
                    (*p)->written = cairo_surface_write_to_png(surface, (*p)->path.c_str()) == CAIRO_STATUS_SUCCESS;
                    cairo_surface_destroy(surface);
                }
                (*p)->done = true;
            },
            new std::shared_ptr<Pending>(pending));
        (void)run_until([&] { return pending->done; }, std::chrono::seconds(5));
        return pending->written;
    }

    // Polls script until it has a value.
    std::string wait_for(const std::string& script, const char* world = nullptr) {
        std::optional<std::string> value;
        (void)run_until([&] {
            value = evaluate(script, world);
            return value.has_value() && !value->empty();
        });
        return value.value_or("");
    }

};

class DesktopApp : public MainPageTest {
protected:
    virtual lib::StartOptions options() { return {}; }

    void SetUp() override {
        // A first start, whatever an earlier test's program left in the data folder.
        std::error_code ignored;
        std::filesystem::remove_all(scratch.root / "config" / "app.vindora.desktop", ignored);
        assembled_.emplace(lib::assemble_app(options()));
        auto started = assembled_->app.start(lib::handle_run_event);
        ASSERT_TRUE(started.ok()) << started.message();
    }
    // The program ends as at "Beenden": the exit hooks let go of the single
    // instance (the next test's program is the running copy, not a second
    // start), the tray icon goes and the windows hide. The event loop holds
    // threads of its own; the rest stays to the end of the process, as the
    // program leaves it.
    void TearDown() override {
        if (!assembled_) return;
        (void)assembled_->app.finish();
        (void)new lib::AssembledApp(std::move(*assembled_));
    }

    shell::Backend& backend() override { return *assembled_->backend; }
    shell::ApplicationHandle handle() { return assembled_->app.handle(); }

    // The program's own load of window main, as its setup step and tray entries
    // make it: only such loads may bring its own pages into the window.
    void navigate_main(const std::string& url) {
        auto window = handle().get_webview_window("main");
        ASSERT_TRUE(window.has_value()) << "no window main";
        ASSERT_TRUE(window->navigate(url)) << url;
    }

    std::optional<lib::AssembledApp> assembled_;
};

}  // namespace vindora::test
