// The XDG autostart entry, in a configuration folder of the test's own, read
// back the way desktop entries are specified and started the way a desktop
// starts it.
#include "platform/autostart.hpp"
#include "platform/executable_path.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "shell/temp_config_home.hpp"

namespace vindora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::read_file;
using shell::testing::TempConfigHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The second field gives the entry's file name, as entry() shows. The default program path does
// not need to exist for the tests that only read the file.
AutostartEntry vindora(std::string program = "/opt/vindora/vindora-desktop") {
    return AutostartEntry{"Vindora", "app.vindora.test", std::move(program)};
}

// Creates any missing parent folders and truncates an existing file.
void write(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The raw value of key in the [Desktop Entry] group, as the file holds it.
std::optional<std::string> raw_value(const std::string& file, const std::string& key) {
    std::istringstream in(file);
    bool in_group = false;
    for (std::string line; std::getline(in, line);) {
        // A group header switches the flag, so a key in any other group is ignored. The first
        // match wins.
        if (!line.empty() && line[0] == '[') in_group = line == "[Desktop Entry]";
        // rfind at position 0 tests for a prefix.
        if (in_group && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// The desktop entry rules, step by step: first the escapes of a string
// value (\s \n \t \r \\), then the arguments of Exec (double-quoted, a
// backslash before " ` $ \), then the field code %% for a literal %.
std::vector<std::string> exec_arguments(std::string_view raw) {
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash that is the last character is kept as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            value.push_back(raw[i]);
            continue;
        }
        char next = raw[++i];
        // Any other escaped character stands for itself, so a doubled backslash becomes one and
        // the quote rules below see it. For example, "back\\\\slash" inside quotes becomes
        // "back\\slash" here and back\slash below.
        value.push_back(next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next);
    }
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < value.size()) {
        // Spaces outside quotes separate arguments, and runs of spaces are skipped.
        if (value[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (value[i] == '"') {
            // Inside quotes ", `, $ and \ must come escaped, and nothing else may.
            const std::string_view escaped = "\"`$\\";
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // Errors come back as a single marker argument, so the ElementsAre check fails and
                // shows the reason.
                if (value[i] == '`' || value[i] == '$') return {"<unescaped " + std::string(1, value[i]) + ">"};
                if (value[i] == '\\') {
                    if (i + 1 == value.size() || escaped.find(value[i + 1]) == std::string_view::npos) {
                        return {"<stray backslash>"};
                    }
                    ++i;
                }
                argument.push_back(value[i]);
            }
            // The end of the value was reached without a closing quote.
            if (i == value.size()) return {"<unclosed quote>"};
            ++i;
        } else {
            for (; i < value.size() && value[i] != ' '; ++i) argument.push_back(value[i]);
        }
        std::string literal;
        // A double % becomes one, and a single % stays. For example, "100%%" becomes "100%".
        for (std::size_t k = 0; k < argument.size(); ++k) {
            literal.push_back(argument[k]);
            if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') ++k;
        }
        arguments.push_back(literal);
    }
    return arguments;
}

class AutostartLinux : public ::testing::Test {
protected:
    // The path where every test expects the entry: the autostart folder under the temporary config
    // root.
    fs::path entry() const { return home.root() / "autostart" / "app.vindora.test.desktop"; }
    TempConfigHome home;
};

// The entry must be written in full with no temporary file left beside it.
TEST_F(AutostartLinux, EnableWritesAValidDesktopEntryAtomically) {
    ASSERT_FALSE(fs::exists(home.root() / "autostart"));
    ASSERT_TRUE(autostart_enable(vindora()).ok());
    EXPECT_EQ(read_file(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vindora\n"
              "Exec=\"/opt/vindora/vindora-desktop\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Nothing else is left in the folder: no temporary file.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.root() / "autostart")) names.push_back(e.path().filename());
    EXPECT_THAT(names, ElementsAre("app.vindora.test.desktop"));
    // GIO reads it as an application entry (it wants the program to exist).
    ASSERT_TRUE(autostart_enable(vindora(executable_path().value())).ok());
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Vindora");
    g_object_unref(info);
}

TEST_F(AutostartLinux, AProgramPathOfAnyCharactersStartsExactlyThatProgram) {
    // The folder names cover quotes, backslashes, shell metacharacters, %, non-ASCII text, a tab,
    // a newline and leading spaces.
    const char* folders[] = {
        "Vindora App",
        "say \"hi\"",
        "it's",
        "back\\slash\\",
        "dollar $HOME and `tick`",
        "100% sicher %u",
        "Grüße – ä",
        "semi;colon&and|pipe>gt<lt~tilde*star?q#hash(paren)=eq",
        "tab\there",
        "new\nline",
        "  leading spaces",
    };
    fs::path record = home.root() / "record.txt";
    ::setenv("VINDORA_AUTOSTART_RECORD", record.c_str(), 1);
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        fs::path program = home.root() / "programs" / folder / "vindora desktop";
        // Written beside and renamed: the test never reads half a record.
        write(program,
              "#!/bin/sh\nprintf '%s' \"$0\" > \"$VINDORA_AUTOSTART_RECORD.partial\" &&"
              " mv \"$VINDORA_AUTOSTART_RECORD.partial\" \"$VINDORA_AUTOSTART_RECORD\"\n");
        // Makes the script executable by its owner.
        fs::permissions(program, fs::perms::owner_all);
        ASSERT_TRUE(autostart_enable(vindora(program.string())).ok());
        // The check is made with the default program path and still reports enabled, so the
        // program path does not decide the answer.
        EXPECT_EQ(autostart_is_enabled(vindora()).value(), true);

        auto exec = raw_value(read_file(entry()), "Exec");
        ASSERT_TRUE(exec.has_value());
        // Decoded by the rules above, the raw Exec value must give exactly one argument equal to
        // the program path.
        EXPECT_THAT(exec_arguments(*exec), ElementsAre(program.string())) << *exec;

        // GIO looks for the program before it expands %%, so it does not
        // load an entry whose program path holds a %; the rules above do.
        if (std::string_view(folder).find('%') != std::string_view::npos) continue;
        // Started as a desktop starts an autostart entry.
        fs::remove(record);
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
        ASSERT_NE(info, nullptr);
        GError* error = nullptr;
        bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << (error ? error->message : "");
        // Launching does not wait for the script, so the record is polled every 10 ms for up to 10
        // s.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        // The script records $0, so equality means the desktop started exactly this file.
        EXPECT_EQ(read_file(record), program.string());
    }
}

// An entry counts as enabled only when it exists and has a non-empty Exec in [Desktop Entry]. It
// is off when Hidden=true or X-GNOME-Autostart-enabled=false appears anywhere in that group. Which
// program it runs does not matter, and content that is not a desktop entry gives false rather than
// an error.
TEST_F(AutostartLinux, EnabledUnlessMissingWithoutExecOrSwitchedOff) {
    const std::string ours = "[Desktop Entry]\nType=Application\nName=Vindora\nExec=\"/opt/vindora/vindora-desktop\"\n";
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // none: no file
        bool enabled;
    } cases[] = {
        {"no entry", std::nullopt, false},
        {"ours", ours, true},
        {"ours, enabled for GNOME", ours + "X-GNOME-Autostart-enabled=true\n", true},
        {"hidden", ours + "Hidden=true\n", false},
        {"not hidden", ours + "Hidden=false\n", true},
        {"switched off for GNOME", ours + "X-GNOME-Autostart-enabled=false\n", false},
        {"switched off later in the file", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/x\n", false},
        {"another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n", true},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Vindora\n", false},
        {"empty Exec", "[Desktop Entry]\nType=Application\nExec=\n", false},
        {"Exec of another group", "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/x\n", false},
        {"empty file", "", false},
        {"not a desktop entry", "this is no desktop entry\n", false},
    };
    for (const auto& c : cases) {
        fs::remove(entry());
        if (c.contents) write(entry(), *c.contents);
        auto enabled = autostart_is_enabled(vindora());
        ASSERT_TRUE(enabled.ok()) << c.name << ": " << enabled.message();
        EXPECT_EQ(*enabled, c.enabled) << c.name;
    }
}

TEST_F(AutostartLinux, TheEntryOfTheDesktopsOwnSwitchCanBeEnabledAgainAndDisabledOnce) {
    ASSERT_TRUE(autostart_enable(vindora()).ok());
    EXPECT_TRUE(autostart_is_enabled(vindora()).value());
    // The user switches it off in the desktop's settings.
    write(entry(), read_file(entry()) + "Hidden=true\n");
    EXPECT_FALSE(autostart_is_enabled(vindora()).value());
    ASSERT_TRUE(autostart_enable(vindora()).ok());
    EXPECT_TRUE(autostart_is_enabled(vindora()).value());
    ASSERT_TRUE(autostart_disable(vindora()).ok());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(autostart_is_enabled(vindora()).value());
    // A second disable fails with ENOENT, shown in the "(os error 2)" form.
    auto again = autostart_disable(vindora());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(),
              "cannot remove the autostart entry " + entry().string() + ": No such file or directory (os error 2)");
}

TEST_F(AutostartLinux, AnEntryThatCannotBeReadOrWrittenIsAnError) {
    // The autostart folder is a file: nothing can be read, written or removed.
    write(home.root() / "autostart", "a file");
    auto enabled = autostart_is_enabled(vindora());
    ASSERT_FALSE(enabled.ok());
    EXPECT_THAT(enabled.message(), HasSubstr("cannot read the autostart entry " + entry().string()));
    auto written = autostart_enable(vindora());
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.message(), HasSubstr("(os error"));
    EXPECT_THAT(autostart_disable(vindora()).message(), HasSubstr("Not a directory (os error 20)"));

    // A folder where the entry belongs: no desktop starts it, and it stays.
    fs::remove(home.root() / "autostart");
    // With a folder at the entry's path, the check gives false without an error. Enable and
    // disable both fail, and the folder stays.
    fs::create_directories(entry());
    EXPECT_EQ(autostart_is_enabled(vindora()).value(), false);
    EXPECT_FALSE(autostart_enable(vindora()).ok());
    EXPECT_FALSE(autostart_disable(vindora()).ok());
    EXPECT_TRUE(fs::is_directory(entry()));
}

// XDG_CONFIG_HOME is used only when it is an absolute path. When it is unset, empty or relative,
// the entry goes to .config under HOME.
TEST(AutostartLinuxFolders, TheXdgConfigFolderOrElseTheHomesConfig) {
    TempConfigHome home;
    ::setenv("HOME", home.root().c_str(), 1);
    const fs::path fallback = home.root() / ".config" / "autostart" / "app.vindora.test.desktop";
    struct Case {
        std::optional<std::string> config_home;
        fs::path written;
    } cases[] = {
        {(home.root() / "xdg").string(), home.root() / "xdg" / "autostart" / "app.vindora.test.desktop"},
        {std::nullopt, fallback},
        {"", fallback},
        {"relative/config", fallback},
    };
    for (const auto& c : cases) {
        if (c.config_home) {
            ::setenv("XDG_CONFIG_HOME", c.config_home->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        ASSERT_TRUE(autostart_enable(vindora()).ok()) << c.written;
        EXPECT_TRUE(fs::exists(c.written)) << c.written;
        ASSERT_TRUE(autostart_disable(vindora()).ok()) << c.written;
    }
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // With neither variable set, every call fails with "unknown path".
    auto unknown = autostart_is_enabled(vindora());
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.message(), "unknown path");
    EXPECT_EQ(autostart_enable(vindora()).message(), "unknown path");
    EXPECT_EQ(autostart_disable(vindora()).message(), "unknown path");
}

TEST(RunningExecutablePath, IsTheResolvedProgramFile) {
    // The path must be absolute, the same file as /proc/self/exe, and not a symlink, so links are
    // resolved.
    auto path = executable_path();
    ASSERT_TRUE(path.ok()) << path.message();
    EXPECT_TRUE(fs::path(*path).is_absolute());
    EXPECT_TRUE(fs::equivalent(*path, "/proc/self/exe"));
    EXPECT_FALSE(fs::is_symlink(*path));
}

}  // namespace
}  // namespace vindora::platform
