#pragma once
// What the shell starts from: the application context. The configuration
// subsystem fills it in; the shell only reads it (and lets the command
// authority grow by run-time grants).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/rgba_image.hpp"
#include "base/semver/version.hpp"
#include "shell/authority.hpp"

namespace vindora::shell {

using Icon = base::RgbaImage;

struct PackageInfo {
    std::string name;
    base::semver::Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The asset table behind its four operations.
class Assets {
public:
    virtual ~Assets() = default;
    virtual void setup() = 0;
    virtual std::optional<std::string> get(std::string_view key) const = 0;
    virtual std::vector<std::pair<std::string, std::string>> iterate() const = 0;
    // Content-security-policy hash sources ("'sha256-…'") for the page, each
    // with the directive it belongs to ("script-src" or "style-src").
    struct Hash {
        std::string directive;
        std::string source;
    };
    virtual std::vector<Hash> csp_hashes(std::string_view key) const = 0;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string csp;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::string plugins_json;  // facility settings as JSON text
};

struct Context {
    Config config;
    std::unique_ptr<Assets> assets;
    std::optional<Icon> default_window_icon;
    PackageInfo package_info;
    std::shared_ptr<Authority> authority;
    std::vector<std::string> page_scripts;
};

}  // namespace vindora::shell
