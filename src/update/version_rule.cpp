/*
 * Decides whether a remote release counts as an update, and words the offer. Versions compare by
 * major, minor and patch alone. On a tie, a beta pre-release is accepted only when its revision
 * differs from the running build's revision. The offer texts name a version for a release and a
 * beta revision otherwise.
 */
#include "update/version_rule.hpp"

#include <tuple>

#include "base/text.hpp"

namespace vindora::update {
namespace {

auto numbers(const base::semver::Version& v) { return std::tuple(v.major, v.minor, v.patch); }

}  // namespace

bool accept_remote_version(std::string_view build_revision, const base::semver::Version& current,
                           const ReleaseDocument& remote) {
    const auto& version = remote.version;
    // Tuples compare element by element. Against a current 1.4.9, a remote 1.5.0 is accepted and
    // 1.3.9 refused, whatever their pre-release parts.
    if (numbers(version) > numbers(current)) return true;
    if (numbers(version) < numbers(current)) return false;
    std::string_view pre = version.pre_release;
    // Equal numbers need a non-empty build revision and a pre-release that is the beta prefix
    // followed by at least one more character.
    if (build_revision.empty() || pre.size() <= kBetaPrefix.size() || pre.substr(0, kBetaPrefix.size()) != kBetaPrefix)
        return false;
    // The same revision as the running build means the same build, so nothing is offered.
    return pre.substr(kBetaPrefix.size()) != build_revision;
}

OfferTexts describe_update(const base::semver::Version& current, const base::semver::Version& remote) {
    // Equal numbers mean a beta offer. Its text names only the revision after the prefix, which is
    // empty when the pre-release lacks the prefix.
    bool is_release = numbers(remote) != numbers(current);
    std::string version_text = base::format("{}.{}.{}", remote.major, remote.minor, remote.patch);
    std::string_view pre = remote.pre_release;
    std::string_view revision;
    if (pre.substr(0, kBetaPrefix.size()) == kBetaPrefix) revision = pre.substr(kBetaPrefix.size());
    return update_offer_texts(is_release, version_text, revision);
}

OfferTexts update_offer_texts(bool is_release, std::string_view version_text, std::string_view beta_revision) {
    if (is_release)
        return {base::format("Auf Version {} aktualisieren", version_text),
                base::format("Neue Version {} verfügbar – Aktualisieren über das Symbol im Infobereich.",
                             version_text)};
    return {base::format("Auf Beta-Stand {} aktualisieren", beta_revision),
            base::format("Neuer Beta-Stand {} verfügbar – Aktualisieren über das Symbol im Infobereich.",
                         beta_revision)};
}

OfferTexts found_update_offer_texts(const base::semver::Version& current, std::string_view version_text) {
    auto parsed = base::semver::Version::parse(version_text);
    if (parsed) return describe_update(current, *parsed);
    // A version text that does not parse is offered as a release under its raw text.
    return update_offer_texts(true, version_text, "");
}

}  // namespace vindora::update
