// The updater's settings as the application configuration writes them.
#include "facilities/updater/updater_settings.hpp"

#include <gtest/gtest.h>

namespace vindora::facilities::updater {
namespace {

TEST(UpdaterSettings, ReadsTheKeyAndTheInstallModeOrSaysWhatIsWrong) {
    struct Row {
        const char* json;
        const char* error;  // empty: read
        InstallMode mode;
    };
    const Row rows[] = {
        {R"({"updater":{"pubkey":"a2V5","windows":{"installMode":"passive"}}})", "", InstallMode::passive},
        {R"({"updater":{"pubkey":"a2V5","windows":{"installMode":"quiet"}}})", "", InstallMode::quiet},
        {R"({"updater":{"pubkey":"a2V5","windows":{"installMode":"basicUi"}}})", "", InstallMode::basic_ui},
        {R"({"updater":{"pubkey":"a2V5"}})", "", InstallMode::passive},
        {R"({"updater":{"pubkey":"a2V5","windows":{"installMode":"silent"}}})",
         "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`", InstallMode::passive},
        {R"({"updater":{"pubkey":""}})", "missing field `pubkey`", InstallMode::passive},
        {R"({"updater":{}})", "missing field `pubkey`", InstallMode::passive},
        {R"({"store":{}})", "the updater configuration is missing", InstallMode::passive},
        {"", "the updater configuration is not a JSON object", InstallMode::passive},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        auto settings = read_updater_settings(row.json);
        if (*row.error != '\0') {
            ASSERT_FALSE(settings.ok());
            EXPECT_EQ(settings.message(), row.error);
            continue;
        }
        ASSERT_TRUE(settings.ok()) << settings.message();
        EXPECT_EQ(settings->pubkey, "a2V5");
        EXPECT_EQ(settings->install_mode, row.mode);
    }
}

}  // namespace
}  // namespace vindora::facilities::updater
