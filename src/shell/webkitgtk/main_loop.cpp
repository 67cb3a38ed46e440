#include "shell/webkitgtk/main_loop.hpp"

#include <glib.h>

#include "shell/main_thread.hpp"

namespace vindora::shell::webkitgtk {

namespace {

gboolean run_job(gpointer data) {
    guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
    return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> job) {
    // g_idle_add_full is safe from any thread; the default priority keeps
    // posted jobs from starving behind redraws.
    auto* heap = new std::function<void()>(std::move(job));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_job, heap, delete_job);
}

void on_main_thread(std::function<void()> job) {
    if (is_main_thread()) {
        job();
    } else {
        post_to_main(std::move(job));
    }
}

}  // namespace vindora::shell::webkitgtk
