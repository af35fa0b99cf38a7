/*
 * Answers whether notifications are muted, from a mutex-guarded test override when one is set and
 * otherwise from the environment, read on each call.
 */
#include "platform/Notifications.h"

#include <juce_core/juce_core.h>
#include <mutex>

namespace brisel::orvolite::platform
{

namespace
{
    std::mutex mutedLock;
    std::optional<bool> mutedOverride;
} // namespace

bool notificationsMutedByUser()
{
    {
        const std::lock_guard<std::mutex> guard (mutedLock);
        if (mutedOverride.has_value())
            return *mutedOverride;
    }

    // Only "1", blanks around it aside, mutes; "true" does not.
    return juce::SystemStats::getEnvironmentVariable ("ORVO_NOTIFICATIONS_MUTED", {}).trim() == "1";
}

void setNotificationsMutedForTesting (std::optional<bool> muted)
{
    const std::lock_guard<std::mutex> guard (mutedLock);
    mutedOverride = muted;
}

} // namespace brisel::orvolite::platform
