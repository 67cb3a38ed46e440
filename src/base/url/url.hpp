#pragma once
// A parsed URL as the URL Standard defines it: parsed by the basic URL parser,
// kept as its serialization plus the offsets of its components. Values never
// change; with_query_pairs answers a new one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url/form_urlencoded.hpp"

namespace vindora::base::url {

struct UrlRecord;

class Url {
public:
    // The basic URL parser. Failure reasons are short English texts such as
    // "missing scheme", "invalid port" or "invalid IPv6 address".
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    const std::string& href() const { return href_; }
    std::string href_without_fragment() const;
    // The serialization with user name and password left out.
    std::string href_without_credentials() const;

    std::string_view scheme() const { return view(0, scheme_end_); }
    std::string protocol() const;
    std::string_view username() const { return view(username_begin_, username_end_); }
    std::string_view password() const { return view(password_begin_, password_end_); }
    // The host is non-null; it may be empty (file URLs, "foo://").
    bool has_host() const { return has_host_; }
    std::string_view hostname() const { return view(host_begin_, host_end_); }
    std::string host() const;
    // Absent when the URL has no port or the scheme's default port.
    std::optional<std::uint16_t> port() const;
    std::string port_text() const;
    std::string_view pathname() const { return view(path_begin_, path_end_); }
    // Without "?"; absent for a null query, empty for "https://host/?".
    std::optional<std::string_view> query() const;
    // Without "#".
    std::optional<std::string_view> fragment() const;
    std::string search() const;
    std::string hash() const;
    std::string origin() const;
    bool is_special() const { return special_; }
    bool has_opaque_path() const { return opaque_path_; }
    bool includes_credentials() const { return username_begin_ != username_end_ || password_begin_ != password_end_; }

    // A copy with the pairs appended to the query, form-encoded: a URL without
    // a query gets "?" and the pairs, an existing non-empty query gets "&"
    // before them; the fragment stays last.
    Url with_query_pairs(const QueryPairs& pairs) const;

    bool operator==(const Url& other) const { return href_ == other.href_; }

    // For the parser: builds the value from a finished URL record.
    static Url from_record(const UrlRecord& record);

private:
    Url() = default;
    std::string_view view(std::uint32_t begin, std::uint32_t end) const {
        return std::string_view(href_).substr(begin, end - begin);
    }

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    std::string href_;
    std::uint32_t scheme_end_ = 0;
    std::uint32_t username_begin_ = 0;
    std::uint32_t username_end_ = 0;
    std::uint32_t password_begin_ = 0;
    std::uint32_t password_end_ = 0;
    std::uint32_t host_begin_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_begin_ = 0;
    std::uint32_t path_end_ = 0;
    std::uint32_t query_begin_ = kNone;     // position of "?"
    std::uint32_t fragment_begin_ = kNone;  // position of "#"
    std::int32_t port_ = -1;                // -1: none (or the default port)
    bool has_host_ = false;
    bool opaque_path_ = false;
    bool special_ = false;
};

// The scheme's default port, or -1 (also for file, which is special but has none).
int default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace vindora::base::url
