#pragma once
// The JSON document with which the update endpoint announces a release.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json_outline.hpp"
#include "base/result.hpp"
#include "base/semver/version.hpp"

namespace vindora::facilities::updater {

using base::json::JsonNode;

struct PlatformEntry {
    std::string url;  // absolute, as the URL parser serializes it
    std::string signature;
};

struct ReleaseDocument {
    base::semver::Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339, as sent
    // In document order; a key that occurs twice keeps its last entry.
    std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;

    const PlatformEntry* platform(std::string_view key) const;
};

// Reads a parsed answer as a release document. Errors are the texts of a JSON
// error: "missing field `version`", "duplicate field `version`", "the `url`
// field was not set on the updater response", and so on.
base::Result<ReleaseDocument> read_release_document(const JsonNode& root);

// How deep read_release_document looks into a document.
inline constexpr std::size_t kReleaseDocumentDepth = 3;

// "2026-01-31T12:00:00Z", "2026-01-31T12:00:00.5+01:00", ...
bool is_rfc3339_date_time(std::string_view text);

}  // namespace vindora::facilities::updater
