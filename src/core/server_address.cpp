/*
 * Validates server addresses as absolute http or https URLs, stores and reads them through the
 * settings store, and adds the client's query parameters. store_server_address validates before it
 * opens the store, so an invalid text never reaches the file, and it stores the parser's
 * serialization rather than the raw text.
 */
#include "core/server_address.hpp"

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "facilities/store/settings_store.hpp"

namespace vindora::core {

base::Result<base::url::Url> parse_server_address(std::string_view text) {
    auto parsed = base::url::Url::parse(text);
    if (!parsed) return base::make_error("Diese Adresse ist ungültig.");
    if (parsed->scheme() != "http" && parsed->scheme() != "https") {
        return base::make_error("Es sind nur Adressen mit http oder https erlaubt.");
    }
    return std::move(parsed).value();
}

std::optional<std::string> external_link_url(const base::url::Url& url) {
    // Any other scheme, such as mailto or file, answers no URL, so the caller does not open it
    // externally.
    if (url.scheme() == "http" || url.scheme() == "https") return url.href();
    return std::nullopt;
}

std::optional<std::string> load_server_url(const shell::ApplicationHandle& app) {
    auto store = facilities::store::store_open(app, kSettingsFile);
    if (!store) return std::nullopt;
    auto value = facilities::store::store_get(**store, kServerUrlKey);
    // A missing key, a non-string value such as a number, or an empty string each count as no
    // stored address.
    if (!value || !value->is_string()) return std::nullopt;
    auto text = value->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

base::Result<base::url::Url> store_server_address(const shell::ApplicationHandle& app, std::string_view text) {
    auto address = parse_server_address(text);
    if (!address) return address.error();
    auto store = facilities::store::store_open(app, kSettingsFile);
    if (!store) return store.error();
    facilities::store::store_set(**store, std::string(kServerUrlKey), address->href());
    if (auto saved = facilities::store::store_save(**store); !saved) return saved.error();
    return address;
}

base::url::Url with_client_params(const base::url::Url& url, std::string_view revision) {
    return url.with_query_pairs({
        {"desktop", "1"},
        {"dv", std::string(base::kAppVersion)},
        {"dc", base::trim_unicode_whitespace(revision)},
        {"dos", "windows"},
    });
}

// The trimming of the revision happens in the two-argument overload, which this one forwards to.
base::url::Url with_client_params(const base::url::Url& url) { return with_client_params(url, base::kBuildRevision); }

}  // namespace vindora::core
