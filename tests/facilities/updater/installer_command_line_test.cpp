/*
 * Tests how updater installers are started on Windows: the quoting of one argument for NSIS
 * installers and for the MSI LAUNCHAPPARGS property, where msiexec is found, and the full
 * parameter text for each install mode. nsis_command and msi_command take the installer path and
 * InstallerOptions and return a program plus words, which parameters() joins into one string.
 */
#include "facilities/updater/installer_command_line.hpp"

#include <gtest/gtest.h>

namespace vindora::facilities::updater {
namespace {

// An argument is quoted when it is empty or holds a space, tab or slash. A quote character is
// escaped as backslash-quote, with n backslashes before it doubled to 2n + 1. In a quoted
// argument, trailing backslashes are doubled so that the closing quote stays a quote.
TEST(InstallerCommandLine, QuotesArgumentsForNsisInstallers) {
    struct Case { std::string_view argument, quoted; };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
        {"a/b", "\"a/b\""},
        {"tab\there", "\"tab\there\""},
        {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},  // the closing quote must not be escaped
        {"C:\\nospace\\", "C:\\nospace\\"},                      // unquoted: backslashes stay as they are
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "a\\\\\\\"b"},                                // n backslashes before a quote: 2n + 1
        {"x\\\\\"", "x\\\\\\\\\\\""},
        {"--name=a b", "\"--name=a b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_nsis_argument(c.argument), c.quoted) << c.argument;
}

// Every quote inside the property is doubled. An argument that is empty or holds a space or a
// quote is wrapped in two quotes on each side, and a literal quote becomes four. For an option
// starting with "-" and holding a "=" plus a space, only the part after the first "=" is wrapped,
// so "-x=1=2 3" keeps "-x=" outside.
TEST(InstallerCommandLine, QuotesArgumentsForTheMsiLaunchProperty) {
    struct Case { std::string_view argument, quoted; };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\"\"\""},
        {"a/b", "a/b"},
        {"C:\\Program Files\\x", "\"\"C:\\Program Files\\x\"\""},
        {"--name=a b", "--name=\"\"a b\"\""},
        {"-x=1=2 3", "-x=\"\"1=2 3\"\""},
        {"name=a b", "\"\"name=a b\"\""},      // only an option (leading "-") keeps its name outside
        {"-flag with space", "\"\"-flag with space\"\""},
        {"say\"hi", "\"\"say\"\"\"\"hi\"\""},
        {"--q=\"x\"", "--q=\"\"\"\"\"\"x\"\"\"\"\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_msi_argument(c.argument), c.quoted) << c.argument;
}

// With the Windows folder known, msiexec is taken from its System32 folder; otherwise the bare
// name is returned.
TEST(InstallerCommandLine, FindsMsiexecInTheSystemFolderWhenKnown) {
    EXPECT_EQ(msiexec_program(std::string("C:\\Windows")), "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(msiexec_program(std::nullopt), "msiexec.exe");
}

// NSIS switches: /P for passive and /S for quiet, with /R in both; basic_ui has neither. Program
// arguments follow /ARGS with NSIS quoting, and installer arguments come after them unchanged. For
// MSI, the mode becomes /passive, /quiet or /qb+, installer arguments come before AUTOLAUNCHAPP,
// and program arguments are MSI-quoted, joined with spaces and wrapped in quotes as LAUNCHAPPARGS.
TEST(InstallerCommandLine, BuildsTheWordsOfEveryInstallMode) {
    struct Case {
        InstallMode mode;
        std::vector<std::string> program_args, installer_args;
        std::string nsis, msi;
    };
    const Case cases[] = {
        {InstallMode::passive, {}, {}, "/P /UPDATE /R /ARGS",
         "/i \"C:\\T\\s.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::quiet, {}, {}, "/S /UPDATE /R /ARGS",
         "/i \"C:\\T\\s.msi\" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::basic_ui, {}, {}, "/UPDATE /ARGS",
         "/i \"C:\\T\\s.msi\" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::passive, {"C:\\Program Files\\x", "--name=a b", "plain"}, {"/D=C:\\App", "EXTRA=1"},
         "/P /UPDATE /R /ARGS \"C:\\Program Files\\x\" \"--name=a b\" plain /D=C:\\App EXTRA=1",
         "/i \"C:\\T\\s.msi\" /passive /promptrestart /D=C:\\App EXTRA=1 AUTOLAUNCHAPP=True "
         "LAUNCHAPPARGS=\"\"\"C:\\Program Files\\x\"\" --name=\"\"a b\"\" plain\""},
    };
    for (const auto& c : cases) {
        InstallerOptions options{c.mode, true, c.installer_args, c.program_args};
        auto nsis = nsis_command("C:\\T\\s.exe", options);
        EXPECT_EQ(nsis.program, "C:\\T\\s.exe");
        EXPECT_EQ(nsis.parameters(), c.nsis);
        auto msi = msi_command("C:\\T\\s.msi", options, std::string("C:\\Windows"));
        EXPECT_EQ(msi.program, "C:\\Windows\\System32\\msiexec.exe");
        EXPECT_EQ(msi.parameters(), c.msi);
    }
}

// The installer path is a single quoted word right after /i, so a space in it does not split it
// into two words.
TEST(InstallerCommandLine, KeepsAnInstallerPathWithASpaceInOneMsiexecWord) {
    auto msi = msi_command("C:\\Users\\Anna Lena\\AppData\\Local\\Temp\\V\\s.msi", InstallerOptions{}, std::nullopt);
    EXPECT_EQ(msi.program, "msiexec.exe");
    ASSERT_GE(msi.words.size(), 2u);
    EXPECT_EQ(msi.words[1], "\"C:\\Users\\Anna Lena\\AppData\\Local\\Temp\\V\\s.msi\"");
}

}  // namespace
}  // namespace vindora::facilities::updater
