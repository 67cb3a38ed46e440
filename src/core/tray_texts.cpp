#include "core/tray_texts.hpp"

#include "base/text.hpp"
#include "base/url/url.hpp"
#include "core/managed_state.hpp"

namespace vindora::core {

TrayTexts tray_texts(std::optional<std::string_view> address) {
    const TrayTexts not_connected{"Vindora – nicht verbunden", "Nicht verbunden"};
    if (!address || address->empty()) return not_connected;
    // Parsed as given: the URL parser itself drops what it ignores.
    auto url = base::url::Url::parse(*address);
    if (!url || !url->has_host() || url->hostname().empty()) return not_connected;
    // The serialized host (lower case, punycode, IPv6 in brackets) and a port
    // only when it is not the scheme's default.
    std::string host = url->host();
    return TrayTexts{base::format("Vindora – {}", host), base::format("Verbunden mit {}", host)};
}

void update_tray_status(const shell::ApplicationHandle& app, std::optional<std::string_view> address) {
    auto texts = tray_texts(address);
    if (auto tray = app.tray_by_id(kTrayIconId)) (void)tray->set_tooltip(texts.tooltip);
    (void)get_tray_items(app).status_item.set_text(texts.status);
}

}  // namespace vindora::core
