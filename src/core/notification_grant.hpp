#pragma once
// The run-time grant of the notification commands to the server's origin, so
// that the server's pages may show desktop notifications.

#include <string>
#include <string_view>
#include <vector>

#include "base/poison_mutex.hpp"
#include "base/url/url.hpp"
#include "shell/app.hpp"

namespace vindora::core {

inline constexpr std::string_view kGrantPatternFailedLine =
    "Benachrichtigungen: keine Berechtigung fuer die Server-Adresse erteilt (Muster nicht bildbar)";
inline constexpr std::string_view kGrantRefusedLine = "Benachrichtigungen: Berechtigung nicht erteilt: {}";

// The origin as a remote-URL pattern: scheme, "://", the host with every
// character but ASCII letters, digits, "-" and "." escaped by a backslash,
// and ":" with the port when it is not the scheme's default. Nothing else.
std::string notification_origin(const base::url::Url& address);

// The origins whose capability the shell has accepted, in memory only; it
// never loses one. A holder that ended abnormally leaves it usable unchanged.
base::PoisonMutex<std::vector<std::string>>& granted_notification_origins();

// Adds the capability server-notifications (the three notification commands
// for window main and the address's origin) once per origin and process.
// Failures go to standard error only.
void grant_server_notifications(const shell::ApplicationHandle& app, std::string_view address);

}  // namespace vindora::core
