#include "platform/single_instance.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/guarded.hpp"
#include "base/utf8.hpp"

namespace vindora::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long each side waits for the other: the owner for a message to end,
// a later start for all of its steps (connect, send, the owner's answer).
constexpr auto kReadTimeout = std::chrono::milliseconds(2000);
constexpr auto kAnswerTimeout = std::chrono::milliseconds(3000);
// A command line is at most a few MiB on Linux.
constexpr std::size_t kMaxMessageBytes = 8u << 20;
// Later starts the owner reads at the same time; more wait in the queue.
constexpr std::size_t kMaxPeers = 16;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// $XDG_RUNTIME_DIR, which only the user can enter; without it a folder of the
// user's own in the temporary folder, refused when someone else made it or
// can enter it.
std::optional<fs::path> runtime_folder(std::string_view identifier) {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/') return fs::path(dir);
    const char* temp = std::getenv("TMPDIR");
    fs::path folder = (temp != nullptr && temp[0] == '/') ? fs::path(temp) : fs::path("/tmp");
    folder /= std::string(identifier) + "-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return folder;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Milliseconds until deadline, rounded up; none once it has passed.
int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

enum class Connected { yes, nobody, busy };

// A connect to an owner whose queue is full (it is stopped, or busy with
// other starts) waits for room: up to the socket's send time-out, which the
// kernel applies to connect on Unix sockets.
Connected connect_within(int fd, const sockaddr_un& address, Clock::time_point deadline) {
    for (;;) {
        int ms = ms_left(deadline);
        if (ms == 0) return Connected::busy;
        timeval limit{ms / 1000, (ms % 1000) * 1000};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) return Connected::nobody;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return Connected::yes;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return Connected::busy;
        return Connected::nobody;
    }
}

// A later start: connects, sends, waits for the owner's one-byte answer, all
// within kAnswerTimeout. Answers false when nobody listens there.
bool hand_over(const sockaddr_un& address, const std::string& message) {
    const auto deadline = Clock::now() + kAnswerTimeout;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    switch (connect_within(fd.get(), address, deadline)) {
        case Connected::nobody: return false;
        // The owner is there but does not take the start in time: this start
        // ends, as an unanswered message ends it on Windows.
        case Connected::busy: return true;
        case Connected::yes: break;
    }
    // From here on the owner is there: whatever happens, this start ends.
    std::size_t sent = 0;
    while (sent < message.size()) {
        if (!wait_for(fd.get(), POLLOUT, ms_left(deadline))) return true;
        ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return true;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd.get(), SHUT_WR);
    char answer = 0;
    if (wait_for(fd.get(), POLLIN, ms_left(deadline))) (void)::recv(fd.get(), &answer, 1, MSG_DONTWAIT);
    return true;
}

class OwnedInstance final : public SingleInstance {
public:
    OwnedInstance(Fd lock, fs::path socket_path, SecondStartHandler handler)
        : lock_(std::move(lock)), socket_path_(std::move(socket_path)), handler_(std::move(handler)) {}
    ~OwnedInstance() override { release(); }

    InstanceRole role() const override { return InstanceRole::owner; }

    // Listens on the socket; a failure leaves an owner that later starts
    // cannot reach, so they run on their own.
    void listen(const sockaddr_un& address) {
        // A socket file that a dead owner left behind.
        ::unlink(socket_path_.c_str());
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return;
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return;
        bound_ = true;
        if (::listen(fd.get(), static_cast<int>(kMaxPeers)) != 0) return;
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) return;
        wake_read_.reset(wake[0]);
        wake_write_.reset(wake[1]);
        listener_ = std::move(fd);
        thread_ = std::thread([this] { serve(); });
    }

    void release() override {
        if (!lock_) return;
        if (thread_.joinable()) {
            char stop = 1;
            (void)!::write(wake_write_.get(), &stop, 1);
            thread_.join();
        }
        // The file goes before the lock: whoever takes the lock next finds
        // no socket of this copy's.
        if (bound_) ::unlink(socket_path_.c_str());
        listener_.reset();
        lock_.reset();
    }

