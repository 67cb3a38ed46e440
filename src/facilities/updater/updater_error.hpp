#pragma once
// The failures of the updater, one kind each, with the text the user may see.

#include <string>
#include <string_view>
#include <vector>

namespace vindora::facilities::updater {

enum class UpdaterErrorKind {
    no_endpoint,
    io,
    version,
    json,
    no_valid_release,
    unsupported_architecture,
    unsupported_os,
    no_extract_path,
    url,
    http_client,
    fallback_platforms_not_found,
    download,
    signature,
    base64,
    signature_not_decodable,
    archive,
    binary_not_in_archive,
    no_temp_dir,
    invalid_package_format,
    http,
    header_value,
    header_name,
    insecure_endpoint,
    shell,
};

struct UpdaterError {
    UpdaterErrorKind kind;
    std::string message;

    const std::string& text() const { return message; }
};

// The kinds whose text is fixed get it here; the others carry the text of
// whatever failed beneath them.
UpdaterError no_endpoint_error();
UpdaterError no_valid_release_error();
UpdaterError insecure_endpoint_error();
UpdaterError fallback_platforms_not_found_error(const std::vector<std::string>& tried_keys);
UpdaterError updater_error(UpdaterErrorKind kind, std::string message);

}  // namespace vindora::facilities::updater
