#include "config/package_info.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "base/text.hpp"
#include "config/configuration.hpp"
#include "config/unwrap.hpp"

namespace vindora::config {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_numeric(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        if (!is_digit(c)) return false;
    }
    return true;
}

bool is_identifier(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    return true;
}

bool parse_number(std::string_view part, std::uint64_t& out) {
    if (!is_numeric(part) || (part.size() > 1 && part[0] == '0')) return false;
    std::uint64_t value = 0;
    for (char c : part) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Dot-separated identifiers; numeric ones without leading zeros when asked.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!is_identifier(part)) return false;
        if (numeric_rule && is_numeric(part) && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

base::Result<shell::SemanticVersionInfo> parse_semantic_version(std::string_view text) {
    auto fail = [&] { return base::make_error(base::format("not a semantic version: {}", text)); };
    shell::SemanticVersionInfo version;
    std::string_view rest = text;

    std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        std::string_view build = rest.substr(plus + 1);
        if (!valid_identifiers(build, false)) return fail();
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        std::string_view pre = rest.substr(dash + 1);
        if (!valid_identifiers(pre, true)) return fail();
        version.pre = std::string(pre);
        rest = rest.substr(0, dash);
    }

    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return fail();
        if (!parse_number(rest.substr(0, dot), *fields[i])) return fail();
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
    }
    return version;
}

shell::PackageInfo build_package_info() {
    shell::PackageInfo info;
    info.name = std::string(kProductName);
    info.version = unwrap(parse_semantic_version(kVersion));
    info.authors = "";
    info.description = "";
    info.crate_name = std::string(kPackageName);
    return info;
}

}  // namespace vindora::config
