/*
 * Binds a TCP socket to the loopback address on a port the system picks, listens, and never
 * accepts. Connections complete in the listen backlog and never get an answer.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/silent_listener.hpp"

namespace vindora::test_support {

SilentListener::SilentListener() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from a{} lets bind pick a free port, and getsockname then writes the real one back
    // into a.
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot listen");
    }
    socket_ = fd;
    port_ = ntohs(a.sin_port);
}

SilentListener::~SilentListener() { close(static_cast<int>(socket_)); }

}  // namespace vindora::test_support
