/*
 * Builds and reads Url values. from_record serializes a URL record into href_ and records the
 * offset of each component as it appends, so every accessor is a view into that one string. The
 * query and fragment offsets point at their "?" and "#", or hold kNone when absent. The getters
 * (protocol, host, search, hash, origin) are derived from these views. with_query_pairs rebuilds
 * the string and moves the fragment offset. pos() takes every offset as a 32-bit string length.
 */
#include "base/url/url.hpp"

#include <array>

#include "base/url/url_record.hpp"

namespace vindora::base::url {

namespace {

struct SpecialScheme {
    std::string_view name;
    int port;
};

// Both lookups below scan this array linearly, so the order of the entries has no effect.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
}};

std::uint32_t pos(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    for (const auto& s : kSpecialSchemes) {
        if (s.name == scheme) return true;
    }
    return false;
}

int default_port(std::string_view scheme) {
    for (const auto& s : kSpecialSchemes) {
        if (s.name == scheme) return s.port;
    }
    return -1;
}

Url Url::from_record(const UrlRecord& r) {
    Url url;
    // Each offset is read from out right after its append, so it indexes into the finished href_.
    std::string& out = url.href_;
    out.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() +
                r.query.size() + r.fragment.size() + 16);
    out.append(r.scheme);
    url.scheme_end_ = pos(out);
    out.push_back(':');
    if (r.has_host) {
        out.append("//");
        url.username_begin_ = pos(out);
        out.append(r.username);
        url.username_end_ = pos(out);
        // ":" appears only for a non-empty password and "@" only when there is some credential;
        // empty credentials leave equal begin and end offsets and so give empty views.
        if (!r.password.empty()) out.push_back(':');
        url.password_begin_ = pos(out);
        out.append(r.password);
        url.password_end_ = pos(out);
        if (!r.username.empty() || !r.password.empty()) out.push_back('@');
        url.host_begin_ = pos(out);
        out.append(r.host);
        url.host_end_ = pos(out);
        // A port of -1 is written as no port, and host_end_ was taken before the ":", so
        // hostname() excludes the port.
        if (r.port >= 0) {
            out.push_back(':');
            out.append(std::to_string(r.port));
        }
    } else {
        // Without a host, all credential and host offsets collapse to the end of "scheme:", which
        // gives empty views.
        url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = pos(out);
        url.host_begin_ = url.host_end_ = pos(out);
        // "/." keeps a path that starts with an empty segment from reading as a host.
        if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out.append("/.");
    }
    // path_begin_ is taken after any "/.", so pathname() returns the record's path unchanged;
    // "web:/.//x" still gives "//x".
    url.path_begin_ = pos(out);
    out.append(r.path);
    url.path_end_ = pos(out);
    // query_begin_ marks the "?" itself, so a present but empty query ("?") is told apart from
    // none.
    if (r.has_query) {
        url.query_begin_ = pos(out);
        out.push_back('?');
        out.append(r.query);
    }
    if (r.has_fragment) {
        url.fragment_begin_ = pos(out);
        out.push_back('#');
        out.append(r.fragment);
    }
    url.port_ = r.port;
    url.has_host_ = r.has_host;
    url.opaque_path_ = r.opaque_path;
    url.special_ = r.special;
    return url;
}

std::string Url::href_without_fragment() const {
    // fragment_begin_ is the position of "#", so the substring stops just before it.
    return fragment_begin_ == kNone ? href_ : href_.substr(0, fragment_begin_);
}

std::string Url::href_without_credentials() const {
    if (!includes_credentials()) return href_;
    // The user name starts right after "//"; the host right after the "@".
    return href_.substr(0, username_begin_) + href_.substr(host_begin_);
}

std::string Url::protocol() const {
    std::string out(scheme());
    out.push_back(':');
    return out;
}

std::string Url::host() const {
    std::string out(hostname());
    if (port_ >= 0) {
        out.push_back(':');
        out.append(std::to_string(port_));
    }
    return out;
}

std::optional<std::uint16_t> Url::port() const {
    if (port_ < 0) return std::nullopt;
    return static_cast<std::uint16_t>(port_);
}

std::string Url::port_text() const { return port_ < 0 ? std::string() : std::to_string(port_); }

std::optional<std::string_view> Url::query() const {
    if (query_begin_ == kNone) return std::nullopt;
    // The query runs up to the "#" or to the end; the +1 skips the "?".
    const std::uint32_t end = fragment_begin_ == kNone ? pos(href_) : fragment_begin_;
    return view(query_begin_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_begin_ == kNone) return std::nullopt;
    return view(fragment_begin_ + 1, pos(href_));
}

std::string Url::search() const {
    auto q = query();
    // A null query and an empty query both give an empty string.
    if (!q || q->empty()) return {};
    std::string out("?");
    out.append(*q);
    return out;
}

std::string Url::hash() const {
    auto f = fragment();
    if (!f || f->empty()) return {};
    std::string out("#");
    out.append(*f);
    return out;
}

std::string Url::origin() const {
    const auto s = scheme();
    if (s == "blob") {
        // A blob URL takes the origin of the URL in its path, but only when that path parses with
        // the scheme http or https; anything else gives "null".
        auto inner = Url::parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        std::string out(s);
        out.append("://");
        out.append(host());
        return out;
    }
    // file and every non-special scheme have an opaque origin.
    return "null";
}

Url Url::with_query_pairs(const QueryPairs& pairs) const {
    if (pairs.empty()) return *this;
    const std::string encoded = form_urlencoded_serialize(pairs);
    // The pairs go where the fragment starts, or at the end when there is no fragment.
    const std::uint32_t insert_at = fragment_begin_ == kNone ? pos(href_) : fragment_begin_;
    std::string text;
    text.reserve(href_.size() + encoded.size() + 2);
    text.append(href_, 0, insert_at);
    Url url = *this;
    if (query_begin_ == kNone) {
        url.query_begin_ = insert_at;
        text.push_back('?');
    } else if (insert_at - query_begin_ > 1) {
        text.push_back('&');
    }
    text.append(encoded);
    if (fragment_begin_ != kNone) {
        // Only the fragment offset moves; the text before insert_at is copied as it is, so every
        // earlier offset still holds.
        url.fragment_begin_ = pos(text);
        text.append(href_, fragment_begin_, std::string::npos);
    }
    url.href_ = std::move(text);
    return url;
}

}  // namespace vindora::base::url
