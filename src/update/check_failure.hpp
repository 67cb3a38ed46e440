#pragma once
// How a failed update check tells the user: the tray entry's failure text,
// and a notification only when its text differs from the last one shown.

#include <cstdint>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace vindora::update {

struct CheckFailureTexts {
    std::string entry_text;
    std::string body;
};

// 401 and 403 read as a refusal, other statuses as a wrong answer, none as
// no connection.
CheckFailureTexts check_failure_texts(std::optional<std::uint16_t> status);

// Shows the failure on update_item, enables it for a retry, and notifies
// unless the last failure notice had the same body.
void report_check_failure(const shell::ApplicationHandle& app, const shell::MenuItem& update_item,
                          std::optional<std::uint16_t> status);

// Forgets the last failure notice, so that the next failure notifies again.
void clear_last_check_notice(const shell::ApplicationHandle& app);

}  // namespace vindora::update
