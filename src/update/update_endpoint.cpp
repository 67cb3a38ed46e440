#include "update/update_endpoint.hpp"

#include "base/text.hpp"

namespace vindora::update {
namespace {

std::string endpoint_text(std::string_view trimmed) {
    std::string text(trimmed);
    text += kApiProxyPath;
    text += kUpdatePath;
    return text;
}

base::Result<base::url::Url> endpoint_with_query(std::string_view server_address, std::string_view target,
                                                 std::string_view arch, std::string_view current) {
    std::string_view trimmed = base::trim_trailing(server_address, '/');
    auto url = base::url::Url::parse(endpoint_text(trimmed));
    if (!url) return url.error();
    return url->with_query_pairs({{"target", std::string(target)},
                                  {"arch", std::string(arch)},
                                  {"current", std::string(current)},
                                  {"base", std::string(trimmed)}});
}

}  // namespace

base::Result<base::url::Url> update_endpoint_url(std::string_view server_address) {
    return endpoint_with_query(server_address, "{{target}}", "{{arch}}", "{{current_version}}");
}

std::string update_probe_url(std::string_view server_address, std::string_view target, std::string_view arch,
                             std::string_view current) {
    auto url = endpoint_with_query(server_address, target, arch, current);
    // The fallback still gives the probe a request text, without any query.
    if (!url) return endpoint_text(base::trim_trailing(server_address, '/'));
    return url->href();
}

}  // namespace vindora::update