private:
    // A later start being read: its message so far and until when it may take.
    struct Peer {
        Fd fd;
        std::string message;
        Clock::time_point deadline;
    };

    // Reads every later start at the same time, each within kReadTimeout, so
    // that one that sends slowly or not at all holds up no other.
    void serve() {
        std::vector<Peer> peers;
        std::vector<pollfd> entries;
        for (;;) {
            entries.clear();
            entries.push_back({wake_read_.get(), POLLIN, 0});
            // At the bound, new starts wait in the queue until a place is free.
            entries.push_back({peers.size() < kMaxPeers ? listener_.get() : -1, POLLIN, 0});
            int timeout_ms = -1;
            for (const auto& peer : peers) {
                entries.push_back({peer.fd.get(), POLLIN, 0});
                int left = ms_left(peer.deadline);
                timeout_ms = timeout_ms < 0 ? left : std::min(timeout_ms, left);
            }
            if (::poll(entries.data(), entries.size(), timeout_ms) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (entries[0].revents != 0) return;
            // Peers first: the entries follow their order.
            std::vector<Peer> waiting;
            waiting.reserve(peers.size());
            for (std::size_t i = 0; i < peers.size(); ++i) {
                Peer& peer = peers[i];
                bool done = false;
                if (entries[i + 2].revents != 0) done = read_some(peer);
                if (!done && Clock::now() >= peer.deadline) done = true;  // too slow: dropped unheard
                if (!done) waiting.push_back(std::move(peer));
            }
            peers = std::move(waiting);
            if ((entries[1].revents & POLLIN) != 0) {
                if (auto peer = accept_one()) peers.push_back(std::move(*peer));
            }
        }
    }

    // A later start of this user's; anyone else is turned away at once.
    std::optional<Peer> accept_one() {
        Fd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!peer) return std::nullopt;
        ucred credentials{};
        socklen_t size = sizeof(credentials);
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            credentials.uid != ::getuid()) {
            return std::nullopt;
        }
        return Peer{std::move(peer), {}, Clock::now() + kReadTimeout};
    }

    // Reads what has arrived; at the message's end hands it on, then the
    // answer byte lets the sender go. Answers whether the peer is done with.
    bool read_some(Peer& peer) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(peer.fd.get(), buffer, sizeof(buffer), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno != EAGAIN;
            if (n == 0) break;
            if (peer.message.size() + static_cast<std::size_t>(n) > kMaxMessageBytes) return true;
            peer.message.append(buffer, static_cast<std::size_t>(n));
        }
        // A handler that fails ends this start's handling only: the owner
        // goes on hearing later ones.
        if (handler_) base::contained([&] { handler_(decode_second_start(peer.message)); });
        char answer = 1;
        (void)::send(peer.fd.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        return true;
    }

    Fd lock_;
    fs::path socket_path_;
    SecondStartHandler handler_;
    bool bound_ = false;
    Fd listener_;
    Fd wake_read_;
    Fd wake_write_;
    std::thread thread_;
};

// Holds nothing: forwarded, on its own, or an owner without its lock.
class OtherInstance final : public SingleInstance {
public:
    explicit OtherInstance(InstanceRole role) : role_(role) {}
    InstanceRole role() const override { return role_; }
    void release() override {}

private:
    InstanceRole role_;
};

}  // namespace

std::string current_folder_text() {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (ec || !base::is_valid_utf8(folder.native())) return {};
    return folder.native();
}

std::unique_ptr<SingleInstance> claim_single_instance(std::string_view identifier,
                                                      const std::vector<std::string>& args,
                                                      SecondStartHandler on_second_start) {
    auto folder = runtime_folder(identifier);
    // Without a folder of the user's own there is nothing to meet in safely.
    if (!folder) return std::make_unique<OtherInstance>(InstanceRole::stand_alone);
    fs::path lock_path = *folder / (std::string(identifier) + "-sim.lock");
    fs::path socket_path = *folder / (std::string(identifier) + "-siw.sock");
    auto address = socket_address(socket_path);

    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    bool locked = false;
    if (lock) {
        int r;
        do {
            r = ::flock(lock.get(), LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        locked = r == 0;
        if (!locked && errno == EWOULDBLOCK) {
            // Another copy holds the lock. Nothing listening yet (it is between
            // lock and listen) leaves this one on its own.
            if (address && hand_over(*address, encode_second_start(current_folder_text(), args))) {
                return std::make_unique<OtherInstance>(InstanceRole::forwarded);
            }
            return std::make_unique<OtherInstance>(InstanceRole::stand_alone);
        }
    }
    // The lock could not be had for another reason: this copy goes on as the
    // owner, as one whose mutex fails does on Windows, but holds nothing and
    // opens no socket over another copy's.
    if (!locked) return std::make_unique<OtherInstance>(InstanceRole::owner);
    auto owned = std::make_unique<OwnedInstance>(std::move(lock), socket_path, std::move(on_second_start));
    if (address) owned->listen(*address);
    return owned;
}

}  // namespace vindora::platform
