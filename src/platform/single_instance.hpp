#pragma once
// One running copy per user logon. The first start owns the instance and hears
// every later start; a later start hands its working folder and arguments to
// the owner and ends. Windows: a named mutex and a hidden message window that
// gets one WM_COPYDATA message. Linux: a lock file that the kernel lets go of
// with the process, and a Unix socket in the user's runtime folder.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vindora::platform {

// What a later start hands over.
struct SecondStart {
    std::vector<std::string> args;  // the program path as given first
    std::string cwd;                // empty when unknown or not valid Unicode
};

// The message text: the working folder, "|", the arguments joined with "|",
// then one NUL byte. Nothing is escaped.
std::string encode_second_start(std::string_view cwd, const std::vector<std::string>& args);

// The owner's reading of a message: the bytes up to the first NUL (all of
// them without one), invalid UTF-8 replaced with U+FFFD, split at every "|"
// (empty pieces count); the first piece is the working folder, the rest are
// the arguments.
SecondStart decode_second_start(std::string_view bytes);

// This process's working folder as UTF-8; empty when the system cannot tell
// it or it is not valid Unicode.
std::string current_folder_text();

enum class InstanceRole {
    owner,        // hears later starts until release()
    forwarded,    // handed over to the owner; the caller ends the process
    stand_alone,  // the owner is there but cannot be reached; runs on its own
};

// Called for each later start: on the main thread on Windows (the message
// window's thread, dispatched by its message loop), on a listening thread of
// its own on Linux.
using SecondStartHandler = std::function<void(SecondStart start)>;

class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    virtual InstanceRole role() const = 0;
    // The owner lets go: the next start owns the instance. Later calls, and
    // calls in the other roles, do nothing. Windows: on the claiming thread.
    virtual void release() = 0;
};

// Claims the instance named after identifier on the calling thread (the main
// thread). A later start sends args and its working folder and waits until
// the owner has read them, a few seconds at most, then answers forwarded.
// Nothing is reported: whatever fails leaves this copy the owner or on its own.
std::unique_ptr<SingleInstance> claim_single_instance(std::string_view identifier,
                                                      const std::vector<std::string>& args,
                                                      SecondStartHandler on_second_start);

}  // namespace vindora::platform
