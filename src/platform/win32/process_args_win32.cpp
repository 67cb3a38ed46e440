/*
 * Returns the process's arguments as UTF-8. CommandLineToArgvW splits the command line, and lone
 * surrogates become U+FFFD before conversion. The array is freed with LocalFree, and a failed
 * split gives an empty list.
 */
#include "platform/process_args.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/utf16.hpp"

namespace vindora::platform {
namespace {

// A lone surrogate is not text: it becomes U+FFFD, the argument stays.
std::wstring with_lone_surrogates_replaced(std::wstring text) {
    auto high = [](wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto low = [](wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A valid pair such as D800 DC00 is stepped over whole, while a lone D800 or DC00 becomes
        // FFFD.
        if (high(text[i]) && i + 1 < text.size() && low(text[i + 1])) {
            ++i;
        } else if (high(text[i]) || low(text[i])) {
            text[i] = 0xFFFD;
        }
    }
    return text;
}

}  // namespace

std::vector<std::string> process_args() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) {
        // value_or("") keeps each argument's position even if conversion fails.
        args.push_back(win32::to_utf8(with_lone_surrogates_replaced(argv[i])).value_or(""));
    }
    LocalFree(argv);
    return args;
}

}  // namespace vindora::platform
