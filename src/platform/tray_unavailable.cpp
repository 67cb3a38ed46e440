// Builds without a tray of their own (Windows, until its notification-area
// icon is built): every icon fails with a clear text.
#include "platform/tray.hpp"

namespace vindora::platform {
namespace {

class UnavailableTrayService final : public TrayService {
public:
    base::Result<std::unique_ptr<NativeTray>> create_tray(const TraySpec&, TraySink&) override {
        return base::make_error("this build has no tray icon");
    }
};

}  // namespace

std::unique_ptr<TrayService> make_tray_service() { return std::make_unique<UnavailableTrayService>(); }

}  // namespace vindora::platform
