// Builds without a web-view engine (Windows, until its engine is built): the
// shell's build fails once the facilities have started, so a second start
// still hands over to the first and ends, and a first start ends clearly.
#include "shell/native.hpp"

namespace vindora::shell {
namespace {

class UnavailableBackend final : public Backend {
public:
    base::Result<void> init(AssetHandler) override { return base::make_error("this build has no web view"); }
    std::string asset_origin() const override { return {}; }
    void run_loop() override {}
    void quit_loop() override {}
    // No loop ever runs a job: dropping it is all there is to do.
    void post(std::function<void()>) override {}
    base::Result<std::unique_ptr<NativeWindow>> create_window(const WindowSpec&, WindowSink&) override {
        return base::make_error("this build has no web view");
    }
};

}  // namespace

std::unique_ptr<Backend> make_native_backend() { return std::make_unique<UnavailableBackend>(); }

}  // namespace vindora::shell
