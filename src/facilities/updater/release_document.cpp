/*
 * Turns a parsed JSON outline into a ReleaseDocument, checking each known field's type and
 * rejecting a field that occurs twice while ignoring unknown keys. The small read_ helpers each
 * check one value and return either it or the error text of a JSON reader, which
 * read_release_document passes on unchanged. Checks that need the whole document, such as the
 * presence of `version`, the date's form and the choice between `platforms` and top-level `url`
 * and `signature`, run only after every member has been read, so a later field can still satisfy
 * them.
 */
#include "facilities/updater/release_document.hpp"

#include <unordered_map>

#include "base/text.hpp"
#include "base/url/url.hpp"

namespace vindora::facilities::updater {
namespace {

using base::format;
using base::make_error;
using Kind = JsonNode::Kind;

// Builds the "invalid type: <what was found>, expected <what>" text that each read_ helper uses
// for a value of the wrong kind.
base::Error invalid_type(const JsonNode& value, std::string_view expected) {
    return make_error(format("invalid type: {}, expected {}", value.describe(), expected));
}

base::Result<std::string> read_string(const JsonNode& value) {
    if (value.kind != Kind::string) return invalid_type(value, "a string");
    return value.text;
}

// A JSON null counts as a present field with no value, so it fills the field without failing; any
// other non-string is a type error.
base::Result<std::optional<std::string>> read_optional_string(const JsonNode& value) {
    if (value.kind == Kind::null) return std::optional<std::string>{};
    if (value.kind != Kind::string) return invalid_type(value, "a string or null");
    return std::optional<std::string>(value.text);
}

// Keeps the parser's serialized href instead of the text as sent, so later code sees one canonical
// spelling.
base::Result<std::string> read_absolute_url(const JsonNode& value) {
    if (value.kind != Kind::string) return invalid_type(value, "a string holding an absolute URL");
    auto parsed = base::url::Url::parse(value.text);
    if (!parsed)
        return make_error(format("invalid value: string \"{}\", expected an absolute URL ({})", value.text,
                                 parsed.message()));
    return parsed->href();
}

// Unknown keys are skipped; a repeated `url` or `signature` is an error here, not last-wins; both
// must be present at the end.
base::Result<PlatformEntry> read_platform_entry(const JsonNode& value) {
    if (value.kind != Kind::object) return invalid_type(value, "a platform entry");
    std::optional<std::string> url, signature;
    for (const auto& [key, member] : value.members) {
        if (key == "url") {
            if (url) return make_error("duplicate field `url`");
            auto u = read_absolute_url(member);
            if (!u) return u.error();
            url = std::move(u).value();
        } else if (key == "signature") {
            if (signature) return make_error("duplicate field `signature`");
            auto s = read_string(member);
            if (!s) return s.error();
            signature = std::move(s).value();
        }
    }
    if (!url) return make_error("missing field `url`");
    if (!signature) return make_error("missing field `signature`");
    return PlatformEntry{std::move(*url), std::move(*signature)};
}

// Reads exactly n decimal digits starting at at into out; false when the text is too short or any
// of them is not 0 to 9.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

// Checks the form and calendar ranges of an RFC 3339 date-time without building a time value.
bool is_rfc3339_date_time(std::string_view s) {
    // full-date "T" partial-time time-offset
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length check right after the year makes indices 0 to 19 safe: the shortest valid text,
    // "2026-01-31T12:00:00Z", has 20 characters.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day))
        return false;
    if (s[10] != 'T' && s[10] != 't') return false;
    if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
        !digits(s, 17, 2, second))
        return false;
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not, so "1900-02-29" fails the day
    // check below.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    // A leap second can only end a minute.
    if (hour > 23 || minute > 59 || second > 60 || (second == 60 && minute != 59)) return false;
    std::size_t i = 19;
    // A fraction needs at least one digit after the dot but may have any number of them.
    if (s[i] == '.') {
        std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == start) return false;
    }
    // A "Z" must be the last character.
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
    int oh = 0, om = 0;
    // A numeric offset must be exactly six characters and end the text: "+01:00" passes, "+0100"
    // fails.
    if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2, oh) || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om))
        return false;
    return oh <= 23 && om <= 59;
}

