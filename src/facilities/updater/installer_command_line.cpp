/*
 * Builds the program and word list that start an update installer, and the quoting their arguments
 * need. nsis_command runs the installer file itself with slash switches and puts the program's
 * arguments after /ARGS in Windows-style quoting. msi_command runs msiexec with /i and the quoted
 * path, and passes the program's arguments inside one double-quoted LAUNCHAPPARGS property.
 * parameters() then joins the words into the single line the launcher gets, so each word must
 * already carry its own quotes.
 */
#include "facilities/updater/installer_command_line.hpp"

namespace vindora::facilities::updater {

// No quoting here: {"/S", "/UPDATE"} gives "/S /UPDATE", and an empty list gives an empty string.
std::string InstallerCommand::parameters() const {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out.push_back(' ');
        out.append(word);
    }
    return out;
}

std::string quote_nsis_argument(std::string_view argument) {
    // Quotes are added for empty text and for a space, tab or slash, so /x becomes "/x".
    bool quoted = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    std::string out;
    if (quoted) out.push_back('"');
    std::size_t backslashes = 0;
    for (char c : argument) {
        // Backslashes directly before a quote are doubled and one more escapes the quote: a\"b
        // becomes a\\\"b.
        if (c == '"') out.append(backslashes + 1, '\\');
        backslashes = c == '\\' ? backslashes + 1 : 0;
        out.push_back(c);
    }
    if (quoted) {
        out.append(backslashes, '\\');
        out.push_back('"');
    }
    return out;
}

std::string quote_msi_argument(std::string_view argument) {
    // Empty text gives two doubled quote pairs, so that the property value keeps an empty
    // argument.
    if (argument.empty()) return "\"\"\"\"";
    if (argument.find_first_of(" \"") == std::string_view::npos) return std::string(argument);
    std::string escaped;
    for (char c : argument) {
        // Each quote becomes four quote characters.
        if (c == '"') escaped.append("\"\"\"\"");
        else escaped.push_back(c);
    }
    auto equals = escaped.find('=');
    // For a -name=value argument only the part after the first equals sign is wrapped: -x=a b
    // gives -x=""a b"".
    if (escaped.front() == '-' && equals != std::string::npos) {
        return escaped.substr(0, equals + 1) + "\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
    // Otherwise the whole argument is wrapped in doubled quotes: a b gives ""a b"".
    return "\"\"" + escaped + "\"\"";
}

std::string msiexec_program(const std::optional<std::string>& system_root) {
    // Without a system root the bare name is left to the system's program search.
    if (!system_root) return "msiexec.exe";
    return *system_root + "\\System32\\msiexec.exe";
}

InstallerCommand nsis_command(const std::string& installer_path, const InstallerOptions& options) {
    InstallerCommand command{installer_path, {}};
    auto& words = command.words;
    switch (options.mode) {
        case InstallMode::basic_ui: break;
        case InstallMode::quiet: words.emplace_back("/S"); break;
        case InstallMode::passive: words.emplace_back("/P"); break;
    }
    words.emplace_back("/UPDATE");
    if (options.relaunch) {
        // /R is added only outside basic_ui; the program's arguments follow /ARGS only when
        // relaunching.
        if (options.mode != InstallMode::basic_ui) words.emplace_back("/R");
        words.emplace_back("/ARGS");
        for (const auto& arg : options.program_args) words.push_back(quote_nsis_argument(arg));
    }
    // Extra installer arguments come last and are not quoted.
    words.insert(words.end(), options.installer_args.begin(), options.installer_args.end());
    return command;
}

InstallerCommand msi_command(const std::string& installer_path, const InstallerOptions& options,
                             const std::optional<std::string>& system_root) {
    InstallerCommand command{msiexec_program(system_root), {}};
    auto& words = command.words;
    words.emplace_back("/i");
    // In quotes: msiexec would split a path with a space (a profile folder such
    // as C:\Users\Anna Lena\...) into two words.
    words.push_back("\"" + installer_path + "\"");
    switch (options.mode) {
        case InstallMode::basic_ui: words.emplace_back("/qb+"); break;
        case InstallMode::quiet: words.emplace_back("/quiet"); break;
        case InstallMode::passive: words.emplace_back("/passive"); break;
    }
    words.emplace_back("/promptrestart");
    // Here the extra arguments come before the relaunch properties.
    words.insert(words.end(), options.installer_args.begin(), options.installer_args.end());
    if (options.relaunch) {
        words.emplace_back("AUTOLAUNCHAPP=True");
        std::string launch_args;
        for (const auto& arg : options.program_args) {
            if (!launch_args.empty()) launch_args.push_back(' ');
            launch_args.append(quote_msi_argument(arg));
        }
        // Arguments a and "b c" give LAUNCHAPPARGS="a ""b c""".
        words.push_back("LAUNCHAPPARGS=\"" + launch_args + "\"");
    }
    return command;
}

}  // namespace vindora::facilities::updater
