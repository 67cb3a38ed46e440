// single_instance_child IDENTIFIER RECORD_FILE [ARG...]
// Claims the single instance named IDENTIFIER with its own command line. The
// owner runs a message loop and appends each later start to RECORD_FILE as a
// line "cwd=..." and one line "arg=..." per argument; a later start with the
// argument --quit makes it let go and end with exit code 10; one with --throw
// or --panic makes the handler fail after its lines are written. A forwarded
// start ends with 0 (as the program does), one on its own with 20.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "platform/single_instance.hpp"
#include "platform/win32/utf16.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    using namespace vindora::platform;
    std::vector<std::string> args;
    args.push_back(win32::to_utf8(argv[0]).value_or(""));
    for (int i = 3; i < argc; ++i) args.push_back(win32::to_utf8(argv[i]).value_or(""));
    std::filesystem::path record = argv[2];
    bool quit = false;
    auto instance = claim_single_instance(win32::to_utf8(argv[1]).value_or(""), args, [&](SecondStart start) {
        bool fail = false, panic = false;
        {
            std::ofstream out(record, std::ios::binary | std::ios::app);
            out << "cwd=" << start.cwd << "\n";
            for (const auto& arg : start.args) {
                out << "arg=" << arg << "\n";
                if (arg == "--quit") quit = true;
                fail = fail || arg == "--throw";
                panic = panic || arg == "--panic";
            }
        }
        // A sent message is handled inside GetMessageW, which waits on.
        if (quit) PostQuitMessage(0);
        if (fail) throw std::runtime_error("the handler failed");
        if (panic) vindora::base::fatal("the handler panicked");
    });
    if (instance->role() == InstanceRole::forwarded) return 0;
    if (instance->role() == InstanceRole::stand_alone) return 20;
    MSG message;
    while (!quit && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    instance->release();
    return 10;
}
