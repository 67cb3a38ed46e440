#pragma once
// A small context for shell tests: an in-memory asset table and a page script
// that carries the bridge key.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shell/asset_protocol.hpp"
#include "shell/context.hpp"
#include "shell/ipc.hpp"

namespace vindora::shell::testing {

class MapAssets final : public Assets {
public:
    std::map<std::string, std::string, std::less<>> files;
    std::map<std::string, std::vector<Hash>, std::less<>> hashes;

    void setup() override {}
    std::optional<std::string> get(std::string_view key) const override {
        auto it = files.find(key);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::pair<std::string, std::string>> iterate() const override {
        return {files.begin(), files.end()};
    }
    std::vector<Hash> csp_hashes(std::string_view key) const override {
        auto it = hashes.find(key);
        return it == hashes.end() ? std::vector<Hash>{} : it->second;
    }
};

// Lets every command through, facility commands with the scopes given: for
// tests of a facility's commands, whatever the permission tables say.
class GrantingAuthority final : public Authority {
public:
    explicit GrantingAuthority(std::vector<CommandScope> scopes = {}) : scopes_(std::move(scopes)) {}
    base::Result<Grant> check(const CallOrigin&, std::string_view command) const override {
        if (!command.starts_with("plugin:")) return Grant{};
        return Grant{scopes_};
    }
    base::Result<void> add_runtime_capability(const Capability&) override {
        return base::make_error("no run-time capabilities here");
    }

private:
    std::vector<CommandScope> scopes_;
};

// One opaque pixel: the window icon that the program's tray icon shows.
inline constexpr std::uint8_t kTestIconPixel[] = {0x20, 0x40, 0x80, 0xff};

inline Context test_context() {
    Context context;
    context.default_window_icon = Icon{kTestIconPixel, 1, 1};
    context.config.product_name = "Vindora";
    context.config.identifier = "app.vindora.test";
    context.config.csp = "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'";
    auto assets = std::make_unique<MapAssets>();
    assets->files["/setup.html"] = "<style nonce=\"__VINDORA_STYLE_NONCE__\"></style><script>x</script>";
    assets->hashes["/setup.html"] = {{"script-src", "'sha256-abc'"}};
    assets->files["/docs/index.html"] = "docs";
    assets->files["/app.js"] = "js";
    context.assets = std::move(assets);
    context.page_scripts = {"window.pageScriptRan = true;",
                            std::string("const own = \"") + std::string(kAssetOriginPlaceholder) + "\";"};
    return context;
}

}  // namespace vindora::shell::testing
