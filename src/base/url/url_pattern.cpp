/*
 * Parses the pattern text into a UrlPattern and matches Url values against it. parse reads the
 * scheme, then either "*" or an authority (a host wildcard or a host, plus a port). It hands the
 * unescaped rest to Url::parse behind that scheme and host, so the stored path, query and fragment
 * are in the URL parser's normal form. The host goes through parse_host, and a default port is
 * stored as -1, as Url::port() reports it. matches then compares field by field.
 */
#include "base/url/url_pattern.hpp"

#include "base/url/host.hpp"

namespace vindora::base::url {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

Error refuse(std::string_view why) {
    std::string message("invalid URL pattern: ");
    message.append(why);
    return make_error(std::move(message));
}

bool is_pattern_syntax(char c) {
    switch (c) {
        case '*': case '?': case '[': case ']': case '{': case '}': case '(': case ')': case '+': case '!':
            return true;
        default:
            return false;
    }
}

// Drops each backslash and keeps the character after it, so a backslash followed by "*" gives "*";
// a backslash as the last character fails.
Result<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (i + 1 == text.size()) return refuse("trailing backslash");
            out.push_back(text[++i]);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view text) {
    UrlPattern pattern;
    pattern.text_.assign(text);

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return refuse("missing scheme");
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return refuse("invalid scheme");
        pattern.scheme_.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::string_view rest = text.substr(colon + 1);
    if (rest == "*") {
        pattern.any_url_of_scheme_ = true;
        return pattern;
    }
    if (rest.substr(0, 2) != "//") return refuse("expected \"//\" or \"*\" after the scheme");
    rest.remove_prefix(2);

    // The authority ends at the first unescaped "/", "?" or "#".
    std::string host_text;
    std::string port_text;
    bool in_port = false;
    bool wildcard = false;
    std::size_t i = 0;
    for (; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '/' || c == '?' || c == '#') break;
        // An escaped character goes into the current part without the syntax checks, so an escaped
        // "[", ":" or "." stays literal.
        if (c == '\\') {
            if (i + 1 == rest.size()) return refuse("trailing backslash");
            c = rest[++i];
            (in_port ? port_text : host_text).push_back(c);
            continue;
        }
        // A "*" counts as the wildcard only as the first host character; "*x" is refused below,
        // and "x*" is refused as pattern syntax.
        if (c == '*' && !in_port && host_text.empty() && !wildcard) {
            wildcard = true;
            continue;
        }
        if (is_pattern_syntax(c)) return refuse(std::string("unescaped '") + c + "' in the host");
        if (c == '@') return refuse("credentials are not allowed");
        if (c == ':' && !in_port) {
            in_port = true;
            continue;
        }
        (in_port ? port_text : host_text).push_back(c);
    }
    if (wildcard && !host_text.empty()) return refuse("a wildcard must be the whole host");

    const bool special = is_special_scheme(pattern.scheme_);
    if (wildcard) {
        pattern.any_host_ = true;
    } else {
        if (host_text.empty()) return refuse("missing host");
        // parse_host is told whether the scheme is non-special; its failure message is passed on
        // with the pattern prefix.
        auto host = parse_host(host_text, !special);
        if (!host) return refuse(host.message());
        pattern.host_ = std::move(host).value();
        // A file pattern that names localhost stores an empty host, so it compares equal to a file
        // URL whose hostname is empty.
        if (pattern.scheme_ == "file" && pattern.host_ == "localhost") pattern.host_.clear();
    }
    if (!port_text.empty()) {
        long port = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return refuse("invalid port");
            // The limit is checked after each digit, so a long run of digits cannot overflow port.
            port = port * 10 + (c - '0');
            if (port > 65535) return refuse("port out of range");
        }
        pattern.port_given_ = true;
        pattern.port_ = static_cast<int>(port) == default_port(pattern.scheme_) ? -1 : static_cast<int>(port);
    }

    // Only the forms above have wildcards; an unescaped "*" further on would
    // read as one and match nothing but itself.
    for (std::size_t k = i; k < rest.size(); ++k) {
        // Skips the character after a backslash, so an escaped "*" after the authority is allowed.
        if (rest[k] == '\\') {
            ++k;
        } else if (rest[k] == '*') {
            return refuse("a wildcard is allowed only as the whole host or after the scheme");
        }
    }
    auto tail = unescape(rest.substr(i));
    if (!tail) return tail.error();
    if (tail->empty()) return pattern;
    // The path, query and fragment are normalised as the URL parser would;
    // a placeholder host stands in for a wildcard.
    std::string probe = pattern.scheme_ + "://" + (wildcard ? std::string("h") : pattern.host_) + *tail;
    auto parsed = Url::parse(probe);
    if (!parsed) return refuse(parsed.message());
    // A path of "/" or empty, and an empty query or fragment, stay unset and then match anything.
    if (parsed->pathname() != "/" && !parsed->pathname().empty()) pattern.path_.emplace(parsed->pathname());
    if (auto q = parsed->query(); q && !q->empty()) pattern.query_.emplace(*q);
    if (auto f = parsed->fragment(); f && !f->empty()) pattern.fragment_.emplace(*f);
    return pattern;
}

bool UrlPattern::matches(const Url& url) const {
    if (url.scheme() != scheme_) return false;
    if (any_url_of_scheme_) return true;
    if (!url.has_host()) return false;
    if (!any_host_ && url.hostname() != host_) return false;
    if (!any_host_ || port_given_) {
        const int port = url.port() ? static_cast<int>(*url.port()) : -1;
        if (port != port_) return false;
    }
    if (path_ && url.pathname() != *path_) return false;
    // An absent URL query differs from every stored value, so a pattern with a query refuses a URL
    // without one.
    if (query_ && url.query() != std::string_view(*query_)) return false;
    if (fragment_ && url.fragment() != std::string_view(*fragment_)) return false;
    return true;
}

}  // namespace vindora::base::url
