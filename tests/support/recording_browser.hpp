#pragma once
// A stand-in for the user's default browser and other address handlers: a
// desktop entry in $XDG_DATA_HOME/applications, made the default handler of
// http, https and every other scheme a test may hand over through
// $XDG_CONFIG_HOME/mimeapps.list, as the desktop's settings make a browser
// the default. Each start appends the address it got to a log. Made before
// GIO first reads the handlers (a global after the one that sets the folders).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vindora::test {

class RecordingBrowser {
public:
    RecordingBrowser() {
        namespace fs = std::filesystem;
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* data = std::getenv("XDG_DATA_HOME");
        if (!config || !data) return;
        fs::path applications = fs::path(data) / "applications";
        fs::create_directories(applications);
        log_ = fs::path(data) / "recording-browser.log";
        fs::path program = fs::path(data) / "recording-browser";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_.string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        const char* schemes[] = {"http", "https", "mailto", "tel", "data", "blob", "file", "vindora", "vindora-custom"};
        std::string types;
        for (const char* scheme : schemes) types += std::string("x-scheme-handler/") + scheme + ";";
        std::ofstream(applications / "vindora-recording-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << program.string() << " %u\n"
            << "MimeType=" << types << "\nNoDisplay=true\n";
        std::ofstream defaults(fs::path(config) / "mimeapps.list");
        defaults << "[Default Applications]\n";
        for (const char* scheme : schemes) {
            defaults << "x-scheme-handler/" << scheme << "=vindora-recording-browser.desktop\n";
        }
    }

    // Forgets what arrived so far: each test hears only of its own addresses.
    void clear() const {
        std::error_code ignored;
        std::filesystem::remove(log_, ignored);
    }

    // The addresses handed over so far, in order.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    // Waits until count addresses arrived (the handler starts on its own).
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (urls().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::filesystem::path log_;
};

}  // namespace vindora::test
