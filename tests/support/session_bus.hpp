#pragma once
// The desktop's notification service on the session bus of the process (a
// bus of the test's own: support/private_session.hpp), played by
// tests/support/notification_service.py.

#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

namespace vindora::test_support {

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
