// Runs URL test cases in the web-platform-tests JSON format:
//   url_test_runner FILE          URL parser cases ("input", "base", "failure" or
//                                 the expected href, origin and components)
//   url_test_runner --idna FILE   domain-to-ASCII cases ("input", "output", null = failure)
//   --without-uts46 LIST          on a system without UTS #46 processing, the
//                                 cases whose inputs LIST holds (one JSON string
//                                 a line) must fail, and every other case pass
// Prints one line per failing case, then "N passed, M failed" (and the count of
// expected failures).

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/url/host.hpp"
#include "base/url/url.hpp"
#include "base/url/uts46.hpp"

namespace {

using vindora::base::url::Url;
using json = nlohmann::json;

std::string json_text(const std::string& s) { return json(s).dump(); }

// Answers the mismatches of one URL case, "" when it passes.
std::string check_url_case(const json& c) {
    const std::string input = c.at("input").get<std::string>();
    std::optional<Url> base;
    if (c.contains("base") && c.at("base").is_string()) {
        auto parsed_base = Url::parse(c.at("base").get<std::string>());
        if (!parsed_base) {
            if (c.value("failure", false)) return {};
            return "base does not parse: " + parsed_base.message();
        }
        base = std::move(parsed_base).value();
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
        if (url) return "expected failure, got " + json_text(url->href());
        return {};
    }
    if (!url) return "unexpected failure: " + url.message();
    std::string problems;
    auto expect = [&](const char* key, const std::string& actual) {
        if (!c.contains(key)) return;
        const std::string wanted = c.at(key).get<std::string>();
        if (wanted != actual) problems += std::string(" ") + key + "=" + json_text(actual) + " (want " + json_text(wanted) + ")";
    };
    expect("href", url->href());
    expect("origin", url->origin());
    expect("protocol", url->protocol());
    expect("username", std::string(url->username()));
    expect("password", std::string(url->password()));
    expect("host", url->host());
    expect("hostname", std::string(url->hostname()));
    expect("port", url->port_text());
    expect("pathname", std::string(url->pathname()));
    expect("search", url->search());
    expect("hash", url->hash());
    // The serialization must parse to itself.
    if (problems.empty()) {
        auto again = Url::parse(url->href());
        if (!again || again->href() != url->href()) problems += " href does not parse to itself";
    }
    return problems;
}

std::string check_idna_case(const json& c) {
    const std::string input = c.at("input").get<std::string>();
    auto host = vindora::base::url::parse_host(input, false);
    if (c.at("output").is_null()) {
        if (host) return "expected failure, got " + json_text(*host);
        return {};
    }
    const std::string wanted = c.at("output").get<std::string>();
    if (!host) return "unexpected failure: " + host.message();
    if (*host != wanted) return "got " + json_text(*host) + " (want " + json_text(wanted) + ")";
    return {};
}

int hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Suites written for script engines contain lone surrogates ("\uD800"), which
// a script turns into U+FFFD before parsing; the JSON reader refuses them, so
// they become "\uFFFD" here first.
std::string replace_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        if (text[i + 1] != 'u') {
            out.append(text.substr(i, 2));
            ++i;
            continue;
        }
        const int unit = hex4(text, i + 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && text.substr(i + 6, 2) == "\\u") {
            const int low = hex4(text, i + 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.append("\\uFFFD");
            i += 5;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bool idna = false;
    std::string path;
    std::string without_uts46;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--idna") {
            idna = true;
        } else if (arg == "--without-uts46" && i + 1 < argc) {
            without_uts46 = argv[++i];
        } else {
            path = arg;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: url_test_runner [--idna] [--without-uts46 LIST] FILE\n";
        return 2;
    }
    std::set<std::string> expected_failures;
    if (!without_uts46.empty() && !vindora::base::url::uts46_available()) {
        std::ifstream list(without_uts46, std::ios::binary);
        if (!list) {
            std::cerr << "cannot open " << without_uts46 << "\n";
            return 2;
        }
        for (std::string line; std::getline(list, line);)
            if (!line.empty() && line.front() == '"') expected_failures.insert(line);
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "cannot open " << path << "\n";
        return 2;
    }
    json cases;
    try {
        std::stringstream raw;
        raw << file.rdbuf();
        cases = json::parse(replace_lone_surrogates(raw.str()));
    } catch (const json::exception& e) {
        std::cerr << path << ": " << e.what() << "\n";
        return 2;
    }
    int passed = 0;
    int failed = 0;
    int failed_as_expected = 0;
    for (const auto& c : cases) {
        if (!c.is_object()) continue;  // comments
        std::string problem;
        try {
            problem = idna ? check_idna_case(c) : check_url_case(c);
        } catch (const json::exception& e) {
            problem = std::string("malformed case: ") + e.what();
        }
        const std::string input = json_text(c.value("input", std::string()));
        const bool expected_to_fail = expected_failures.count(input) != 0;
        if (problem.empty() && expected_to_fail) {
            ++failed;
            std::cout << "PASSED, BUT LISTED AS FAILING " << input << "\n";
        } else if (problem.empty()) {
            ++passed;
        } else if (expected_to_fail) {
            ++failed_as_expected;
        } else {
            ++failed;
            std::cout << "FAIL " << input << ": " << problem << "\n";
        }
    }
    std::cout << passed << " passed, " << failed << " failed";
    if (!expected_failures.empty()) std::cout << ", " << failed_as_expected << " failed as listed";
    std::cout << "\n";
    return failed == 0 ? 0 : 1;
}
