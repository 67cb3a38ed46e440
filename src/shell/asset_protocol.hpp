#pragma once
// Serves the asset table on the embedded-asset origin, each page with the
// content security policy completed by fresh nonces and the page's hashes.

#include <string>
#include <string_view>

#include "shell/backend.hpp"
#include "shell/context.hpp"

namespace vindora::shell {

// What page authors write where the shell puts a fresh nonce.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VINDORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VINDORA_STYLE_NONCE__";
// What page scripts carry where the shell puts the embedded-asset origin.
inline constexpr std::string_view kAssetOriginPlaceholder = "__VINDORA_ASSET_ORIGIN__";

class AssetServer {
public:
    AssetServer(const Assets& assets, std::string policy);
    // path is the request path, for example "/setup.html".
    AssetResponse serve(const std::string& path) const;

private:
    const Assets& assets_;
    std::string policy_;
};

// The policy of one response: the configured policy with 'self', the nonces
// and the page's hashes added to script-src and style-src.
std::string complete_policy(std::string_view policy, const std::vector<std::string>& script_nonces,
                            const std::vector<std::string>& style_nonces, const std::vector<Assets::Hash>& hashes);

}  // namespace vindora::shell
