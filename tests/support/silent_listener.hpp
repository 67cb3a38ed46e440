#pragma once
// A TCP listener on 127.0.0.1 that never accepts: connections complete, and
// nothing is ever answered.

#include <cstdint>

namespace vindora::test_support {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace vindora::test_support
