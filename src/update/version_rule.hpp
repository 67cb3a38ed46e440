#pragma once
// Which build offered by the server is an update for the running one, and the
// texts with which it is offered.

#include <string>
#include <string_view>

#include "base/semver/version.hpp"
#include "facilities/updater/release_document.hpp"

namespace vindora::update {

using facilities::updater::ReleaseDocument;

// Beta builds carry a pre-release of this prefix and the revision they were
// built from.
inline constexpr std::string_view kBetaPrefix = "beta.g";

struct OfferTexts {
    std::string menu_text;
    std::string notification_text;
};

// True when the remote numbers are higher, or equal with a beta build of a
// revision other than build_revision. Only the numbers of current are used.
bool accept_remote_version(std::string_view build_revision, const base::semver::Version& current,
                           const ReleaseDocument& remote);

OfferTexts describe_update(const base::semver::Version& current, const base::semver::Version& remote);

OfferTexts update_offer_texts(bool is_release, std::string_view version_text, std::string_view beta_revision);

// The texts for a found update's version text: describe_update when it is a
// semantic version, else the release texts with the text as reported.
OfferTexts found_update_offer_texts(const base::semver::Version& current, std::string_view version_text);

}  // namespace vindora::update
