#pragma once
// The program's setup step on the fake engine and tray, checking for updates
// against the local HTTPS server: notifications and the installer launcher
// recorded, the re-check thread's sleeps released by the test, and update
// packages signed with a minisign key of the test's own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64/base64.hpp"
#include "core/managed_state.hpp"
#include "core/program_on_fake.hpp"
#include "facilities/notification/show_notification.hpp"
#include "platform/installer_launcher.hpp"
#include "support/https_test_server.hpp"
#include "update/update_environment.hpp"

namespace vindora::update::testing {

namespace fs = std::filesystem;

inline constexpr std::string_view kCheckPath = "/api-proxy/desktop/update";

struct Shown {
    std::string title;
    std::string body;
};

// The notifications the program handed to the system, from any thread.
class NotificationLog {
public:
    void add(const platform::DesktopNotification& n) {
        std::lock_guard lock(mutex_);
        shown_.push_back({n.title, n.body});
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& s : shown_) out.push_back(s.body);
        return out;
    }
    std::vector<Shown> all() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

// Records the hand-over instead of starting the installer.
class RecordingLauncher final : public platform::InstallerLauncher {
public:
    struct ProcessEnded {};

    base::Result<void> start(const std::string& program, const std::string& parameters) override {
        std::lock_guard lock(mutex_);
        program_ = program;
        parameters_ = parameters;
        std::ifstream in(program, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        installer_bytes_ = s.str();
        ++starts_;
        if (throw_on_start) throw std::bad_alloc();
        if (failure) return base::make_error(*failure);
        return base::success();
    }
    std::optional<std::string> system_root() const override { return std::nullopt; }
    [[noreturn]] void end_process() override {
        ended_ = true;
        // Ends the install task as the end of the process would.
        throw ProcessEnded{};
    }

    bool ended() const { return ended_; }
    std::string program() const {
        std::lock_guard lock(mutex_);
        return program_;
    }
    std::string parameters() const {
        std::lock_guard lock(mutex_);
        return parameters_;
    }
    std::string installer_bytes() const {
        std::lock_guard lock(mutex_);
        return installer_bytes_;
    }

    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }

    // Set before the install starts: the start fails with this text, or throws
    // as an allocation that fails would.
    std::optional<std::string> failure;
    bool throw_on_start = false;

private:
    mutable std::mutex mutex_;
    std::string program_, parameters_, installer_bytes_;
    int starts_ = 0;
    std::atomic<bool> ended_{false};
};

// The re-check thread's sleep: each one waits until the test lets a pass run.
class SleepGate {
public:
    void sleep(std::chrono::seconds interval) {
        std::unique_lock lock(mutex_);
        asked_.push_back(interval);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ >= entered_; });
    }
    // Lets one more pass run; answers how many sleeps mark its end.
    std::size_t release_one() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
        return released_ + 1;
    }
    std::size_t entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    std::vector<std::chrono::seconds> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::chrono::seconds> asked_;
    std::size_t entered_ = 0;
    std::size_t released_ = 0;
};

inline int run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two minisign key pairs made for this run: "trusted" is the program's key.
class SigningKeys {
public:
    SigningKeys() {
        char pattern[] = "/tmp/vindora-update-keys-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        for (const char* name : {"trusted", "other"}) {
            auto base = (dir_ / name).string();
            if (run_quietly("minisign -G -W -p " + base + ".pub -s " + base + ".key < /dev/null") != 0)
                throw std::runtime_error("minisign -G failed");
        }
    }
    ~SigningKeys() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The configuration's form: base64 of the public-key file.
    std::string public_key(const std::string& name = "trusted") const {
        return base::base64::encode(read_file(dir_ / (name + ".pub")));
    }
    // The release document's form: base64 of the signature file; legacy: over
    // the package itself rather than its digest.
    std::string sign(const std::string& package, const std::string& name = "trusted", bool legacy = false) const {
        auto file = dir_ / ("package-" + std::to_string(counter_++));
        std::ofstream(file, std::ios::binary) << package;
        if (run_quietly(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + (dir_ / (name + ".key")).string() + " -m " + file.string() + " -x " +
                        file.string() + ".minisig -t 'file:package'") != 0)
            throw std::runtime_error("minisign -S failed");
        return base::base64::encode(read_file(file.string() + ".minisig"));
    }

