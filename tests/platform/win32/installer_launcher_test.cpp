// The hand-over through the Windows shell, under Wine: a real child process
// hands a stand-in installer to install_update and must end with exit code 0.
#include "platform/installer_launcher.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "helper_files.hpp"
#include "platform/win32/utf16.hpp"
#include "facilities/updater/installer_command_line.hpp"

namespace vindora::platform::win32 {
namespace {

namespace fs = std::filesystem;

// Restores an environment variable when the test ends.
class ScopedVariable {
public:
    // Remembers the old value only when it exists and fits the 4096-character buffer, because
    // GetEnvironmentVariableW returns 0 for an unset variable and the needed size when the buffer
    // is too small.
    explicit ScopedVariable(const wchar_t* name) : name_(name) {
        wchar_t buffer[4096];
        DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
        if (length > 0 && length < std::size(buffer)) old_ = std::wstring(buffer, length);
    }
    // An empty old_ passes nullptr, which deletes the variable, so a variable that was unset
    // before the test is unset again afterwards.
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
    // A nullptr value deletes the variable; the SYSTEMROOT cases use this for the unset case.
    void set(const wchar_t* value) { SetEnvironmentVariableW(name_, value); }

private:
    // Points at the caller's string, which must outlive this object; the tests pass literals.
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

TEST(InstallerHandOver, StartsTheInstallerWithItsWordsAndEndsTheProcessWithExitCodeZero) {
    std::random_device random;
    auto scratch = fs::temp_directory_path() / ("vindora-handover-" + std::to_string(random()));
    fs::create_directories(scratch);
    auto record = scratch / "record.txt";
    auto marker = scratch / "cleanup-ran";
    auto args_file = scratch / "args.txt";
    // The recording installer learns where to write through this variable; it reaches the
    // installer through the child, because CreateProcessW gets a null environment block and so
    // inherits this process's environment.
    ScopedVariable record_variable(L"VINDORA_RECORD_FILE");
    record_variable.set(record.c_str());

    // The arguments cover quoting hazards: spaces, a trailing backslash before a closing quote, an
    // empty word, embedded quotes and non-ASCII text.
    const std::vector<std::string> program_args = {
        "C:\\Program Files\\x", "a/b", "C:\\dir with space\\", "--name=a b", "", "say \"hi\"", "Grüße", "plain"};
    {
        // Binary mode keeps the line ends as bare newlines that the child's getline splits on; the
        // braces close the file before the child opens it.
        std::ofstream out(args_file, std::ios::binary);
        for (const auto& arg : program_args) out << arg << "\n";
    }

    // Each of the four parts is quoted because the build folder and the temp folder may contain
    // spaces.
    std::wstring command = L"\"" + (own_folder() / "windows_handover_child.exe").wstring() + L"\" \"" +
                           (own_folder() / "windows_recording_installer.exe").wstring() + L"\" \"" +
                           args_file.wstring() + L"\" \"" + marker.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify the command buffer, hence the writable command.data() instead of a
    // constant string.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // Allows sixty seconds for the child to hand over and exit; exit_code starts at 99 so that a
    // failed GetExitCodeProcess cannot pass as 0.
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exit_code = 99;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_TRUE(fs::exists(marker)) << "the clean-up before exit did not run";

    // The installer runs on its own; wait for its record.
    for (int i = 0; i < 600 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The record holds the whole command line first, then the installer's own path, then one
    // argument per line, so fewer than two lines means nothing usable was written.
    auto lines = read_lines(record);
    ASSERT_GE(lines.size(), 2u) << "the installer did not record its command line";

    // The recorded path is UTF-8; reading it through u8string keeps non-ASCII characters from
    // being decoded in the local code page.
    fs::path installer(std::u8string(reinterpret_cast<const char8_t*>(lines[1].data()), lines[1].size()));
    EXPECT_EQ(installer.filename(), "Vindora-1.9.0-installer.exe");
    // The installer runs from a temp folder named after the product and version with a
    // six-character random suffix.
    EXPECT_TRUE(std::regex_match(installer.parent_path().filename().string(),
                                 std::regex("Vindora-1\\.9\\.0-updater-[A-Za-z0-9]{6}")));
    // Appending an empty element and normalising gives both paths one trailing separator, so the
    // comparison ignores how the temp path happens to be spelled.
    EXPECT_EQ((installer.parent_path().parent_path() / "").lexically_normal(),
              (fs::temp_directory_path() / "").lexically_normal());

    std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
    expected.insert(expected.end(), program_args.begin(), program_args.end());
    // The installer must receive the four switches and then each program argument intact, the
    // empty one included.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);

    facilities::updater::InstallerOptions options;
    options.program_args = program_args;
    // The recorded command line must end with exactly the parameter string that nsis_command
    // builds for the same installer path and options.
    auto parameters = facilities::updater::nsis_command(lines[1], options).parameters();
    EXPECT_TRUE(lines[0].ends_with(" " + parameters)) << lines[0];

    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    // Retries for up to about five seconds, 100 tries 50 ms apart, because the installer runs on
    // its own and may still hold its file.
    for (int i = 0; i < 100 && fs::exists(installer.parent_path()); ++i) {
        fs::remove_all(installer.parent_path(), ignored);  // the installer may still hold its file
        if (fs::exists(installer.parent_path())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(InstallerHandOver, ReportsAFailedStartWithTheSystemText) {
    auto launcher = make_installer_launcher();
    auto result = launcher->start("C:\\vindora-no-such-folder\\installer.exe", "/P /UPDATE");
    ASSERT_FALSE(result.ok());
    // The message must be text that does not end in a space, followed by the system error code;
    // either of two codes is accepted for the missing folder.
    EXPECT_TRUE(std::regex_match(result.message(), std::regex(".+[^ ] \\(os error (2|3)\\)"))) << result.message();
}

TEST(InstallerHandOver, FindsMsiexecThroughSystemRoot) {
    // Restores SYSTEMROOT afterwards, since each case overwrites or deletes it.
    ScopedVariable root(L"SYSTEMROOT");
    auto launcher = make_installer_launcher();
    struct Case { const wchar_t* value; std::optional<std::string> read, program; };
    const Case cases[] = {
        {L"C:\\Windows", "C:\\Windows", "C:\\Windows\\System32\\msiexec.exe"},
        {L"D:\\Win Root", "D:\\Win Root", "D:\\Win Root\\System32\\msiexec.exe"},
        {L"C:\\W\u00edndows", "C:\\W\xc3\xadndows", "C:\\W\xc3\xadndows\\System32\\msiexec.exe"},
        {L"C:\\Bad\xd800", std::nullopt, "msiexec.exe"},  // not readable as text
        {nullptr, std::nullopt, "msiexec.exe"},
    };
    // system_root yields the variable as UTF-8, or nothing when it is unset or cannot be
    // converted; msiexec_program then falls back to a bare msiexec.exe.
    for (const auto& c : cases) {
        root.set(c.value);
        // One launcher serves every case, so system_root must read the environment on each call
        // rather than once at construction.
        EXPECT_EQ(launcher->system_root(), c.read);
        EXPECT_EQ(facilities::updater::msiexec_program(launcher->system_root()), c.program);
    }
}

TEST(InstallerHandOver, NsisQuotingSurvivesTheSystemCommandLineParser) {
    const std::string arguments[] = {
        "C:\\Program Files\\x", "a/b", "C:\\dir with space\\", "C:\\dir\\", "--name=a b", "", "tab\there",
        "say \"hi\"", "a\\\"b", "x\\\\\"y z", "end\\\\", "Grüße Welt", "plain",
    };
    for (const auto& argument : arguments) {
        // Each argument is quoted alone after a program name, and the system parser must split the
        // line into exactly two words, the second equal to the original.
        std::wstring line = L"installer.exe " + to_utf16(facilities::updater::quote_nsis_argument(argument));
        int count = 0;
        wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(count, 2) << argument;
        if (count == 2) {
            EXPECT_EQ(to_utf8(words[1]), argument);
        }
        // CommandLineToArgvW returns the array as one block that LocalFree releases.
        LocalFree(words);
    }
}

}  // namespace
}  // namespace vindora::platform::win32
