/*
 * Recognises addresses on the in-memory asset host, turns an asset-origin address into the decoded
 * path to serve, compares page addresses by their parsed form, and builds the header block and
 * status reason for a served asset. Each check parses the text with the shared URL parser and
 * compares hosts without regard to ASCII case. asset_path rejects dangerous escapes before it
 * decodes anything.
 */
#include "shell/webview2/asset_origin.hpp"

#include "base/text.hpp"
#include "base/url/percent_encode.hpp"
#include "base/url/url.hpp"

namespace vindora::shell::webview2 {

namespace {

// Only ASCII A to Z are folded, so hostnames and header names match in either case, while every
// other byte, UTF-8 included, must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool on_asset_host(const std::string& uri) {
    auto url = base::url::Url::parse(uri);
    return url && equals_ignoring_case(url->hostname(), kAssetHost);
}

std::optional<std::string> asset_path(const std::string& uri) {
    auto url = base::url::Url::parse(uri);
    if (!url || url->scheme() != "https" || !equals_ignoring_case(url->hostname(), kAssetHost) || url->port() ||
        url->includes_credentials()) {
        return std::nullopt;
    }
    std::string_view raw = url->pathname();
    // Scans the still-encoded path for "%2F", "%2f" and "%00", because decoding first would turn
    // "/a%2Fb" into "/a/b". With the bound i + 2 < size, a "%" in the last two places has no full
    // code and is not checked.
    for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
        if (raw[i] != '%') continue;
        std::string_view code = raw.substr(i + 1, 2);
        if (equals_ignoring_case(code, "2f") || code == "00") return std::nullopt;
    }
    std::string path = base::url::percent_decode(raw);
    // An empty path becomes "/", so callers never receive an empty asset path.
    if (path.empty()) path = "/";
    return path;
}

bool same_page(const std::string& a, const std::string& b) {
    auto left = base::url::Url::parse(a);
    auto right = base::url::Url::parse(b);
    // When either side fails to parse, the raw strings are compared exactly, so two identical
    // unparsable strings still count as the same page.
    if (!left || !right) return a == b;
    return left->href() == right->href();
}

std::string response_headers(const AssetResponse& response) {
    std::string out;
    bool has_type = false;
    for (const auto& [name, value] : response.headers) {
        if (equals_ignoring_case(name, "Content-Type")) has_type = true;
        out += name + ": " + value + "\r\n";
    }
    if (!has_type && !response.mime_type.empty()) out = "Content-Type: " + response.mime_type + "\r\n" + out;
    // Drops the CRLF after the last line: one header "A: b" gives "A: b", and an empty block stays
    // empty.
    if (out.size() >= 2) out.resize(out.size() - 2);
    return out;
}

// Any status not listed gets an empty reason.
const char* reason_phrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    default: return "";
    }
}

}  // namespace vindora::shell::webview2
