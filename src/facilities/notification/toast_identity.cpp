#include "facilities/notification/toast_identity.hpp"

namespace vindora::facilities::notification {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last path piece of text, and text without it and its separators.
std::string_view last_piece(std::string_view& text) {
    while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
    auto at = text.find_last_of("/\\");
    std::string_view piece = at == std::string_view::npos ? text : text.substr(at + 1);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(0, at);
    return piece;
}

}  // namespace

std::string toast_identity(std::string_view executable_path, std::string_view application_identifier) {
    std::string_view rest = executable_path;
    (void)last_piece(rest);  // the executable's own name
    auto build = last_piece(rest);
    auto target = last_piece(rest);
    if (target == "target" && (build == "debug" || build == "release")) return std::string(kDevelopmentToastIdentity);
    return std::string(application_identifier);
}

}  // namespace vindora::facilities::notification
