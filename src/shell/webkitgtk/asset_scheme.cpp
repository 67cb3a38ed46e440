/*
 * Serves the embedded assets through a custom WebKit URI scheme. register_asset_scheme installs
 * on_request for the scheme. Each request's URI is reduced by asset_path to a decoded path and
 * passed to the AssetHandler. The request is then answered either with an empty 404 or with the
 * handler's body, status, content type and headers.
 */
#include "shell/webkitgtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include "shell/webkitgtk/main_loop.hpp"

namespace vindora::shell::webkitgtk {

namespace {

// Answers with an empty body and the given status. It is used for paths off the origin and for the
// handler's own 404.
void finish_empty(WebKitURISchemeRequest* request, int status) {
    GInputStream* stream = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void finish(WebKitURISchemeRequest* request, AssetResponse answer) {
    // The body moves to the heap so the GBytes can point at it without copying; the free function
    // deletes the string when the last reference to the bytes goes.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The stream holds its own reference to the bytes, so this one can be dropped now.
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    if (!answer.mime_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response, answer.mime_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Headers of their own replace the content type set above.
    if (!answer.mime_type.empty() && !soup_message_headers_get_one(headers, "Content-Type")) {
        soup_message_headers_append(headers, "Content-Type", answer.mime_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    guarded([&] {
        const auto& handler = *static_cast<const AssetHandler*>(data);
        // A URI with another host or with a port gets a 404 without the handler being asked.
        auto path = asset_path(webkit_uri_scheme_request_get_uri(request));
        if (!path) {
            finish_empty(request, 404);
            return;
        }
        AssetResponse answer = handler(*path);
        // For a 404 from the handler, any body or headers it set are discarded.
        if (answer.status == 404) {
            finish_empty(request, 404);
            return;
        }
        finish(request, std::move(answer));
    });
}

}  // namespace

std::optional<std::string> asset_path(const std::string& uri) {
    // G_URI_FLAGS_ENCODED keeps percent escapes in the parsed parts, so decoding happens once
    // below under its own rules.
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return std::nullopt;
    std::optional<std::string> out;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    // Scheme and host compare case-insensitively, and any explicit port, even the default one,
    // disqualifies the URI.
    if (scheme && host && g_ascii_strcasecmp(scheme, kAssetScheme) == 0 &&
        g_ascii_strcasecmp(host, kAssetHost) == 0 && g_uri_get_port(parsed) == -1) {
        // An escaped "/" or NUL would name something other than it seems: no asset.
        char* decoded = g_uri_unescape_string(g_uri_get_path(parsed), "/");
        if (decoded) {
            out = *decoded ? std::string(decoded) : std::string("/");
            g_free(decoded);
        }
    }
    g_uri_unref(parsed);
    return out;
}

bool is_asset_scheme(const char* uri) {
    if (!uri) return false;
    // g_uri_parse_scheme yields null for text without a valid scheme, which counts as not asset.
    char* scheme = g_uri_parse_scheme(uri);
    bool asset = scheme && g_ascii_strcasecmp(scheme, kAssetScheme) == 0;
    g_free(scheme);
    return asset;
}

void register_asset_scheme(WebKitWebContext* context, const AssetHandler* handler) {
    // No destroy notify is given, so the context never frees the handler; the caller keeps
    // ownership.
    webkit_web_context_register_uri_scheme(context, kAssetScheme, on_request, const_cast<AssetHandler*>(handler),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, kAssetScheme);
}

}  // namespace vindora::shell::webkitgtk
