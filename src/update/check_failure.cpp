/*
 * Turns a failed update check into the tray entry's text and a notification body, chosen by the
 * HTTP status or by its absence. report_check_failure writes the entry first, then notifies only
 * when the last-check notice accepts the body as new. clear_last_check_notice resets that notice,
 * so a later failure with the same body notifies again.
 */
#include "update/check_failure.hpp"

#include "base/text.hpp"
#include "core/managed_state.hpp"
#include "facilities/notification/show_notification.hpp"
#include "update/update_texts.hpp"

namespace vindora::update {

CheckFailureTexts check_failure_texts(std::optional<std::uint16_t> status) {
    if (!status) return {std::string(kCheckFailedNoConnectionText), std::string(kCheckUnreachableBody)};
    auto entry = base::format(kCheckFailedStatusText, *status);
    // 401 and 403 get the refusal body, so HTTP 403 gives the entry text "(HTTP 403)" and the
    // refusal notice. A status such as 500 falls through to the plain status body.
    if (*status == 401 || *status == 403) return {std::move(entry), base::format(kCheckRefusedBody, *status)};
    return {std::move(entry), base::format(kCheckStatusBody, *status)};
}

void report_check_failure(const shell::ApplicationHandle& app, const shell::MenuItem& update_item,
                          std::optional<std::uint16_t> status) {
    auto texts = check_failure_texts(status);
    (void)update_item.set_text(texts.entry_text);
    (void)update_item.set_enabled(true);
    // The lock is released before the notification goes out.
    if (!core::get_last_check_notice(app).remember_if_new(texts.body)) return;
    (void)facilities::notification::show_notification(app, std::string(kUpdateNotificationTitle),
                                                      std::move(texts.body));
}

void clear_last_check_notice(const shell::ApplicationHandle& app) { core::get_last_check_notice(app).clear(); }

}  // namespace vindora::update