private:
    fs::path dir_;
    mutable int counter_ = 0;
};

inline const SigningKeys& signing_keys() {
    static const SigningKeys keys;
    return keys;
}

// An installer package as the NSIS kind starts: "MZ" and filler.
inline std::string nsis_package(std::size_t size) {
    std::string package(size, 'x');
    package[0] = 'M';
    package[1] = 'Z';
    return package;
}

// A release document for version with one platform entry.
inline std::string release_document(const std::string& version, const std::string& url, const std::string& signature) {
    return shell::Json{
        {"version", version},
        {"notes", "Fehlerbehebungen"},
        {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", signature}}}}},
    }.dump();
}

struct UpdateProgram {
    // With faulty_certificates the server also serves with certificates that
    // the program must refuse.
    explicit UpdateProgram(bool faulty_certificates = false)
        : server(test_support::HttpsTestServer::Mode::tls, faulty_certificates) {
        environment.check_timeout = std::chrono::seconds(5);
        environment.probe_timeout = std::chrono::milliseconds(1500);
        environment.download_timeout = std::chrono::seconds(5);
        environment.test_ca_file = server.ca_file();
        environment.launcher = launcher;
        environment.sleep = [gate = gate](std::chrono::seconds interval) { gate->sleep(interval); };
        char pattern[] = "/tmp/vindora-installer-XXXXXX";
        if (mkdtemp(pattern) != nullptr) environment.installer_parent = pattern;
        program.edit_context = [](shell::Context& context) {
            context.config.plugins_json =
                shell::Json{{"updater", {{"pubkey", signing_keys().public_key()}, {"windows", {{"installMode", "passive"}}}}}}
                    .dump();
        };
        program.before_setup = [this](const shell::ApplicationHandle& app) {
            app.manage(UpdateEnvironment(environment));
            app.manage(facilities::notification::Notifications{
                [log = notifications](const platform::DesktopNotification& n) -> base::Result<void> {
                    log->add(n);
                    return base::success();
                }});
        };
    }
    ~UpdateProgram() {
        std::error_code ignored;
        if (!environment.installer_parent.empty()) fs::remove_all(environment.installer_parent, ignored);
    }

    ::testing::AssertionResult start(std::optional<std::string> address) {
        if (address) program.store_address(*address);
        return program.start();
    }

    // The server's address with a path of the test's choosing.
    std::string address(const std::string& path = "/app") const { return server.url(path); }

    shell::ApplicationHandle app() const { return program.handle(); }
    const platform::MenuEntry* entry() const { return program.tray()->entry("update"); }
    // Pumps the main thread until pred holds.
    bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return program.backend.run_until(pred, timeout);
    }
    // Until the entry leaves the busy text of a running check and the task
    // has ended.
    bool wait_check_done() {
        return wait_for([&] { return entry()->text != "Suche nach Updates…"; }) && settle();
    }
    // Lets the re-check thread run one pass and waits until it sleeps again;
    // the pass may wait on the main thread, which this pumps meanwhile.
    bool run_recheck_pass() {
        auto sleeps = gate->release_one();
        return wait_for([&] { return gate->entered() >= sleeps; });
    }
    bool recheck_sleeping() {
        return wait_for([&] { return gate->entered() >= 1; });
    }
    // Until no task runs, pumping the main thread for tasks that wait on it.
    bool settle() {
        return wait_for([&] { return app().runtime().wait_idle(std::chrono::milliseconds(20)); });
    }
    // The texts the update entry was given, in order, from the first time it
    // read first on (from the start when first is empty).
    std::vector<std::string> entry_texts(std::string_view first = {}) const {
        std::vector<std::string> texts;
        for (const auto& e : program.tray()->item_updates) {
            if (e.id != "update" || (texts.empty() && !first.empty() && e.text != first)) continue;
            if (texts.empty() || texts.back() != e.text) texts.push_back(e.text);
        }
        return texts;
    }
    // Requests for path on the server.
    std::size_t requests(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server.requests())
            if (r.target.substr(0, r.target.find('?')) == path) ++n;
        return n;
    }

    test_support::HttpsTestServer server;
    std::shared_ptr<NotificationLog> notifications = std::make_shared<NotificationLog>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<SleepGate> gate = std::make_shared<SleepGate>();
    UpdateEnvironment environment;
    core::testing::FakeProgram program;
};

}  // namespace vindora::update::testing
