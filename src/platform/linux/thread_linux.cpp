/*
 * Runs a callable on a new POSIX thread, either waiting for it to finish or letting it run on
 * alone. The waiting form passes the callable by address, because that frame outlives the thread.
 * The detached form moves the callable to the heap and hands ownership to the thread.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <memory>

#include "base/os_error.hpp"

namespace vindora::platform {
namespace {

void* thread_main(void* arg) {
    auto* body = static_cast<std::function<void()>*>(arg);
    (*body)();
    return nullptr;
}

void* detached_main(void* arg) {
    // Takes ownership so that the heap copy is deleted once the body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

}  // namespace

base::Result<void> run_on_thread(const std::string& name, std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int err = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    // &body points into this frame; the join below keeps the frame alive until the thread is done
    // with it.
    if (err == 0) err = pthread_create(&thread, &attr, thread_main, &body);
    pthread_attr_destroy(&attr);
    if (err != 0) return base::make_error(base::os_error_text(err));
    // Linux keeps thread names to 15 bytes.
    pthread_setname_np(thread, name.substr(0, 15).c_str());
    pthread_join(thread, nullptr);
    return base::success();
}

base::Result<void> start_detached_thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    // If creation fails, owned still holds the callable and frees it on return.
    int err = pthread_create(&thread, nullptr, detached_main, owned.get());
    if (err != 0) return base::make_error(base::os_error_text(err));
    owned.release();  // the thread owns it now
    pthread_detach(thread);
    return base::success();
}

}  // namespace vindora::platform
