/*
 * Answers embedded-asset requests from the asset table. serve looks the path up with a few
 * fallbacks, picks a MIME type from the extension and, for HTML pages only, replaces each nonce
 * placeholder with a fresh random number and collects those numbers. complete_policy then parses
 * the configured policy into directives, adds 'self', those nonces and the page's stored hashes to
 * script-src and style-src, and writes it back as the response's Content-Security-Policy header.
 * Other assets go out unchanged and without that header.
 */
#include "shell/asset_protocol.hpp"

#include <random>
#include <vector>

namespace vindora::shell {
namespace {

std::string random_nonce() {
    // Unpredictable to the page: every number comes from the system's source.
    std::random_device device;
    // Each std::random_device draw yields an unsigned int; the first fills the high 32 bits and
    // the second the low ones, and the value is written in decimal.
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) | device();
    return std::to_string(value);
}

// Replaces each placeholder occurrence with its own fresh nonce.
std::string fill_nonces(std::string text, std::string_view placeholder, std::vector<std::string>& nonces) {
    std::size_t pos = 0;
    while ((pos = text.find(placeholder, pos)) != std::string::npos) {
        auto nonce = random_nonce();
        text.replace(pos, placeholder.size(), nonce);
        // Searching resumes after the inserted nonce, so a nonce is never rescanned, and a page
        // with three placeholders adds three separate nonces, in page order.
        pos += nonce.size();
        nonces.push_back(std::move(nonce));
    }
    return text;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        auto end = policy.find(';');
        auto part = trim(policy.substr(0, end));
        // A last part with no ';' empties the remaining policy, which ends the outer loop.
        policy = end == std::string_view::npos ? std::string_view{} : policy.substr(end + 1);
        // Empty parts, as from "a;;b" or a trailing ';', add no directive.
        if (part.empty()) continue;
        Directive d;
        while (!part.empty()) {
            auto space = part.find_first_of(" \t");
            auto token = part.substr(0, space);
            // The first token names the directive and the rest are its sources: "script-src 'self'
            // https:" gives the name script-src and two sources.
            if (d.name.empty()) {
                d.name = std::string(token);
            } else {
                d.sources.emplace_back(token);
            }
            part = space == std::string_view::npos ? std::string_view{} : trim(part.substr(space));
        }
        directives.push_back(std::move(d));
    }
    return directives;
}

std::string mime_type_of(std::string_view path) {
    // Only the text after the last dot counts, so "app.min.js" is JavaScript and a path with no
    // dot gets the generic binary type.
    auto dot = path.rfind('.');
    auto ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/x-icon";
    return "application/octet-stream";
}

}  // namespace

std::string complete_policy(std::string_view policy, const std::vector<std::string>& script_nonces,
                            const std::vector<std::string>& style_nonces, const std::vector<Assets::Hash>& hashes) {
    auto directives = parse_policy(policy);
    for (std::string_view name : {std::string_view("script-src"), std::string_view("style-src")}) {
        Directive* d = nullptr;
        // When a directive name appears more than once, the last one receives the additions.
        for (auto& candidate : directives) {
            if (candidate.name == name) d = &candidate;
        }
        if (d == nullptr) {
            directives.push_back(Directive{std::string(name), {}});
            d = &directives.back();
        }
        bool has_self = false;
        for (const auto& s : d->sources) has_self = has_self || s == "'self'";
        // 'self' is added at most once, and not when the configured directive already lists it.
        if (!has_self) d->sources.emplace_back("'self'");
        for (const auto& nonce : name == "script-src" ? script_nonces : style_nonces) {
            d->sources.push_back("'nonce-" + nonce + "'");
        }
        for (const auto& hash : hashes) {
            if (hash.directive == name) d->sources.push_back(hash.source);
        }
    }
    std::string out;
    for (const auto& d : directives) {
        // Directives are joined with "; " and each source follows after one space, keeping the
        // parsed order with any new directive at the end.
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
    }
    return out;
}

AssetServer::AssetServer(const Assets& assets, std::string policy) : assets_(assets), policy_(std::move(policy)) {}

AssetResponse AssetServer::serve(const std::string& path) const {
    std::string key;
    std::optional<std::string> body;
    // Lookup order: the exact path, then with ".html", then as a folder's index page, then the
    // root index.html, so an unknown path gets index.html with status 200 whenever the table holds
    // it.
    for (const auto& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        body = assets_.get(candidate);
        if (body) {
            key = candidate;
            break;
        }
    }
    AssetResponse response;
    // No candidate found: the default response goes out, status 404 with no body.
    if (!body) return response;
    response.status = 200;
    response.mime_type = mime_type_of(key);
    if (key.ends_with(".html")) {
        std::vector<std::string> script_nonces;
        std::vector<std::string> style_nonces;
        // Nonces are drawn on every request, so the same page served twice carries different
        // nonces, each time with a policy that names them.
        std::string page = fill_nonces(std::move(*body), kScriptNoncePlaceholder, script_nonces);
        page = fill_nonces(std::move(page), kStyleNoncePlaceholder, style_nonces);
        response.headers.emplace_back("Content-Security-Policy",
                                      complete_policy(policy_, script_nonces, style_nonces, assets_.csp_hashes(key)));
        response.body = std::move(page);
    } else {
        response.body = std::move(*body);
    }
    return response;
}

}  // namespace vindora::shell
