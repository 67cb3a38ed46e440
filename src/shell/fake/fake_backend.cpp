/*
 * Implements the in-memory engine: FakeBackend holds one job queue under a mutex and condition
 * variable, which the test thread drains through run_one, run_until_idle or run_until, while other
 * threads add jobs with post. Each window made by create_window is tracked by raw pointer in the
 * backend's list and removes itself when destroyed. Window operations first ask op, which fails
 * them with a text a test set or after the window closed, then record the request and report
 * geometry to the WindowSink as a user's change would be. Page messages pass is_committed_sender
 * before reaching the sink, and the reply envelope fills a shared PageAnswer.
 */
#include "shell/fake/fake_backend.hpp"

#include <algorithm>
#include <string>

#include "shell/document_origin.hpp"

namespace vindora::shell::fake {

// ---- FakeWindow

FakeWindow::FakeWindow(FakeBackend& backend, WindowSpec spec, WindowSink& sink)
    : backend_(backend), spec_(std::move(spec)), sink_(sink), url_(spec_.url) {
    visible = spec_.visible;
    decorated = spec_.decorations;
    size = PhysicalSize{static_cast<std::uint32_t>(spec_.width), static_cast<std::uint32_t>(spec_.height)};
    // A centred window starts at a fixed spot; any other keeps the default 0,0.
    if (spec_.center) position = PhysicalPosition{320, 140};
}

// Drops the backend's pointer so that window(label) stops finding this window once it is gone.
FakeWindow::~FakeWindow() { backend_.forget_window(this); }

bool FakeWindow::request_close() {
    // The sink decides; only an unrefused close marks the window closed and reports destruction,
    // after which op answers "window closed".
    bool refused = sink_.on_close_requested();
    if (!refused) {
        closed = true;
        visible = false;
        sink_.on_destroyed();
    }
    return refused;
}

void FakeWindow::move_to(PhysicalPosition p) {
    position = p;
    // set_outer_position and maximize go through here too, so the program's own moves reach the
    // sink like a user's.
    sink_.on_moved(p);
}

void FakeWindow::resize_to(PhysicalSize s) {
    size = s;
    sink_.on_resized(s);
}

NewWindowResponse FakeWindow::open_new_window(const std::string& url) { return sink_.on_new_window(url); }

bool FakeWindow::start_download(const DownloadEvent& event) { return sink_.on_download(event); }

std::shared_ptr<PageAnswer> FakeWindow::post_message(const std::string& sender, const std::string& message) {
    // The callback holds a shared copy, so it can fill the answer after this returns, from
    // whatever job the shell answers in.
    auto answer = std::make_shared<PageAnswer>();
    // A sender off the committed page's origin gets an answer that stays unanswered, as a dropped
    // message would.
    if (!is_committed_sender(sender, url_)) return answer;
    sink_.on_page_message(sender, message, [answer](std::string envelope) {
        // For example {"ok":false,"error":"denied"} gives ok false and value "denied"; on success
        // value holds the result.
        auto parsed = Json::parse(envelope);
        answer->answered = true;
        answer->ok = parsed.at("ok").get<bool>();
        answer->value = answer->ok ? parsed.at("value") : parsed.at("error");
    });
    return answer;
}

std::shared_ptr<PageAnswer> FakeWindow::invoke_from(const std::string& sender, const std::string& command,
                                                    Json args) {
    // Carries the key from the window's spec, like a genuine page call from this window.
    Json message = {{"key", bridge_key()}, {"cmd", command}, {"args", std::move(args)}};
    return post_message(sender, message.dump());
}

base::Result<void> FakeWindow::op(Op name) const {
    auto it = fail.find(name);
    // A failure set by a test wins over the closed state, so a closed window still reports the
    // test's text for that operation.
    if (it != fail.end()) return base::make_error(it->second);
    if (closed) return base::make_error("window closed");
    return base::success();
}

base::Result<void> FakeWindow::navigate(const std::string& url) {
    if (auto r = op(Op::navigate); !r) return r;
    // The new address counts as committed at once, so later messages are judged against its
    // origin.
    url_ = url;
    navigations.push_back(url);
    return base::success();
}
base::Result<void> FakeWindow::eval(const std::string& script) {
    if (auto r = op(Op::eval); !r) return r;
    scripts_run.push_back(script);
    return base::success();
}
base::Result<void> FakeWindow::show() {
    if (auto r = op(Op::show); !r) return r;
    changes.push_back("show");
    visible = true;
    return base::success();
}
base::Result<void> FakeWindow::hide() {
    if (auto r = op(Op::hide); !r) return r;
    // Hiding also takes the focus away.
    visible = false;
    focused = false;
    return base::success();
}
base::Result<void> FakeWindow::unminimize() {
    if (auto r = op(Op::unminimize); !r) return r;
    minimized = false;
    return base::success();
}
base::Result<void> FakeWindow::minimize() {
    if (auto r = op(Op::minimize); !r) return r;
    minimized = true;
    return base::success();
}
base::Result<void> FakeWindow::maximize() {
    if (auto r = op(Op::maximize); !r) return r;
    changes.push_back("maximize");
    maximized = true;
    // The system fills the first monitor and reports it, as for a user's move.
    if (!monitor_list.empty()) {
        // These calls add nothing to changes, so changes holds only "maximize" while the sink sees
        // Moved and then Resized.
        move_to(monitor_list.front().position);
        resize_to(monitor_list.front().size);
    }
    return base::success();
}
base::Result<void> FakeWindow::set_focus() {
    if (auto r = op(Op::set_focus); !r) return r;
    changes.push_back("focus");
    focused = true;
    return base::success();
}
base::Result<void> FakeWindow::set_fullscreen(bool on) {
    if (auto r = op(Op::set_fullscreen); !r) return r;
    changes.push_back(on ? "fullscreen on" : "fullscreen off");
    fullscreen = on;
    return base::success();
}
base::Result<void> FakeWindow::set_decorations(bool on) {
    if (auto r = op(Op::set_decorations); !r) return r;
    changes.push_back(on ? "decorations on" : "decorations off");
    decorated = on;
    return base::success();
}
// The system reports the program's own moves and resizes too, at once.
base::Result<void> FakeWindow::set_inner_size(PhysicalSize s) {
    if (auto r = op(Op::set_inner_size); !r) return r;
    // A size of 1600 by 1000 is recorded as "1600x1000" before the sink hears of it.
    changes.push_back(std::to_string(s.width) + "x" + std::to_string(s.height));
    resize_to(s);
    return base::success();
}
base::Result<void> FakeWindow::set_outer_position(PhysicalPosition p) {
    if (auto r = op(Op::set_outer_position); !r) return r;
    changes.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
    move_to(p);
    return base::success();
}
base::Result<void> FakeWindow::close() {
    if (auto r = op(Op::close); !r) return r;
    // Unlike request_close, a close from the program does not ask the sink and cannot be refused.
    closed = true;
    visible = false;
    sink_.on_destroyed();
    return base::success();
}

namespace {
// Queries fail only on a test's entry; they skip the closed check, so a closed window still
// answers its last state.
template <class T>
base::Result<T> query(const std::map<FakeWindow::Op, std::string>& fail, FakeWindow::Op name, T value) {
    auto it = fail.find(name);
    if (it != fail.end()) return base::make_error(it->second);
    return value;
}
}  // namespace

base::Result<bool> FakeWindow::is_visible() const { return query(fail, Op::is_visible, visible); }
base::Result<bool> FakeWindow::is_minimized() const { return query(fail, Op::is_minimized, minimized); }
base::Result<bool> FakeWindow::is_maximized() const { return query(fail, Op::is_maximized, maximized); }
base::Result<bool> FakeWindow::is_fullscreen() const { return query(fail, Op::is_fullscreen, fullscreen); }
base::Result<bool> FakeWindow::is_decorated() const { return query(fail, Op::is_decorated, decorated); }
base::Result<PhysicalSize> FakeWindow::inner_size() const { return query(fail, Op::inner_size, size); }
base::Result<PhysicalPosition> FakeWindow::outer_position() const { return query(fail, Op::outer_position, position); }
base::Result<std::vector<Monitor>> FakeWindow::monitors() const {
    return query(fail, Op::monitors, monitor_list);
}

// ---- FakeBackend

FakeBackend::FakeBackend() = default;
FakeBackend::~FakeBackend() = default;

base::Result<void> FakeBackend::init(AssetHandler assets) {
    // With fail_init set, no asset handler is kept, and fetch then answers an empty response.
    if (fail_init) return base::make_error(*fail_init);
    assets_ = std::move(assets);
    return base::success();
}

void FakeBackend::run_loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            // After quit the loop still runs every queued job, including jobs those jobs post, and
            // returns only once the queue is empty.
            if (jobs_.empty()) return;  // quit and nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock so that the job can call post, which takes the same lock.
        job();
        std::lock_guard lock(mutex_);
        if (quit_ && jobs_.empty()) return;
    }
}

