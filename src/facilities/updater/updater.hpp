#pragma once
// The update check against the server's endpoint: request, answers and the
// release document, ending in no update, a found update or an updater error.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/http/client.hpp"
#include "base/semver/version.hpp"
#include "base/url/url.hpp"
#include "facilities/updater/release_document.hpp"
#include "facilities/updater/updater_error.hpp"

namespace vindora::facilities::updater {

// Whether the release that the server answered is an update for current.
using VersionComparator =
    std::function<bool(const base::semver::Version& current, const ReleaseDocument& release)>;

struct FoundUpdate {
    std::string version;  // canonical, without a leading "v"
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string download_url;
    std::string signature;
    // The answer's body as received.
    std::string raw_json;
    // The headers the check was sent with; the download sends them too.
    std::vector<base::http::Header> request_headers;
    // The download's time-out; unset until the caller decides it.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
};

struct NoUpdate {};

using CheckOutcome = std::variant<NoUpdate, FoundUpdate, UpdaterError>;

struct UpdaterConfig {
    // May hold the placeholders {{current_version}}, {{target}}, {{arch}} and
    // {{bundle_type}}, also percent-encoded. Only https endpoints are accepted.
    std::vector<base::url::Url> endpoints;
    base::semver::Version current_version;
    // Without one, a release is an update when its version has higher precedence.
    VersionComparator comparator;
    // Total time-out of each request, from connecting to the last byte.
    std::chrono::milliseconds timeout{0};
    std::vector<base::http::Header> headers;
    std::optional<std::string> proxy;
    std::string target = "windows";
    std::string arch = "x86_64";
    // The installer kind of the build; without one only "<target>-<arch>" is looked up.
    std::optional<std::string> bundle_type = "nsis";
    // Tests only: the certificate authority of a test server.
    std::string test_ca_file;
};

// Bound on the answer's body.
inline constexpr std::size_t kMaxReleaseDocumentSize = 4u * 1024 * 1024;

// The product token the updater sends as its user agent.
std::string updater_user_agent();

// The version in canonical form, percent-encoded for an address: control
// characters, DEL, "+" and every non-ASCII byte become "%XX".
std::string encode_current_version(const base::semver::Version& version);

// Platform keys in the order they are looked up: "windows-x86_64-nsis", "windows-x86_64".
std::vector<std::string> platform_keys(const UpdaterConfig& config);

// Runs the check. A non-https endpoint is refused before any request is sent.
CheckOutcome check_for_update(const UpdaterConfig& config);

}  // namespace vindora::facilities::updater