// Scans every entry and keeps the last match; the reader already folds a repeated key into one
// entry.
const PlatformEntry* ReleaseDocument::platform(std::string_view key) const {
    if (!platforms) return nullptr;
    const PlatformEntry* found = nullptr;
    for (const auto& [k, entry] : *platforms)
        if (k == key) found = &entry;
    return found;
}

base::Result<ReleaseDocument> read_release_document(const JsonNode& root) {
    if (root.kind != Kind::object) return invalid_type(root, "a release document");
    ReleaseDocument doc;
    bool have_version = false, have_notes = false, have_pub_date = false;
    for (const auto& [key, value] : root.members) {
        // All leading "v" characters are removed before parsing: "vv1.2.3" is read as 1.2.3, while
        // the error text quotes the string as sent.
        if (key == "version" || key == "name") {
            // One field under two names.
            if (have_version) return make_error("duplicate field `version`");
            have_version = true;
            if (value.kind != Kind::string) return invalid_type(value, "a semantic version string");
            std::string_view text = value.text;
            while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
            auto version = base::semver::Version::parse(text);
            if (!version)
                return make_error(format("invalid value: string \"{}\", expected a semantic version ({})",
                                         value.text, version.message()));
            doc.version = std::move(version).value();
        } else if (key == "notes" || key == "pub_date") {
            // One reference serves both optional fields, so the duplicate check and the assignment
            // below pick the right one by key.
            bool& seen = key == "notes" ? have_notes : have_pub_date;
            if (seen) return make_error(format("duplicate field `{}`", key));
            seen = true;
            auto text = read_optional_string(value);
            if (!text) return text.error();
            (key == "notes" ? doc.notes : doc.pub_date) = std::move(text).value();
        } else if (key == "platforms") {
            if (doc.platforms) return make_error("duplicate field `platforms`");
            if (value.kind != Kind::object) return invalid_type(value, "an object of platform entries");
            doc.platforms.emplace();
            // The string_view keys point into root's members and stay valid only while this call
            // runs. A repeated platform key keeps its first position but takes the later entry's
            // value.
            std::unordered_map<std::string_view, std::size_t> index;  // a large document stays linear
            for (const auto& [platform_key, entry_value] : value.members) {
                auto entry = read_platform_entry(entry_value);
                if (!entry) return entry.error();
                auto [at, added] = index.emplace(platform_key, doc.platforms->size());
                if (added)
                    doc.platforms->emplace_back(platform_key, std::move(entry).value());
                else
                    (*doc.platforms)[at->second].second = std::move(entry).value();
            }
        } else if (key == "url") {
            if (doc.url) return make_error("duplicate field `url`");
            auto url = read_absolute_url(value);
            if (!url) return url.error();
            doc.url = std::move(url).value();
        } else if (key == "signature") {
            if (doc.signature) return make_error("duplicate field `signature`");
            auto signature = read_string(value);
            if (!signature) return signature.error();
            doc.signature = std::move(signature).value();
        }
    }
    // The date is validated only after the loop, so its place among the fields does not matter.
    if (!have_version) return make_error("missing field `version`");
    if (doc.pub_date && !is_rfc3339_date_time(*doc.pub_date))
        return make_error(format("invalid value: string \"{}\", expected an RFC 3339 date and time", *doc.pub_date));
    // Top-level `url` and `signature` are required only without `platforms`; check_for_update
    // dereferences them on that path.
    if (!doc.platforms) {
        if (!doc.url) return make_error("the `url` field was not set on the updater response");
        if (!doc.signature) return make_error("the `signature` field was not set on the updater response");
    }
    return doc;
}

}  // namespace vindora::facilities::updater
