/*
 * Lets pages and the program open addresses through one shared platform Opener. initialize stores
 * the opener in the application state. open_url checks the url argument against the call's grant
 * scopes before opening it. open_in_browser looks the opener up from state with no scope check.
 */
#include "facilities/opener/opener_facility.hpp"

#include "base/text.hpp"
#include "facilities/opener/url_scope.hpp"

namespace vindora::facilities::opener {

namespace {

// What the state registry keeps, so that the program finds the opener.
struct OpenerRegistration {
    static constexpr std::string_view state_name = "vindora_shell::Opener";
    std::shared_ptr<platform::Opener> opener;
};

}  // namespace

OpenerFacility::OpenerFacility() : OpenerFacility(platform::make_opener()) {}

OpenerFacility::OpenerFacility(std::shared_ptr<platform::Opener> opener) : opener_(std::move(opener)) {}

std::string_view OpenerFacility::name() const { return kOpenerFacilityName; }

base::Result<void> OpenerFacility::initialize(const shell::ApplicationHandle& app) {
    // The registration shares the same opener object with the facility, so both paths reach it.
    app.manage(OpenerRegistration{opener_});
    return base::success();
}

bool OpenerFacility::on_command(std::string_view command, shell::Invoke& call) {
    if (command != "open_url") return false;
    // When string_arg fails, its message is the rejection.
    auto url = call.string_arg("url");
    if (!url) {
        call.responder.reject(url.message());
        return true;
    }
    // The scope check comes before any system call, so a refused address is never handed on.
    if (!url_allowed_by_scopes(call.grant.scopes, *url)) {
        call.responder.reject(not_in_scope_error(*url));
        return true;
    }
    // Success resolves with null; otherwise the opener's error text is the rejection.
    auto opened = opener_->open(*url);
    if (!opened) {
        call.responder.reject(opened.message());
    } else {
        call.responder.resolve(nullptr);
    }
    return true;
}

base::Result<void> open_in_browser(const shell::ApplicationHandle& app, const std::string& url) {
    return app.state<OpenerRegistration>().opener->open(url);
}

std::string not_in_scope_error(std::string_view url) {
    return base::format("The URL {} is not allowed by the scope of this command.", url);
}

}  // namespace vindora::facilities::opener
