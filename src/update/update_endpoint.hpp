#pragma once
// The address of the server's update endpoint.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/url/url.hpp"

namespace vindora::update {

// Appended to the server address, after its trailing slashes are removed.
inline constexpr std::string_view kApiProxyPath = "/api-proxy";
inline constexpr std::string_view kUpdatePath = "/desktop/update";

// The endpoint for the update check: the server address without trailing "/",
// then "/api-proxy/desktop/update", with the query pairs target, arch and current
// holding the updater's placeholders and base holding the trimmed address as
// stored. Fails when that text does not parse as a URL.
base::Result<base::url::Url> update_endpoint_url(std::string_view server_address);

// The same endpoint with literal values in place of the placeholders, as text.
// An address that does not parse gives the bare text without a query.
std::string update_probe_url(std::string_view server_address, std::string_view target, std::string_view arch,
                             std::string_view current);

}  // namespace vindora::update
