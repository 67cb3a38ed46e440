// The login start of Linux desktops: a desktop entry in the user's XDG
// autostart folder, $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
#include "platform/autostart.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "platform/app_paths.hpp"
#include "platform/linux/xdg_dirs.hpp"

namespace vindora::platform {
namespace {

constexpr const char* kGroup = "Desktop Entry";

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

base::Result<std::filesystem::path> entry_path(const AutostartEntry& entry) {
    auto config = xdg::config_home();
    if (!config) return config.error();
    return *config / "autostart" / (entry.identifier + ".desktop");
}

std::string take_message(GError* error) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

// One argument of an Exec line, quoted as desktop entries quote: inside
// double quotes a backslash goes before ", `, $ and \, and a literal % is
// written %%. The key file adds the string escapes of the value on top.
std::string exec_argument(std::string_view argument) {
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    out.push_back('"');
    return out;
}

// A boolean key that is present and reads as value.
bool key_is(GKeyFile* file, const char* key, bool value) {
    GError* error = nullptr;
    gboolean read = g_key_file_get_boolean(file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return static_cast<bool>(read) == value;
}

}  // namespace

base::Result<bool> autostart_is_enabled(const AutostartEntry& entry) {
    auto path = entry_path(entry);
    if (!path) return path.error();
    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path->c_str(), G_KEY_FILE_NONE, &error)) {
        // No entry, or one the desktop would not read either: nothing starts.
        bool absent = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT) || error->domain == G_KEY_FILE_ERROR;
        auto message = take_message(error);
        if (absent) return false;
        return base::make_error(base::format("cannot read the autostart entry {}: {}", path->string(), message));
    }
    char* exec = g_key_file_get_string(file.get(), kGroup, "Exec", nullptr);
    bool has_exec = exec != nullptr && *exec != '\0';
    g_free(exec);
    if (!has_exec) return false;
    // How the desktops' own settings switch an entry off without deleting it.
    if (key_is(file.get(), "Hidden", true) || key_is(file.get(), "X-GNOME-Autostart-enabled", false)) return false;
    return true;
}

base::Result<void> autostart_enable(const AutostartEntry& entry) {
    auto path = entry_path(entry);
    if (!path) return path.error();
    KeyFile file(g_key_file_new());
    g_key_file_set_string(file.get(), kGroup, "Type", "Application");
    g_key_file_set_string(file.get(), kGroup, "Name", entry.name.c_str());
    g_key_file_set_string(file.get(), kGroup, "Exec", exec_argument(entry.program).c_str());
    g_key_file_set_string(file.get(), kGroup, "X-GNOME-Autostart-enabled", "true");
    gsize length = 0;
    char* data = g_key_file_to_data(file.get(), &length, nullptr);
    std::string contents(data, length);
    g_free(data);

    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return base::make_error(base::os_error_text(ec));
    // A whole new file replaces the old one, switch-off included.
    return write_file_atomically(*path, contents);
}

base::Result<void> autostart_disable(const AutostartEntry& entry) {
    auto path = entry_path(entry);
    if (!path) return path.error();
    if (::unlink(path->c_str()) != 0) {
        int code = errno;
        return base::make_error(
            base::format("cannot remove the autostart entry {}: {}", path->string(), base::os_error_text(code)));
    }
    return base::success();
}

}  // namespace vindora::platform
