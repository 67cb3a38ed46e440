// The server for a Windows test under Wine: Wine starts Debian's python3 as a
// Unix process, and the test reaches the server's folder through drive Z:,
// which Wine maps to the Unix root.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/https_test_server.hpp"

namespace vindora::test_support {
namespace {

bool start_unix_command(const std::string& command) {
    std::wstring line(command.begin(), command.end());  // ASCII paths only
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string read_line(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    std::getline(f, line);
    return line;
}

}  // namespace

HttpsTestServer::HttpsTestServer(Mode mode, bool faulty_certificates)
    : mode_(mode), faulty_certificates_(faulty_certificates) {
    static std::atomic<int> count{0};
    const std::string unix_dir = "/tmp/vindora-https-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(count++) + "-" + std::to_string(GetTickCount64());
    dir_ = "Z:" + unix_dir;
    std::error_code ec;
    if (!std::filesystem::create_directory(dir_, ec)) throw std::runtime_error("cannot create " + dir_);
    write_routes();

    // The shell records the server's process id (exec keeps it) and its port.
    std::string command = std::string("/bin/sh -c \"echo $$ > ") + unix_dir + "/pid.tmp && mv " + unix_dir +
                          "/pid.tmp " + unix_dir + "/pid && exec " VINDORA_TEST_PYTHON " " +
                          VINDORA_TEST_HTTPS_SERVER_SCRIPT " --dir " + unix_dir +
                          (mode_ == Mode::plain ? " --plain" : "") +
                          (faulty_certificates_ ? " --faulty-certificates" : "") + " > " + unix_dir + "/port\"";
    if (!start_unix_command(command)) throw std::runtime_error("cannot start python3");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string ports;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream f(dir_ + "/port");
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (text.find('\n') != std::string::npos) {
            ports = text;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = std::atoi(read_line(dir_ + "/pid").c_str());
    read_ports(ports);
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) start_unix_command("/bin/kill " + std::to_string(pid_));
    // The server may still hold files open for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        if (!ec) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vindora::test_support
