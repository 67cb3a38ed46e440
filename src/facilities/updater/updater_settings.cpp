/*
 * Parses the facility settings JSON into UpdaterSettings. It fails on a missing or empty pubkey
 * and on an unknown install mode. It keeps the mode at passive when windows or installMode is
 * absent, or when windows is not an object.
 */
#include "facilities/updater/updater_settings.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace vindora::facilities::updater {

base::Result<UpdaterSettings> read_updater_settings(std::string_view facility_settings_json) {
    // Parsing with exceptions off yields a discarded value on bad text instead of throwing, so
    // malformed JSON gets the same error as a value that is not an object.
    auto settings = nlohmann::json::parse(facility_settings_json, nullptr, false);
    if (settings.is_discarded() || !settings.is_object())
        return base::make_error("the updater configuration is not a JSON object");
    auto updater = settings.find("updater");
    if (updater == settings.end() || !updater->is_object())
        return base::make_error("the updater configuration is missing");
    auto pubkey = updater->find("pubkey");
    if (pubkey == updater->end() || !pubkey->is_string() || pubkey->get_ref<const std::string&>().empty())
        return base::make_error("missing field `pubkey`");

    UpdaterSettings out;
    out.pubkey = pubkey->get<std::string>();
    auto windows = updater->find("windows");
    if (windows == updater->end()) return out;
    auto mode = windows->is_object() ? windows->find("installMode") : windows->end();
    if (!windows->is_object() || mode == windows->end()) return out;
    // A mode that is not a string is compared through its JSON dump, so the number 1 becomes "1"
    // and ends in the unknown-variant error with that text.
    const std::string text = mode->is_string() ? mode->get<std::string>() : mode->dump();
    if (text == "passive") {
        out.install_mode = InstallMode::passive;
    } else if (text == "quiet") {
        out.install_mode = InstallMode::quiet;
    } else if (text == "basicUi") {
        out.install_mode = InstallMode::basic_ui;
    } else {
        return base::make_error(base::format("unknown variant `{}`, expected one of `basicUi`, `quiet`, `passive`", text));
    }
    return out;
}

}  // namespace vindora::facilities::updater
