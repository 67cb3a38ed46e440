// handover_child PACKAGE ARGS_FILE CLEANUP_MARKER
// Hands PACKAGE to install_update with the real launcher. ARGS_FILE holds the
// program arguments to pass on, one per line. The clean-up creates
// CLEANUP_MARKER. Exit code 0 only through the hand-over; 3 with the error on
// standard output when install_update returns.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/installer_launcher.hpp"
#include "facilities/updater/installer.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    std::ifstream package_file(argv[1], std::ios::binary);
    std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(package_file)), std::istreambuf_iterator<char>());
    std::ifstream args_file(argv[2], std::ios::binary);
    std::vector<std::string> program_args;
    for (std::string line; std::getline(args_file, line);) program_args.push_back(line);

    std::wstring marker = argv[3];
    vindora::facilities::updater::InstallRequest request;
    request.product_name = "Vindora";
    request.version = "1.9.0";
    request.options.program_args = program_args;
    request.cleanup_before_exit = [marker] {
        HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    };
    auto launcher = vindora::platform::make_installer_launcher();
    auto result = vindora::facilities::updater::install_update(package, request, *launcher);
    std::printf("%s\n", result.ok() ? "returned without handing over" : result.message().c_str());
    return 3;
}
