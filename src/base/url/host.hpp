#pragma once
// Host parsing and serialization of the URL Standard: domains through UTS #46
// (src/base/url/uts46.hpp), IPv4 in all its number forms, IPv6 and opaque hosts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vindora::base::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser. is_opaque is true for URLs with a non-special scheme.
// Answers the serialized host: a lower-case ASCII domain, dotted-decimal IPv4,
// bracketed and compressed IPv6, or the percent-encoded opaque host.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// "domain to ASCII" with beStrict false: UTS #46 ToASCII (CheckHyphens false,
// CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, non-transitional,
// VerifyDnsLength false), then the forbidden-domain-code-point check.
Result<std::string> domain_to_ascii(std::string_view domain);

// True when the last label (ignoring one trailing empty label) is a number.
bool ends_in_a_number(std::string_view domain);

Result<std::uint32_t> parse_ipv4(std::string_view input);
Result<Ipv6Address> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
std::string serialize_ipv6(const Ipv6Address& address);

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

}  // namespace vindora::base::url
