// Opens addresses with the desktop's default handler for their scheme.
#include "platform/opener.hpp"

#include <gio/gio.h>

namespace vindora::platform {
namespace {

class GioOpener final : public Opener {
public:
    base::Result<void> open(const std::string& target) override {
        // GIO starts the handler's program itself from its desktop entry, with
        // the address as one argument: no shell ever reads the address.
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) return base::success();
        std::string message = error ? error->message : "the address could not be opened";
        g_clear_error(&error);
        return base::make_error(std::move(message));
    }
};

}  // namespace

std::unique_ptr<Opener> make_opener() { return std::make_unique<GioOpener>(); }

}  // namespace vindora::platform
