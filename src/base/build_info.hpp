#pragma once
// What the build compiles in: the application version and the build revision.

#include <string_view>

namespace vindora::base {

inline constexpr std::string_view kAppVersion = VINDORA_APP_VERSION;
inline constexpr std::string_view kBuildRevision = VINDORA_BUILD_REVISION;

}  // namespace vindora::base
