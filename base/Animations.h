#pragma once

#include <optional>

namespace brisel::orvolite
{

/** True when animations should collapse to their end state. There is no system switch for this
    here, so the setting "ORVO_ANIMATIONS_OFF" (orvo-config.json, then the environment) stands in
    for it: "1", "true", "yes" or "on" (any case, blanks trimmed) turn animations off. The answer is
    kept and read again only when the settings file (its identity, size or modification time) or
    the environment variable has changed; any thread. */
bool animationsOff();

/** Tests force the answer; an empty value restores the setting. */
void setAnimationsOffForTesting (std::optional<bool> forced);

} // namespace brisel::orvolite
