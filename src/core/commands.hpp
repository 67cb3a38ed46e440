#pragma once
// The program's own front-end commands and their dispatcher.

#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace vindora::core {

inline constexpr std::string_view kNoStoredAddressText = "Es ist keine Server-Adresse gespeichert.";

// Answers whether the call names one of the program's commands; the command
// then answers the call, at once or later (check_server, from a task).
bool invoke_handler(const shell::ApplicationHandle& app, shell::Invoke& call);

// "Vindora-App {version} · Stand {revision}", or without the revision when it
// is only white space.
std::string get_client_info(std::string_view version, std::string_view revision);
std::string get_client_info();

}  // namespace vindora::core
