#include "config/configuration.hpp"

#include <cstddef>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "config/unwrap.hpp"

#ifndef VINDORA_UPDATER_PUBKEY
#error "the build sets VINDORA_UPDATER_PUBKEY"
#endif

namespace vindora::config {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

}  // namespace

std::vector<std::string> bundle_icons() {
    return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"};
}

std::string_view updater_pubkey() { return VINDORA_UPDATER_PUBKEY; }

std::string facility_settings_json() {
    nlohmann::ordered_json updater;
    updater["pubkey"] = std::string(updater_pubkey());
    updater["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
    nlohmann::ordered_json settings;
    settings["updater"] = std::move(updater);
    return settings.dump();
}

base::Result<std::string> parse_dev_server_url(std::string_view text) {
    auto fail = [&] { return base::make_error(base::format("invalid development server address: {}", text)); };
    std::size_t colon = text.find("://");
    if (colon == std::string_view::npos) return fail();
    std::string scheme = lowered(text.substr(0, colon));
    if (scheme != "http" && scheme != "https") return fail();
    std::string_view rest = text.substr(colon + 3);
    std::size_t path_at = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_at);
    std::string_view path = path_at == std::string_view::npos ? "" : rest.substr(path_at);
    if (authority.find('@') != std::string_view::npos) return fail();

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return fail();
        host = authority.substr(0, close + 1);
        for (char c : host.substr(1, host.size() - 2)) {
            if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')) return fail();
        }
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail();
            port = after.substr(1);
        }
    } else {
        std::size_t port_at = authority.rfind(':');
        if (port_at != std::string_view::npos) {
            host = authority.substr(0, port_at);
            port = authority.substr(port_at + 1);
        }
        if (host.empty()) return fail();
        for (char c : host) {
            if (!(is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_')) return fail();
        }
    }

    std::string out = scheme + "://" + lowered(host);
    if (!port.empty()) {
        if (port.size() > 5) return fail();
        unsigned value = 0;
        for (char c : port) {
            if (!is_digit(c)) return fail();
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 65535) return fail();
        bool default_port = (scheme == "http" && value == 80) || (scheme == "https" && value == 443);
        if (!default_port) out += ":" + std::to_string(value);
    }
    for (char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return fail();
    }
    if (path.empty() || path.front() != '/') out += "/";
    out += path;
    return out;
}

shell::Config build_configuration() {
    shell::Config config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);
    config.csp = std::string(kContentSecurityPolicy);
    config.dev_url = unwrap(parse_dev_server_url(kDevServerUrl));
    config.frontend_dist = std::string(kFrontendDist);
    config.bundle_icons = bundle_icons();
    config.plugins_json = facility_settings_json();
    return config;
}

}  // namespace vindora::config
