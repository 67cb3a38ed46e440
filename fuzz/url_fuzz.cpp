// The URL parser, without a base and with one. Property: parsing a URL's
// serialization again gives the same serialization, and the same components.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url/url.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

using vindora::base::url::Url;
using vindora::fuzz::require;

void check_round_trip(const Url& url) {
    auto again = Url::parse(url.href());
    require(again.ok(), "a serialization parses again", url.href());
    require(again->href() == url.href(), "parsing the serialization keeps it", url.href());
    require(again->scheme() == url.scheme() && again->username() == url.username() &&
                again->password() == url.password() && again->hostname() == url.hostname() &&
                again->port() == url.port() && again->pathname() == url.pathname() &&
                again->query() == url.query() && again->fragment() == url.fragment() &&
                again->has_opaque_path() == url.has_opaque_path(),
            "parsing the serialization keeps the components", url.href());
    // What the program builds from a parsed address.
    (void)url.origin();
    (void)url.host();
    (void)url.href_without_credentials();
    auto with_pairs = url.with_query_pairs({{"desktop", "1"}, {"dv", url.href().substr(0, 8)}});
    auto reparsed = Url::parse(with_pairs.href());
    require(reparsed.ok() && reparsed->href() == with_pairs.href(), "a URL with query pairs parses to itself",
            with_pairs.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vindora::fuzz::as_text(data, size);
    if (auto url = Url::parse(text)) check_round_trip(*url);

    // "base NUL input": the input against the base.
    const auto parts = vindora::fuzz::split_at_nul(text);
    if (!parts.split) return 0;
    auto base = Url::parse(parts.first);
    if (!base) return 0;
    if (auto url = Url::parse(parts.second, &*base)) check_round_trip(*url);
    return 0;
}
