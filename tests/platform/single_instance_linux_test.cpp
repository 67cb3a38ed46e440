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
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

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
