/*
 * Runs the update check: each endpoint's placeholders are filled, the address is fetched over
 * https, and the first answer that holds a valid release document ends the loop. Transport and
 * document errors are held while later endpoints are tried, and a later success clears them; some
 * errors end the check at once. The platform entry is then picked by platform_keys' order, and the
 * version comparison decides between NoUpdate and a FoundUpdate carrying the entry, the body and
 * the check's headers and proxy.
 */
#include "facilities/updater/updater.hpp"

#include "base/json/json_outline.hpp"
#include "base/text.hpp"

namespace vindora::facilities::updater {
namespace {

using base::http::ErrorKind;

// With target "windows", "{{target}}" and "%7B%7Btarget%7D%7D" both become "windows"; the encoded
// form is replaced first, then the plain one.
std::string fill_placeholders(std::string text, const UpdaterConfig& config) {
    const std::string current = encode_current_version(config.current_version);
    const std::string bundle = config.bundle_type.value_or("unknown");
    const std::pair<std::string_view, std::string_view> values[] = {
        {"current_version", current}, {"target", config.target}, {"arch", config.arch}, {"bundle_type", bundle}};
    // The encoded spelling first: that is the one a parsed address carries.
    for (const auto& [name, value] : values) base::replace_all(text, base::format("%7B%7B{}%7D%7D", name), value);
    for (const auto& [name, value] : values) base::replace_all(text, "{{" + std::string(name) + "}}", value);
    return text;
}

bool has_header(const std::vector<base::http::Header>& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (base::equals_ignoring_ascii_case(n, name)) return true;
    }
    return false;
}

UpdaterError http_client_error(const base::http::Error& e) {
    return updater_error(UpdaterErrorKind::http_client, e.text());
}

}  // namespace

std::string updater_user_agent() { return "vindora-updater/" VINDORA_UPDATER_VERSION; }

// Each byte outside 0x20 to 0x7E, and "+", becomes "%" with two uppercase hex digits:
// "1.0.0+build.5" becomes "1.0.0%2Bbuild.5".
std::string encode_current_version(const base::semver::Version& version) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : version.to_string()) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || c == '+') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The more specific key with the bundle type comes first, so its entry wins over the plain
// "<target>-<arch>" entry.
std::vector<std::string> platform_keys(const UpdaterConfig& config) {
    std::string os_arch = config.target + "-" + config.arch;
    if (!config.bundle_type) return {os_arch};
    return {os_arch + "-" + *config.bundle_type, os_arch};
}

CheckOutcome check_for_update(const UpdaterConfig& config) {
    // All endpoints are checked for https before the first request, so one http endpoint anywhere
    // in the list refuses the whole check.
    if (config.endpoints.empty()) return no_endpoint_error();
    for (const auto& endpoint : config.endpoints)
        if (endpoint.scheme() != "https") return insecure_endpoint_error();

    std::vector<base::http::Header> headers = config.headers;
    if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "application/json");

    std::optional<UpdaterError> held;
    std::optional<ReleaseDocument> release;
    std::string raw_json;
    for (const auto& endpoint : config.endpoints) {
        auto url = base::url::Url::parse(fill_placeholders(endpoint.href(), config));
        if (!url) return updater_error(UpdaterErrorKind::url, url.message());

        base::http::Request request;
        request.url = url->href();
        request.timeout = config.timeout;
        request.headers = headers;
        request.user_agent = updater_user_agent();
        request.proxy = config.proxy;
        request.max_body = kMaxReleaseDocumentSize;
        request.test_ca_file = config.test_ca_file;
        // Asked over https only: a redirect may not take the answer off it.
        request.redirects_keep_https = true;
        // Only a 2xx answer other than 204 has a body worth reading.
        auto response = base::http::get(request, [](const base::http::Head& head) {
            return head.status >= 200 && head.status <= 299 && head.status != 204;
        });
        // Builder and body errors end the check; any other transport error is held and the next
        // endpoint is tried.
        if (!response) {
            const auto& e = response.error();
            if (e.kind == ErrorKind::builder || e.kind == ErrorKind::body) return http_client_error(e);
            held = http_client_error(e);
            continue;
        }
        int status = response->head.status;
        // A non-2xx status moves on to the next endpoint without recording an error of its own.
        if (status < 200 || status > 299) continue;
        if (status == 204) return NoUpdate{};

        auto outline = base::json::read_json_outline(response->body, kReleaseDocumentDepth);
        // Unreadable JSON ends the check at once as a body error, unlike a well-formed document
        // that fails read_release_document.
        if (!outline) return http_client_error(base::http::Error{ErrorKind::body, request.url, outline.message()});
        auto document = read_release_document(*outline);
        if (!document) {
            held = updater_error(UpdaterErrorKind::json, document.message());
            continue;
        }
        // A valid document clears any error held from earlier endpoints.
        held.reset();
        release = std::move(document).value();
        raw_json = std::move(response->body);
        break;
    }
    // A held error wins; without one, reaching this point with no release means every endpoint
    // answered outside 2xx.
    if (held) return *held;
    if (!release) return no_valid_release_error();

    bool is_update = config.comparator
                         ? config.comparator(config.current_version, *release)
                         : base::semver::compare_precedence(release->version, config.current_version) > 0;

    // The entry is looked up whatever the comparator said: a document without
    // one is an error, not "no update".
    std::string download_url, signature;
    if (release->platforms) {
        const PlatformEntry* entry = nullptr;
        auto keys = platform_keys(config);
        for (const auto& key : keys)
            if ((entry = release->platform(key)) != nullptr) break;
        if (entry == nullptr) return fallback_platforms_not_found_error(keys);
        download_url = entry->url;
        signature = entry->signature;
    } else {
        // Without platforms, read_release_document has already made sure that url and signature
        // are both set.
        download_url = *release->url;
        signature = *release->signature;
    }
    if (!is_update) return NoUpdate{};

    FoundUpdate found;
    found.version = release->version.to_string();
    found.current_version = config.current_version.to_string();
    found.notes = release->notes;
    found.date = release->pub_date;
    found.download_url = std::move(download_url);
    found.signature = std::move(signature);
    found.raw_json = std::move(raw_json);
    found.request_headers = config.headers;
    found.proxy = config.proxy;
    return found;
}

}  // namespace vindora::facilities::updater
