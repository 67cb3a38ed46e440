/*
 * Probes a typed server address by fetching its version endpoint and parsing the reply, and offers
 * this as the asynchronous check_server command. The spawned task runs probe_server, which
 * validates the address, sends a GET limited by timeout and body size, turns transport and status
 * failures into German messages and hands the body to read_version_response. Options come from the
 * registry when tests registered them, otherwise from static defaults.
 */
#include "core/server_probe.hpp"

#include "base/http/client.hpp"
#include "base/json/json_outline.hpp"
#include "base/text.hpp"
#include "core/server_address.hpp"

namespace vindora::core {

using base::json::JsonNode;

std::string probe_address(std::string_view url) {
    return std::string(base::trim_trailing(url, '/')) + "/api-proxy" + "/health/version";
}

base::Result<std::string> read_version_response(std::string_view body) {
    auto unreadable = base::make_error(std::string(kNoServerText));
    // Only the root's members and its first array item matter; deeper values
    // are checked for syntax only.
    auto root = base::json::read_json_outline(body, 1, 1);
    if (!root) return unreadable;
    if (root->kind == JsonNode::Kind::array) {
        // Only an array of exactly one string answers, such as ["1.4.2"]; [] or ["a","b"] is
        // unreadable.
        if (root->item_count != 1 || root->items.front().kind != JsonNode::Kind::string) return unreadable;
        return root->items.front().text;
    }
    if (root->kind != JsonNode::Kind::object) return unreadable;
    const JsonNode* version = nullptr;
    for (const auto& member : root->members) {
        if (member.name != "version") continue;
        // A second "version" member makes the body ambiguous, so it is rejected rather than
        // letting the first or the last one win.
        if (version != nullptr) return unreadable;
        version = &member.value;
    }
    if (version == nullptr || version->kind != JsonNode::Kind::string) return unreadable;
    return version->text;
}

base::Result<std::string> probe_server(std::string_view url, const ProbeOptions& options) {
    if (auto valid = parse_server_address(url); !valid) return valid.error();

    base::http::Request request;
    // The text as received, not the parser's serialization.
    request.url = probe_address(url);
    request.timeout = options.timeout;
    request.max_body = kMaxProbeBody;
    request.test_ca_file = options.test_ca_file;
    auto response = base::http::get(request, [](const base::http::Head& head) {
        return head.status >= 200 && head.status <= 299;
    });
    if (!response) {
        // Only a builder error, where the request could not be set up, keeps the client's own
        // text; every other failure becomes the generic no-server sentence.
        if (response.error().kind == base::http::ErrorKind::builder) return base::make_error(response.error().text());
        return base::make_error(std::string(kNoServerText));
    }
    int status = response->head.status;
    // A 404, for example, answers "Der Server antwortete mit Status 404."
    if (status < 200 || status > 299) return base::make_error(base::format(kStatusText, status));
    return read_version_response(response->body);
}

const ProbeOptions& probe_options(const shell::ApplicationHandle& app) {
    static const ProbeOptions defaults;
    const auto* registered = app.try_state<ProbeOptions>();
    return registered != nullptr ? *registered : defaults;
}

void check_server(const shell::ApplicationHandle& app, shell::Invoke call) {
    app.spawn([app, call = std::move(call)] {
        auto url = call.string_arg("url");
        if (!url) {
            // A call without a usable url is rejected with that error's message, and no probe is
            // sent.
            call.responder.reject(url.message());
            return;
        }
        auto version = probe_server(*url, probe_options(app));
        if (!version) {
            call.responder.reject(version.message());
            return;
        }
        call.responder.resolve(std::move(version).value());
    });
}

}  // namespace vindora::core
