#include "base/os_error.hpp"

#include "base/text.hpp"

namespace vindora::base {

std::string os_error_text(const std::error_code& error) {
    auto text = error.message();
    // Some systems end their texts with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return format("{} (os error {})", text, error.value());
}

}  // namespace vindora::base
