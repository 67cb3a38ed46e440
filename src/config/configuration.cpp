/*
 * Assembles the shell configuration from compile-time constants: product identity, content
 * security policy, frontend paths, bundle icons and a JSON settings text that carries the build's
 * updater key.
 */
#include "config/configuration.hpp"

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "base/url/url.hpp"
#include "base/unwrap.hpp"

#ifndef VINDORA_UPDATER_PUBKEY
#error "the build sets VINDORA_UPDATER_PUBKEY"
#endif

namespace vindora::config {

std::vector<std::string> bundle_icons() {
    return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"};
}

// The #error check above makes a build without the key fail to compile.
std::string_view updater_pubkey() { return VINDORA_UPDATER_PUBKEY; }

std::string facility_settings_json() {
    // ordered_json keeps insertion order, so the text always reads
    // {"updater":{"pubkey":…,"windows":{"installMode":"passive"}}} with the keys in that order.
    nlohmann::ordered_json updater;
    updater["pubkey"] = std::string(updater_pubkey());
    updater["windows"] = nlohmann::ordered_json{{"installMode", "passive"}};
    nlohmann::ordered_json settings;
    settings["updater"] = std::move(updater);
    return settings.dump();
}

shell::Config build_configuration() {
    shell::Config config;
    config.product_name = std::string(kProductName);
    config.version = std::string(base::kAppVersion);
    config.identifier = std::string(kIdentifier);
    config.csp = std::string(kContentSecurityPolicy);
    // dev_url holds the URL parser's serialization of the constant, not the constant's own text.
    config.dev_url = base::unwrap(base::url::Url::parse(kDevServerUrl)).href();
    config.frontend_dist = std::string(kFrontendDist);
    config.bundle_icons = bundle_icons();
    config.plugins_json = facility_settings_json();
    return config;
}

}  // namespace vindora::config
