/*
 * Checks how accept_remote_version decides, from the running revision and current version, whether
 * a remote release counts as an update, and that describe_update yields the same menu and
 * notification texts as update_offer_texts for each accepted version. A table of remote versions
 * against 1.8.0 at revision af78157 drives the first test. The others pin the edge cases of the
 * current version and the revision, and the exact texts.
 */
#include "update/version_rule.hpp"

#include <gtest/gtest.h>

namespace vindora::update {
namespace {

using base::semver::Version;

// A failed parse records a test failure naming the text and returns a default Version, so the
// remaining checks still run.
Version parse(const char* text) {
    auto v = Version::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Version{};
}

TEST(VersionRule, DecidesAndDescribesEachRemoteVersion) {
    const Version current = parse("1.8.0");
    const char* revision = "af78157";
    // The table shows the rules. Higher numbers are accepted as a release even with a beta suffix.
    // Equal numbers are accepted only as "beta.g" followed by a non-empty revision that differs
    // from the running one, and the comparison is case-sensitive, so gAF78157 counts. Other
    // pre-release forms and lower versions are rejected.
    struct Case {
        const char* remote;
        bool accepted;
        const char* kind;  // "release", "beta" or nullptr
        const char* shown;
    } cases[] = {
        {"1.8.1", true, "release", "1.8.1"},
        {"1.10.0", true, "release", "1.10.0"},
        {"2.0.0", true, "release", "2.0.0"},
        {"1.9.0-beta.g1234567", true, "release", "1.9.0"},
        {"1.8.0", false, nullptr, nullptr},
        {"1.8.0+build.7", false, nullptr, nullptr},
        {"1.8.0-beta.gaf78157", false, nullptr, nullptr},
        {"1.8.0-beta.g1234567", true, "beta", "1234567"},
        {"1.8.0-beta.gAF78157", true, "beta", "AF78157"},
        {"1.8.0-beta.gaf78157.2", true, "beta", "af78157.2"},
        {"1.8.0-beta.g", false, nullptr, nullptr},
        {"1.8.0-beta.2", false, nullptr, nullptr},
        {"1.8.0-rc.1", false, nullptr, nullptr},
        {"1.7.9", false, nullptr, nullptr},
        {"1.7.9-beta.g1234567", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ReleaseDocument release;
        release.version = parse(c.remote);
        EXPECT_EQ(accept_remote_version(revision, current, release), c.accepted) << c.remote;
        if (!c.accepted) continue;
        auto texts = describe_update(current, release.version);
        // The same shown text is passed as both the version and the revision. update_offer_texts
        // uses only the one matching the kind, as the OfferTexts test shows.
        auto expected = update_offer_texts(std::string_view(c.kind) == "release", c.shown, c.shown);
        EXPECT_EQ(texts.menu_text, expected.menu_text) << c.remote;
        EXPECT_EQ(texts.notification_text, expected.notification_text) << c.remote;
    }
}

// Only the major, minor and patch numbers of the current version take part. A beta is refused when
// its revision equals the running revision, or when there is no running revision at all.
TEST(VersionRule, LooksOnlyAtTheNumbersOfTheCurrentVersionAndNeedsARevision) {
    ReleaseDocument beta;
    beta.version = parse("1.8.0-beta.g1234567");
    // The running build's own pre-release and build parts do not matter.
    EXPECT_TRUE(accept_remote_version("af78157", parse("1.8.0-beta.gaf78157+x"), beta));
    // The rc suffix is ignored, so this is the same 1.8.0, and the beta's revision equals the
    // running one.
    EXPECT_FALSE(accept_remote_version("1234567", parse("1.8.0-rc.1"), beta));
    // Without a revision no beta build counts as an update.
    EXPECT_FALSE(accept_remote_version("", parse("1.8.0"), beta));
    ReleaseDocument release;
    release.version = parse("1.8.1");
    // A release with higher numbers needs no revision.
    EXPECT_TRUE(accept_remote_version("", parse("1.8.0"), release));
}

TEST(OfferTexts, ReadAsTheMenuAndTheNotificationShowThem) {
    auto release = update_offer_texts(true, "1.8.1", "");
    EXPECT_EQ(release.menu_text, "Auf Version 1.8.1 aktualisieren");
    EXPECT_EQ(release.notification_text,
              "Neue Version 1.8.1 verf\u00fcgbar \u2013 Aktualisieren \u00fcber das Symbol im Infobereich.");
    auto beta = update_offer_texts(false, "1.8.0", "1234567");
    EXPECT_EQ(beta.menu_text, "Auf Beta-Stand 1234567 aktualisieren");
    EXPECT_EQ(beta.notification_text,
              "Neuer Beta-Stand 1234567 verf\u00fcgbar \u2013 Aktualisieren \u00fcber das Symbol im Infobereich.");

    // A release shows only its numbers; a beta offer only the revision.
    auto described = describe_update(parse("1.8.0"), parse("1.9.0-beta.g1234567+meta"));
    // Build metadata and the beta suffix are dropped from a release's shown version.
    EXPECT_EQ(described.menu_text, "Auf Version 1.9.0 aktualisieren");
    described = describe_update(parse("1.8.0"), parse("1.8.0-beta.gabc+meta"));
    EXPECT_EQ(described.menu_text, "Auf Beta-Stand abc aktualisieren");
}

}  // namespace
}  // namespace vindora::update
