#pragma once

#include <optional>

namespace brisel::orvolite::platform
{

/** Whether the user turned notifications off for this machine. Linux has no such setting here, so
    this is false unless the environment variable "ORVO_NOTIFICATIONS_MUTED" is "1". */
bool notificationsMutedByUser();

/** Tests may fix the answer; an empty optional returns to the environment. */
void setNotificationsMutedForTesting (std::optional<bool> muted);

} // namespace brisel::orvolite::platform
