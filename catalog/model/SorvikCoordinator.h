#pragma once

#include <juce_core/juce_core.h>

namespace brisel::orvolite::sorvik
{

/** The Max for Live device installer. No pass runs yet: the coordinator is always idle. */
class Coordinator
{
public:
    struct Settings {};

    explicit Coordinator (Settings settingsToUse) : settings (std::move (settingsToUse)) {}

    bool isRunning() const         { return false; }
    bool isWaitingForHost() const  { return false; }

private:
    Settings settings;

    JUCE_DECLARE_NON_COPYABLE (Coordinator)
};

} // namespace brisel::orvolite::sorvik
