/*
 * Holds the fixed texts the tray entry and the notifications show during checks and installs. The
 * texts with {} are filled by base::format with an HTTP status, a percentage or an error message.
 */
#pragma once
// The fixed texts of the update flow that the tray entry and notifications show.

#include <string_view>

namespace vindora::update {

inline constexpr std::string_view kUpdateNotificationTitle = "Vindora-Update";

// Shown on the entry when the endpoint is not https; apply_error leaves the entry disabled with
// it.
inline constexpr std::string_view kHttpsOnlyText = "Update nur über https möglich";

// Check failures; {} is the HTTP status.
inline constexpr std::string_view kCheckFailedStatusText = "Update-Prüfung fehlgeschlagen (HTTP {}) – erneut prüfen";
inline constexpr std::string_view kCheckFailedNoConnectionText =
    "Update-Prüfung fehlgeschlagen (keine Verbindung) – erneut prüfen";
inline constexpr std::string_view kCheckRefusedBody =
    "Der Server hat die Update-Anfrage mit HTTP {} abgewiesen. Meist steht ein Passwortschutz oder eine "
    "Zugriffsliste am vorgeschalteten Proxy davor, die die App für Updates nicht durchlaufen kann. Anmeldung und "
    "Arbeiten in der App sind davon nicht betroffen.";
inline constexpr std::string_view kCheckStatusBody =
    "Der Server hat auf die Update-Anfrage mit HTTP {} geantwortet statt mit Paketdaten.";
// The four hours it promises match the default recheck_interval of 14400 seconds.
inline constexpr std::string_view kCheckUnreachableBody =
    "Der Server war für die Update-Prüfung nicht erreichbar. Die App prüft in vier Stunden erneut – oder über den "
    "Menüeintrag.";

// The install.
inline constexpr std::string_view kDownloadingText = "Update wird heruntergeladen…";
// {} is a whole number from 0 to 100 that DownloadProgress supplies.
inline constexpr std::string_view kProgressText = "Lädt … {} %";
inline constexpr std::string_view kInstallingText = "Wird installiert…";
inline constexpr std::string_view kInstallFailedBody =
    "Update fehlgeschlagen: {}. Die Download-Seite wird im Browser geöffnet.";
// Appended to the server address without its trailing slashes to form the download page opened
// after a failed install.
inline constexpr std::string_view kDownloadPagePath = "/settings/general/desktop";

}  // namespace vindora::update
