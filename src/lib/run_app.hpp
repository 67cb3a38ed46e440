#pragma once
// The program's entry: assembles the application from the shell and runs it.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "shell/backend.hpp"
#include "shell/builder.hpp"
#include "shell/context.hpp"

namespace vindora::lib {

// Never returns: the process ends inside the event loop, in a facility or
// through a fatal error.
[[noreturn]] void run_app();

// What run_app varies for tests; the production path uses the defaults.
struct StartOptions {
    // Default: the engine of this build and the system's tray service.
    std::function<std::unique_ptr<shell::Backend>()> make_backend;
    std::function<std::unique_ptr<platform::TrayService>()> make_tray_service;
    // Builds the context on the worker thread; default: the generated one.
    std::function<shell::Context()> build_context;
    std::size_t context_stack_size = 8 * 1024 * 1024;
    std::vector<std::string> args;
    // The process ends right after the loop; tearing the application down
    // would wait for tasks still on the network.
    bool keep_alive_after_exit = true;
    // Runs once the application is built, before its event loop starts.
    std::function<void(const shell::ApplicationHandle&)> before_run;
};

// The application as run_app assembles it, before its event loop runs.
struct AssembledApp {
    std::unique_ptr<shell::Backend> backend;
    std::unique_ptr<platform::TrayService> trays;
    shell::Application app;  // declared after the backend and the trays: goes first
};

// run_app's steps up to the event loop. Failures end the process with exit
// code 101.
AssembledApp assemble_app(StartOptions options);

// All of run_app's steps up to the end; answers the exit code of the event loop.
int run_app_with(StartOptions options);

// run_app's last step: ends the process with code once the event loop and the
// exit hooks are done, without exit's clean-up, whatever tasks still run.
[[noreturn]] void end_process(int code);

// The shell's builder with the program's facilities and handlers, as run_app
// assembles it.
shell::Builder make_builder();

void handle_run_event(const shell::ApplicationHandle& app, const shell::RunEvent& event);

// The context, built on a named worker thread with a large stack.
shell::Context build_context_on_worker(const StartOptions& options);

}  // namespace vindora::lib
