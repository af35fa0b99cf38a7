#include "base/Animations.h"

#include "base/Settings.h"

#include <atomic>

namespace brisel::orvolite
{

namespace
{
    // 0 follows the setting, 1 forced off, 2 forced on.
    std::atomic<int> forcedAnswer { 0 };
}

bool animationsOff()
{
    if (const auto forced = forcedAnswer.load(); forced != 0)
        return forced == 1;

    const auto value = config::resolveSetting ("ORVO_ANIMATIONS_OFF", {}).value.trim().toLowerCase();
    return value == "1" || value == "true" || value == "yes" || value == "on";
}

void setAnimationsOffForTesting (std::optional<bool> forced)
{
    forcedAnswer = ! forced.has_value() ? 0 : (*forced ? 1 : 2);
}

} // namespace brisel::orvolite