void FakeBackend::quit_loop() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    // Wakes run_loop, and cuts short a run_until pause.
    cv_.notify_all();
}

void FakeBackend::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
}

bool FakeBackend::run_one() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        // An empty queue answers false, which is what ends run_until_idle.
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
    return true;
}

std::size_t FakeBackend::run_until_idle() {
    // Jobs that a running job posts are run and counted too, so this returns only on an empty
    // queue.
    std::size_t n = 0;
    while (run_one()) ++n;
    return n;
}

bool FakeBackend::run_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        run_until_idle();
        if (pred()) return true;
        // The deadline is looked at only after a drain and a pred check, so a pred that already
        // holds wins even with a zero timeout.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The condition may change without a job (a worker setting a flag):
        // look again at short intervals.
        std::unique_lock lock(mutex_);
        // Waits at most 2 ms, less when a job arrives; the loop then drains and asks pred again.
        cv_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !jobs_.empty(); });
    }
}

bool FakeBackend::quit_requested() const {
    std::lock_guard lock(mutex_);
    return quit_;
}

// Without a handler from init, this answers a default AssetResponse.
AssetResponse FakeBackend::fetch(const std::string& path) const { return assets_ ? assets_(path) : AssetResponse{}; }

base::Result<std::unique_ptr<NativeWindow>> FakeBackend::create_window(const WindowSpec& spec, WindowSink& sink) {
    // A set fail_window refuses before any window exists, so nothing is tracked.
    if (fail_window) return base::make_error(*fail_window);
    auto window = std::make_unique<FakeWindow>(*this, spec, sink);
    // The caller owns the window; the backend keeps only this pointer until the window's
    // destructor removes it.
    windows_.push_back(window.get());
    return std::unique_ptr<NativeWindow>(std::move(window));
}

FakeWindow* FakeBackend::window(const std::string& label) const {
    for (auto* w : windows_) {
        // Answers the first match, so among windows sharing a label only the earliest created is
        // found.
        if (w->spec().label == label) return w;
    }
    return nullptr;
}

// Removes every occurrence of the pointer from the list.
void FakeBackend::forget_window(FakeWindow* window) { std::erase(windows_, window); }

}  // namespace vindora::shell::fake
