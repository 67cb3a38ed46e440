#pragma once
// A session bus of the test's own (a dbus-daemon child that activates
// nothing), and the desktop's notification service on it, played by
// tests/support/notification_service.py.

#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace vindora::test_support {

class PrivateSessionBus {
public:
    // Starts the bus and points DBUS_SESSION_BUS_ADDRESS of this process at
    // it: make it before anything in the process reaches the session bus.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

class NotificationService {
public:
    struct Options {
        std::vector<std::string> capabilities{"body"};
        // Takes every call and never answers.
        bool hang = false;
    };
    // On the session bus of the process; ready() once it owns the name.
    explicit NotificationService(const Options& options);
    NotificationService() : NotificationService(Options{}) {}
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    bool ready() const { return ready_; }
    // Each Notify call so far: app_name, summary, body, icon, actions, hints, timeout.
    std::vector<nlohmann::json> received() const;

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace vindora::test_support
