// The Linux single instance: the lock file and the socket in the runtime
// folder, with claims made in this process (each claim opens the lock file
// anew, so a second claim meets the first as another process would).
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/fatal.hpp"
#include "shell/temp_config_home.hpp"

namespace vindora::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::TempConfigHome;

constexpr const char* kId = "app.vindora.test";

// What the owner heard.
struct Heard {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<SecondStart> starts;

    SecondStartHandler handler() {
        return [this](SecondStart start) {
            std::lock_guard lock(mutex);
            starts.push_back(std::move(start));
            cv.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return starts.size();
    }
};

// A socket bound at path and listening, which never accepts.
int deaf_listener(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class SingleInstanceLinux : public ::testing::Test {
protected:
    TempConfigHome home;
    fs::path lock_file() const { return home.runtime_dir() / "app.vindora.test-sim.lock"; }
    fs::path socket_file() const { return home.runtime_dir() / "app.vindora.test-siw.sock"; }
};

TEST_F(SingleInstanceLinux, ALaterStartHandsItsFolderAndArgumentsToTheOwnerWhichHearsItUntilItLetsGo) {
    Heard heard;
    auto owner = claim_single_instance(kId, {"/usr/bin/vindora-desktop"}, heard.handler());
    ASSERT_EQ(owner->role(), InstanceRole::owner);
    EXPECT_TRUE(fs::exists(lock_file()));
    EXPECT_TRUE(fs::is_socket(socket_file()));

    auto second = claim_single_instance(kId, {"vindora-desktop", "a|b", "Grüße"}, nullptr);
    EXPECT_EQ(second->role(), InstanceRole::forwarded);
    // The later start returned only once the owner had read the message.
    ASSERT_EQ(heard.count(), 1u);
    EXPECT_EQ(heard.starts[0].cwd, fs::current_path().string());
    EXPECT_EQ(heard.starts[0].args, (std::vector<std::string>{"vindora-desktop", "a", "b", "Grüße"}));

    EXPECT_EQ(claim_single_instance(kId, {}, nullptr)->role(), InstanceRole::forwarded);
    EXPECT_EQ(heard.count(), 2u);
    // "cwd|" with nothing after the bar: one empty argument.
    EXPECT_EQ(heard.starts[1].args, std::vector<std::string>{""});

    owner->release();
    owner->release();  // once is enough
    EXPECT_FALSE(fs::exists(socket_file()));
    auto next = claim_single_instance(kId, {}, heard.handler());
    EXPECT_EQ(next->role(), InstanceRole::owner);
}

TEST_F(SingleInstanceLinux, ASocketFileLeftByADeadOwnerDoesNotBlockTheNextStart) {
    int stale = deaf_listener(socket_file());
    ASSERT_GE(stale, 0);
    ::close(stale);  // gone without removing its file, as a killed owner goes
    ASSERT_TRUE(fs::exists(socket_file()));

    Heard heard;
    auto owner = claim_single_instance(kId, {}, heard.handler());
    ASSERT_EQ(owner->role(), InstanceRole::owner);
    EXPECT_EQ(claim_single_instance(kId, {"x"}, nullptr)->role(), InstanceRole::forwarded);
    EXPECT_EQ(heard.count(), 1u);
}

TEST_F(SingleInstanceLinux, TheLockTakenButNothingListeningLeavesTheStartOnItsOwn) {
    // The owner between its lock and its socket, with or without the file a
    // dead owner left.
    int lock = ::open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(claim_single_instance(kId, {}, nullptr)->role(), InstanceRole::stand_alone);
    int stale = deaf_listener(socket_file());
    ::close(stale);
    EXPECT_EQ(claim_single_instance(kId, {}, nullptr)->role(), InstanceRole::stand_alone);
    EXPECT_TRUE(fs::exists(socket_file())) << "a start on its own leaves the owner's socket alone";
    ::close(lock);
}

TEST_F(SingleInstanceLinux, AnOwnerThatDoesNotReadLetsTheLaterStartGoAfterAFewSeconds) {
    int lock = ::open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int deaf = deaf_listener(socket_file());
    ASSERT_GE(deaf, 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(claim_single_instance(kId, {"x"}, nullptr)->role(), InstanceRole::forwarded);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 10s);
    ::close(deaf);
    ::close(lock);
}

TEST_F(SingleInstanceLinux, ReleasingTheOwnerLetsAStartThatWaitsGoFirst) {
    Heard heard;
    auto owner = claim_single_instance(kId, {}, heard.handler());
    ASSERT_EQ(owner->role(), InstanceRole::owner);
    owner.reset();  // the destructor lets go as release() does
    EXPECT_FALSE(fs::exists(socket_file()));
    EXPECT_EQ(claim_single_instance(kId, {}, nullptr)->role(), InstanceRole::owner);
}

// A connection to the owner's socket that sends what it is told, when told.
class RawPeer {
public:
    explicit RawPeer(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Whether the owner has closed its side within timeout.
    bool closed_within(std::chrono::milliseconds timeout) const {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_;
    bool connected_ = false;
};

// A later start that runs on a thread of its own, left to itself, so that a
// start that hangs fails the test instead of stopping it.
class LaterStart {
public:
    explicit LaterStart(std::vector<std::string> args) {
        auto result = std::make_shared<std::promise<InstanceRole>>();
        role_ = result->get_future();
        std::thread([result, args = std::move(args)] {
            result->set_value(claim_single_instance(kId, args, nullptr)->role());
        }).detach();
    }
    // The role, when the start ended within timeout of its beginning.
    std::optional<InstanceRole> ended_within(std::chrono::milliseconds timeout) {
        if (role_.wait_until(started_ + timeout) != std::future_status::ready) return std::nullopt;
        return role_.get();
    }

private:
    std::future<InstanceRole> role_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The owner in a process of its own, which writes each later start's first
// argument after the program path to a pipe.
class OwnerProcess {
public:
    OwnerProcess() {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            auto owner = claim_single_instance(kId, {}, [fd = report[1]](SecondStart start) {
                std::string line = (start.args.size() > 1 ? start.args[1] : std::string()) + "\n";
                (void)!::write(fd, line.data(), line.size());
            });
            (void)!::write(report[1], owner->role() == InstanceRole::owner ? "owner\n" : "other\n", 6);
            for (;;) ::pause();
        }
        ::close(report[1]);
        report_ = report[0];
    }
    ~OwnerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (report_ >= 0) ::close(report_);
    }
    bool stop() const { return ::kill(pid_, SIGSTOP) == 0; }
    bool resume() const { return ::kill(pid_, SIGCONT) == 0; }
    // The lines written so far and within timeout, up to the one wanted.
    bool reports(const std::string& wanted, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line == wanted) return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{report_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
            char chunk[256];
            ssize_t n = ::read(report_, chunk, sizeof(chunk));
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    std::string buffer_;
};

// However the owner fails to take them, later starts end within their bound:
// one for connecting, sending and the answer together.
constexpr auto kStartBound = 6s;

TEST_F(SingleInstanceLinux, LaterStartsEndInTimeWhileTheOwnerIsStoppedAndItHearsThemAgainWhenItGoesOn) {
    OwnerProcess owner;
    ASSERT_TRUE(owner.reports("owner", 10s));
    ASSERT_TRUE(owner.stop());
    // More starts than its queue holds, all at once.
    std::vector<std::unique_ptr<LaterStart>> starts;
    for (int i = 0; i < 24; ++i)
        starts.push_back(std::make_unique<LaterStart>(std::vector<std::string>{"vindora", "stopped"}));
    for (std::size_t i = 0; i < starts.size(); ++i) {
        auto role = starts[i]->ended_within(kStartBound);
        ASSERT_TRUE(role) << "start " << i << " hangs while the owner is stopped";
        EXPECT_EQ(*role, InstanceRole::forwarded) << "the owner is there: start " << i << " ends";
    }
    ASSERT_TRUE(owner.resume());
    LaterStart after({"vindora", "after"});
    EXPECT_EQ(after.ended_within(kStartBound), InstanceRole::forwarded);
    EXPECT_TRUE(owner.reports("after", 10s)) << "the owner hears starts again";
}

TEST_F(SingleInstanceLinux, PeersThatSendSlowlyOrNothingHoldUpNoLaterStart) {
    Heard heard;
    auto owner = claim_single_instance(kId, {}, heard.handler());
    ASSERT_EQ(owner->role(), InstanceRole::owner);
    // One peer that sends a byte now and then and never ends, nine that send
    // nothing: the queue is full unless the owner takes them all at once.
    RawPeer slow(socket_file());
    ASSERT_TRUE(slow.connected());
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done && slow.send("x")) std::this_thread::sleep_for(300ms);
    });
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 9; ++i) {
        idle.push_back(std::make_unique<RawPeer>(socket_file()));
        ASSERT_TRUE(idle.back()->connected());
    }

