#pragma once
// Handing an address to the system's default action: the user's default
// browser for http and https, the registered handler for another scheme.

#include <memory>
#include <string>

#include "base/result.hpp"

namespace vindora::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // Asks the system to perform its default action on target and returns
    // once the system has accepted or refused; it does not wait for the
    // program that opens it. A failure is the system's error text.
    virtual base::Result<void> open(const std::string& target) = 0;
};

// This system's opener: the Windows shell's default verb on Windows, GIO's
// default handler of the address's type on Linux (started directly, no shell).
std::unique_ptr<Opener> make_opener();

}  // namespace vindora::platform
