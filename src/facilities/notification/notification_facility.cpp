#include "facilities/notification/notification_facility.hpp"

namespace vindora::facilities::notification {

std::string_view NotificationFacility::name() const { return kNotificationFacilityName; }

}  // namespace vindora::facilities::notification