    LaterStart start({"vindora", "heard"});
    EXPECT_EQ(start.ended_within(kStartBound), InstanceRole::forwarded);
    // It returned after the owner had read it: nothing held the owner up.
    ASSERT_EQ(heard.count(), 1u);
    EXPECT_EQ(heard.starts[0].args, (std::vector<std::string>{"vindora", "heard"}));

    // Each peer gets its bound, then the owner lets it go unheard.
    EXPECT_TRUE(slow.closed_within(kStartBound)) << "the slow peer is dropped";
    for (const auto& peer : idle) EXPECT_TRUE(peer->closed_within(kStartBound)) << "an idle peer is dropped";
    done = true;
    trickle.join();
    EXPECT_EQ(heard.count(), 1u);
    EXPECT_EQ(claim_single_instance(kId, {"vindora", "later"}, nullptr)->role(), InstanceRole::forwarded);
    EXPECT_EQ(heard.count(), 2u);
}

TEST_F(SingleInstanceLinux, AHandlerThatFailsLeavesTheOwnerHearingLaterStarts) {
    std::mutex mutex;
    std::vector<std::string> heard;
    auto owner = claim_single_instance(kId, {}, [&](SecondStart start) {
        const std::string what = start.args.size() > 1 ? start.args[1] : "";
        {
            std::lock_guard lock(mutex);
            heard.push_back(what);
        }
        if (what == "throw") throw std::runtime_error("the handler failed");
        if (what == "panic") base::fatal("the handler panicked");
        if (what == "other") throw 42;
    });
    ASSERT_EQ(owner->role(), InstanceRole::owner);
    for (const char* failure : {"throw", "panic", "other"}) {
        EXPECT_EQ(claim_single_instance(kId, {"vindora", failure}, nullptr)->role(), InstanceRole::forwarded);
        EXPECT_EQ(claim_single_instance(kId, {"vindora", "after"}, nullptr)->role(), InstanceRole::forwarded);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"throw", "after", "panic", "after", "other", "after"}));
}

