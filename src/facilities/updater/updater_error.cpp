/*
 * Builds the updater's error values: constructors with fixed text for kinds whose message never
 * varies, one that lists the platform keys that were tried, and a general one that pairs any kind
 * with the caller's text.
 */
#include "facilities/updater/updater_error.hpp"

#include "base/text.hpp"

namespace vindora::facilities::updater {

UpdaterError no_endpoint_error() {
    return {UpdaterErrorKind::no_endpoint, "Updater does not have any endpoints set."};
}

UpdaterError no_valid_release_error() {
    return {UpdaterErrorKind::no_valid_release, "Could not fetch a valid release JSON from the remote"};
}

UpdaterError insecure_endpoint_error() {
    return {UpdaterErrorKind::insecure_endpoint,
            "The configured updater endpoint must use a secure protocol like `https`."};
}

// Each key is wrapped in quotes with its quotes and backslashes escaped, and the keys are joined
// by ", " inside brackets: keys a and b"c give ["a", "b\"c"], and an empty list gives [].
UpdaterError fallback_platforms_not_found_error(const std::vector<std::string>& tried_keys) {
    std::string list = "[";
    for (std::size_t i = 0; i < tried_keys.size(); ++i) {
        if (i > 0) list += ", ";
        list += '"';
        for (char c : tried_keys[i]) {
            if (c == '"' || c == '\\') list += '\\';
            list += c;
        }
        list += '"';
    }
    list += "]";
    return {UpdaterErrorKind::fallback_platforms_not_found,
            base::format("None of the fallback platforms `{}` were found in the response `platforms` object", list)};
}

UpdaterError updater_error(UpdaterErrorKind kind, std::string message) { return {kind, std::move(message)}; }

}  // namespace vindora::facilities::updater
