// The opener under Wine: a file type and a URL scheme of the test's own, both
// handled by a small program that records how it was started. Wine's shell
// reads associations from the classes root only, so they are written there.
#include "platform/opener.hpp"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "helper_files.hpp"
#include "platform/win32/utf16.hpp"

namespace vindora::platform::win32 {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

void set_default(const std::wstring& key_path, const std::wstring& value, const wchar_t* name = nullptr) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The recorder's lines: the raw command line, then each word.
std::vector<std::string> wait_for_record(const fs::path& record) {
    for (int i = 0; i < 400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(record, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class OpenerUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        scratch = fs::temp_directory_path() / ("vindora-opener-" + std::to_string(random()));
        fs::create_directories(scratch);
        record = scratch / "record.txt";
        SetEnvironmentVariableW(L"VINDORA_RECORD_FILE", record.c_str());
        std::wstring command = L"\"" + (own_folder() / "windows_recording_installer.exe").wstring() + L"\" \"%1\"";
        set_default(L".vindoraopen", L"Vindora.OpenerTest");
        set_default(L"Vindora.OpenerTest\\shell\\open\\command", command);
        set_default(L"vindora-opener-test", L"URL:Vindora opener test");
        set_default(L"vindora-opener-test", L"", L"URL Protocol");
        set_default(L"vindora-opener-test\\shell\\open\\command", command);
    }
    void TearDown() override {
        for (const wchar_t* key : {L".vindoraopen", L"Vindora.OpenerTest",
                                   L"vindora-opener-test"}) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
            RegDeleteKeyW(HKEY_CLASSES_ROOT, key);
        }
        SetEnvironmentVariableW(L"VINDORA_RECORD_FILE", nullptr);
        std::error_code ignored;
        for (int i = 0; i < 40 && fs::exists(scratch); ++i) {
            fs::remove_all(scratch, ignored);  // the recorder may still hold its file
            if (fs::exists(scratch)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    fs::path scratch;
    fs::path record;
};

TEST_F(OpenerUnderWine, TheDefaultVerbStartsTheRegisteredHandlerWithTheTarget) {
    auto document = scratch / "Bericht mit Leerzeichen.vindoraopen";
    std::ofstream(document) << "x";
    struct Case {
        std::string target;
    } cases[] = {
        {document.string()},
        {"vindora-opener-test://host/pfad?x=1&y=2"},
    };
    auto opener = make_opener();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove(record);
        auto opened = opener->open(c.target);
        ASSERT_TRUE(opened.ok()) << opened.message();
        auto lines = wait_for_record(record);
        ASSERT_EQ(lines.size(), 3u) << "the handler did not record its start";
        EXPECT_EQ(fs::path(to_utf16(lines[1])).filename(), "windows_recording_installer.exe");
        EXPECT_EQ(lines[2], c.target);
    }
}

// Without the fixture: its registrations belong to the test above, which
// may run at the same time.
TEST(OpenerWithoutHandler, FailsWithTheSystemsText) {
    auto opened = make_opener()->open((fs::temp_directory_path() / "vindora-missing.vindoranothing").string());
    ASSERT_FALSE(opened.ok());
    EXPECT_THAT(opened.message(), HasSubstr("(os error "));
}

}  // namespace
}  // namespace vindora::platform::win32
