#pragma once
// Semantic versions (Semantic Versioning 2.0.0): a strict parser, the canonical
// printer and precedence.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vindora::base::semver {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers after "-", empty when absent.
    std::string pre_release;
    // Dot-separated identifiers after "+", empty when absent.
    std::string build;

    // Accepts exactly the grammar of Semantic Versioning 2.0.0: no white space, no
    // leading "v", no leading zeros in numbers, numbers that fit in 64 bits.
    static Result<Version> parse(std::string_view text);

    // "major.minor.patch[-pre_release][+build]".
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

// Precedence by Semantic Versioning 2.0.0: numbers, then pre-release identifiers
// (a version without one is greater); build metadata is not looked at.
// Answers <0, 0 or >0.
int compare_precedence(const Version& a, const Version& b);

}  // namespace vindora::base::semver
