// The hand-over on a system without installers to start (the Linux build).
#include "facilities/updater/installer.hpp"

#include <gtest/gtest.h>

#include "platform/installer_launcher.hpp"
#include "facilities/updater/installer_test_support.hpp"

namespace vindora::facilities::updater {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

const std::string kExe = std::string("MZ\x90\0\x03\0\0\0 installer body", 22);

// Before anything is written or cleaned up: the program goes on with its tray.
TEST(UnsupportedLauncher, FailsTheHandOverWithAClearText) {
    auto temp = testing::make_scratch_folder("vindora-unsupported-launcher");
    auto launcher = platform::make_installer_launcher();
    bool cleaned = false;
    InstallRequest request{"Vindora", "1.9.0", {}, [&] { cleaned = true; }, {}, temp};
    auto result = install_update(bytes_of(kExe), request, *launcher);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "installers can only be started on Windows");
    EXPECT_FALSE(cleaned);
    EXPECT_TRUE(fs::is_empty(temp)) << "no installer folder";
    fs::remove_all(temp);
}

}  // namespace
}  // namespace vindora::facilities::updater
