#include "platform/app_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vindora::platform {
namespace {

TEST(AppPaths, TheDataFolderIsRoamingAppDataWithTheIdentifier) {
    auto dir = app_data_dir("app.vindora.desktop");
    ASSERT_TRUE(dir.ok()) << dir.message();
    EXPECT_EQ(dir->filename(), "app.vindora.desktop");
    EXPECT_TRUE(std::filesystem::is_directory(dir->parent_path())) << dir->string();
    EXPECT_TRUE(dir->is_absolute());
}

TEST(AppPaths, AFileIsWrittenAndReplacedInOneStep) {
    auto folder = std::filesystem::temp_directory_path() / "vindora-app-paths-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto target = folder / "config.json";
    auto temporary = folder / "config.json.tmp";
    ASSERT_TRUE(write_file_synced(target, "{}").ok());
    ASSERT_TRUE(write_file_synced(temporary, "{\n  \"server_url\": \"https://host/\"\n}").ok());
    ASSERT_TRUE(replace_file(temporary, target).ok());
    std::ifstream in(target, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "{\n  \"server_url\": \"https://host/\"\n}");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    auto missing = replace_file(folder / "nothing", target);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("(os error 2)"), std::string::npos) << missing.message();
    in.close();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vindora::platform
