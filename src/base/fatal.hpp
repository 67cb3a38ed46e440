#pragma once
// Programming errors stop the program. fatal() writes the message to standard
// error and unwinds with Panic; whoever started the thread decides what a panic
// ends: a runtime task ends alone, the main thread and the context worker end
// the process with exit code 101.

#include <exception>
#include <string>

namespace vindora::base {

inline constexpr int kPanicExitCode = 101;

class Panic : public std::exception {
public:
    explicit Panic(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

[[noreturn]] void fatal(const std::string& message);

// Runs fn; a Panic or any other exception that leaves it ends the process with
// exit code 101. For the entry points of threads that must not outlive a panic.
template <class F>
void run_or_exit(F&& fn);

[[noreturn]] void exit_after_panic();

// Writes what an exception that is not a Panic says (a Panic has already
// written its message), then ends the process.
[[noreturn]] void exit_after_exception(const std::exception* e);

template <class F>
void run_or_exit(F&& fn) {
    try {
        fn();
    } catch (const Panic&) {
        exit_after_panic();
    } catch (const std::exception& e) {
        exit_after_exception(&e);
    } catch (...) {
        exit_after_exception(nullptr);
    }
}

}  // namespace vindora::base
