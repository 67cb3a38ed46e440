// Writes its command line to the file named by VINDORA_RECORD_FILE: the raw
// line first, then each word as the system's parser splits it, one per line.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/win32/utf16.hpp"

int wmain() {
    wchar_t target[MAX_PATH * 4];
    DWORD length = GetEnvironmentVariableW(L"VINDORA_RECORD_FILE", target, static_cast<DWORD>(std::size(target)));
    if (length == 0 || length >= std::size(target)) return 2;

    const wchar_t* line = GetCommandLineW();
    std::string text = vindora::platform::win32::to_utf8(line).value_or("?") + "\n";
    int count = 0;
    wchar_t** words = CommandLineToArgvW(line, &count);
    for (int i = 0; i < count; ++i) text += vindora::platform::win32::to_utf8(words[i]).value_or("?") + "\n";
    LocalFree(words);

    // Written beside the target and renamed, so a reader never sees half a file.
    std::wstring partial = std::wstring(target) + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || !MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
}