// Without XDG_RUNTIME_DIR the copies meet in a folder of the user's own in
// the temporary folder, named after the identifier and the user id.
class SingleInstanceWithoutRuntimeDir : public SingleInstanceLinux {
protected:
    void SetUp() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", home.root().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }
    fs::path private_folder() const { return home.root() / ("app.vindora.test-" + std::to_string(::getuid())); }
};

TEST_F(SingleInstanceWithoutRuntimeDir, MeetInAPrivateFolderOfTheTemporaryFolder) {
    Heard heard;
    auto owner = claim_single_instance(kId, {}, heard.handler());
    ASSERT_EQ(owner->role(), InstanceRole::owner);
    struct stat info {};
    ASSERT_EQ(::lstat(private_folder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_socket(private_folder() / "app.vindora.test-siw.sock"));
    EXPECT_EQ(claim_single_instance(kId, {"x"}, nullptr)->role(), InstanceRole::forwarded);
    EXPECT_EQ(heard.count(), 1u);
}

TEST_F(SingleInstanceWithoutRuntimeDir, AFolderOthersCanEnterOrALinkIsNotUsed) {
    fs::create_directories(private_folder());
    fs::permissions(private_folder(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    Heard heard;
    EXPECT_EQ(claim_single_instance(kId, {}, heard.handler())->role(), InstanceRole::stand_alone);
    EXPECT_TRUE(fs::is_empty(private_folder()));

    fs::remove(private_folder());
    fs::create_directories(home.root() / "elsewhere");
    fs::create_directory_symlink(home.root() / "elsewhere", private_folder());
    EXPECT_EQ(claim_single_instance(kId, {}, heard.handler())->role(), InstanceRole::stand_alone);
    EXPECT_TRUE(fs::is_empty(home.root() / "elsewhere"));
}

}  // namespace
}  // namespace vindora::platform
