#include "lib/run_app.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "config/assets.hpp"
#include "config/context.hpp"
#include "core/commands.hpp"
#include "core/main_window.hpp"
#include "core/setup_step.hpp"
#include "lib/facilities.hpp"
#include "platform/process_args.hpp"
#include "platform/thread.hpp"
#include "shell/native.hpp"

namespace vindora::lib {

void handle_run_event(const shell::ApplicationHandle& app, const shell::RunEvent& event) {
    (void)app;
    if (const auto* request = std::get_if<shell::run_event::ExitRequested>(&event)) {
        // Closing windows never ends the program: it stays in the tray.
        if (!request->exit_code) request->refuse();
    }
}

shell::Builder make_builder() {
    shell::Builder builder;
    for (auto& facility : make_facilities()) builder.facility(std::move(facility));
    builder.invoke_handler(core::invoke_handler);
    builder.setup(core::setup_app);
    builder.on_window_event(core::hide_on_close_request);
    return builder;
}

shell::Context build_context_on_worker(const StartOptions& options) {
    std::optional<shell::Context> context;
    bool failed = false;
    auto started = platform::run_on_thread("create-context", options.context_stack_size, [&] {
        try {
            context.emplace(options.build_context ? options.build_context()
                                                  : config::context_thread_main(config::setup_asset_table()));
        } catch (...) {
            failed = true;
        }
    });
    if (!started) base::fatal(base::format("unable to create thread with 8MiB stack: {}", started.message()));
    if (failed || !context) {
        std::fprintf(stderr, "the generated context failed during its creation\n");
        base::exit_after_panic();
    }
    return std::move(*context);
}

AssembledApp assemble_app(StartOptions options) {
    std::optional<AssembledApp> assembled;
    base::run_or_exit([&] {
        auto builder = make_builder();
        builder.args(options.args);
        auto context = build_context_on_worker(options);
        auto backend = options.make_backend ? options.make_backend()
                                              : shell::make_native_backend(context.config.identifier);
        auto trays = options.make_tray_service ? options.make_tray_service() : platform::make_tray_service();
        auto app = builder.build(std::move(context), *backend, *trays);
        if (!app) base::fatal(base::format("error while building Vindora desktop application: {}", app.message()));
        assembled.emplace(AssembledApp{std::move(backend), std::move(trays), std::move(app).value()});
    });
    return std::move(*assembled);
}

int run_app_with(StartOptions options) {
    bool keep_alive = options.keep_alive_after_exit;
    auto before_run = std::move(options.before_run);
    auto assembled = assemble_app(std::move(options));
    if (before_run) before_run(assembled.app.handle());
    int code = base::kPanicExitCode;
    base::run_or_exit([&] { code = assembled.app.run(handle_run_event); });
    if (keep_alive) {
        // The process ends right after; tearing down would wait for tasks.
        (void)new AssembledApp(std::move(assembled));
    }
    return code;
}

void run_app() {
    StartOptions options;
    // The shell keeps the command line for the facilities; the program's own
    // code never reads it.
    options.args = platform::process_args();
    end_process(run_app_with(std::move(options)));
}

void end_process(int code) {
    // The exit hooks have written their files. Tasks may still be on the
    // network; exit's clean-up (the TLS library's, static destructors) would
    // run under them and can crash, so none of it runs.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace vindora::lib
