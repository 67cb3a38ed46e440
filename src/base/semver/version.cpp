/*
 * Parses Semantic Versioning 2.0.0 strings into Version, prints them back and orders them by
 * precedence. parse reads the three numbers with read_number, then splits the rest at the first
 * '+' and hands the pre-release and build parts to check_identifiers. Every failure is an Error
 * text naming the part that failed, with describe_char wording the byte found there.
 * compare_precedence compares the numbers first and then walks the pre-release identifiers
 * pairwise through string views, without copying them.
 */
#include "base/semver/version.hpp"

#include <limits>

#include "base/text.hpp"

namespace vindora::base::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Printable ASCII is quoted as it is ('x'). Any other byte, including one from a multi-byte UTF-8
// sequence, is shown as two upper-case hex digits, so a message never carries a raw control byte
// or part of a sequence.
std::string describe_char(char c) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) return format("'{}'", c);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "byte 0x";
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
    return out;
}

// Reads one numeric part at text[pos...]; stops at the first non-digit.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, const char* what) {
    // pos is advanced in place, so the caller carries on right after the digits. An empty run is
    // reported either as the end of input or as the byte found there.
    std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    if (pos == start) {
        if (start == text.size()) return make_error(format("unexpected end of input while parsing {}", what));
        return make_error(format("unexpected character {} while parsing {}", describe_char(text[start]), what));
    }
    std::string_view digits = text.substr(start, pos - start);
    // A single "0" is allowed; "01" is not.
    if (digits.size() > 1 && digits[0] == '0') return make_error(format("invalid leading zero in {}", what));
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        auto d = static_cast<std::uint64_t>(c - '0');
        // Overflow is checked before multiplying, because value*10+d fits only while value <=
        // (max-d)/10. For "18446744073709551616" the last step has value 1844674407370955161 and d
        // 6, which is above (max-6)/10 = 1844674407370955160, so it fails. With d 5 it would give
        // the maximum exactly.
        if (value > (max - d) / 10) return make_error(format("value of {} exceeds the 64-bit range", what));
        value = value * 10 + d;
    }
    return value;
}

// Checks the dot-separated identifiers of a pre-release (numeric ones without
// leading zeros) or of build metadata.
Result<void> check_identifiers(std::string_view part, bool pre_release) {
    const char* what = pre_release ? "pre-release identifier" : "build metadata";
    // An empty part comes from a lone '-' or '+', as in "1.0.0-+b" or "1.0.0+".
    if (part.empty()) return make_error(format("empty identifier segment in {}", what));
    std::size_t start = 0;
    while (true) {
        std::size_t dot = part.find('.', start);
        // id runs to the next dot or to the end. An empty id means a leading, trailing or doubled
        // dot, as in "alpha..1".
        std::string_view id = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (id.empty()) return make_error(format("empty identifier segment in {}", what));
        for (char c : id)
            if (!is_identifier_char(c))
                return make_error(format("unexpected character {} in {}", describe_char(c), what));
        // Leading zeros are refused only in all-digit pre-release identifiers: "01" fails, while
        // "0a" passes, and so does build metadata "001".
        if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
            return make_error("invalid leading zero in pre-release identifier");
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return success();
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
    if (text.empty()) return make_error("empty string, expected a semantic version");
    Version v;
    std::size_t pos = 0;
    const char* names[] = {"major version number", "minor version number", "patch version number"};
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        // Each number ends at its first non-digit. The first two numbers must be followed by a
        // dot; the third may be followed only by the end, '-' or '+'.
        auto n = read_number(text, pos, names[i]);
        if (!n) return n.error();
        *parts[i] = *n;
        if (i < 2) {
            if (pos == text.size())
                return make_error(format("unexpected end of input while parsing {}", names[i + 1]));
            if (text[pos] != '.')
                return make_error(format("unexpected character {} after {}", describe_char(text[pos]), names[i]));
            ++pos;
        }
    }
    std::string_view rest = text.substr(pos);
    if (rest.empty()) return v;
    // After the patch number only '-' or '+' may follow, so "1.2.3x" fails here.
    if (rest[0] != '-' && rest[0] != '+')
        return make_error(format("unexpected character {} after patch version number", describe_char(rest[0])));
    // The first '+' ends the pre-release. "1.0.0-a+b+c" gets pre-release "a" and build "b+c", and
    // the second '+' then fails the identifier check.
    std::size_t plus = rest.find('+');
    if (rest[0] == '-') {
        std::string_view pre = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
        if (auto ok = check_identifiers(pre, true); !ok) return ok.error();
        v.pre_release = std::string(pre);
    }
    if (plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        if (auto ok = check_identifiers(build, false); !ok) return ok.error();
        v.build = std::string(build);
    }
    return v;
}

// Empty fields are left out, and parse never stores an empty pre-release or build, so printing a
// parsed version gives back a text that parses to the same value.
std::string Version::to_string() const {
    std::string out = format("{}.{}.{}", major, minor, patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

// Equal numbers and equal pre-release identifiers answer 0 even when build metadata differs, so
// this function and operator== can disagree.
int compare_precedence(const Version& a, const Version& b) {
    // cmp maps each ordering to -1, 0 or 1, and every return below also answers only one of these
    // three values.
    auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // When exactly one side has no pre-release, that side is greater, so "1.0.0" > "1.0.0-rc.1".
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    std::string_view x = a.pre_release, y = b.pre_release;
    while (true) {
        if (x.empty() || y.empty()) return x.empty() == y.empty() ? 0 : (x.empty() ? -1 : 1);
        std::size_t dx = x.find('.'), dy = y.find('.');
        std::string_view ix = x.substr(0, dx), iy = y.substr(0, dy);
        bool nx = all_digits(ix), ny = all_digits(iy);
        int c = 0;
        if (nx && ny) {
            // Without leading zeros, a longer number is the greater one.
            c = ix.size() != iy.size() ? (ix.size() < iy.size() ? -1 : 1) : ix.compare(iy);
        } else if (nx != ny) {
            c = nx ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else {
            // Two alphanumeric identifiers compare by bytes in ASCII order, so "Beta" < "alpha".
            c = ix.compare(iy);
        }
        if (c != 0) return c < 0 ? -1 : 1;
        x = dx == std::string_view::npos ? std::string_view{} : x.substr(dx + 1);
        y = dy == std::string_view::npos ? std::string_view{} : y.substr(dy + 1);
        // "1.0.0-a" vs "1.0.0-a.b": running out of identifiers first means lower.
        if (dx == std::string_view::npos || dy == std::string_view::npos) {
            if (dx == std::string_view::npos && dy == std::string_view::npos) return 0;
            return dx == std::string_view::npos ? -1 : 1;
        }
    }
}

}  // namespace vindora::base::semver
