#pragma once
// The server probe behind check_server: does a Vindora server answer at the
// address the user typed, and with which version?

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace vindora::core {

inline constexpr std::chrono::milliseconds kProbeTimeout{8000};
// A version answer is a few bytes; a server that sends more is not ours.
inline constexpr std::size_t kMaxProbeBody = 1024 * 1024;

inline constexpr std::string_view kNoServerText = "Unter dieser Adresse antwortet kein Vindora-Server.";
inline constexpr std::string_view kStatusText = "Der Server antwortete mit Status {}.";

// The program registers none and probes with the defaults; tests register
// their own before the setup step.
struct ProbeOptions {
    static constexpr std::string_view state_name = "vindora_desktop_lib::ProbeOptions";

    std::chrono::milliseconds timeout = kProbeTimeout;
    // Tests only: certificate authorities to trust instead of the system's.
    std::string test_ca_file;
};

// The registered options, or the defaults.
const ProbeOptions& probe_options(const shell::ApplicationHandle& app);

// The received text without every trailing "/", then the health path.
std::string probe_address(std::string_view url);

// The version of a VersionResponse body: an object with "version" exactly
// once as a string, or an array of exactly one string.
base::Result<std::string> read_version_response(std::string_view body);

// Validates url, asks the server for its version and answers it, or a German
// sentence (the HTTP client's own text when it cannot be set up). Blocks.
base::Result<std::string> probe_server(std::string_view url, const ProbeOptions& options = {});

// The command: takes url from the call and answers it from a task on the
// runtime, so the main thread is free at once.
void check_server(const shell::ApplicationHandle& app, shell::Invoke call);

}  // namespace vindora::core
