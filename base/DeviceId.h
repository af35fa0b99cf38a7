#pragma once

#include <juce_core/juce_core.h>
#include <functional>

namespace brisel::orvolite
{

/** This computer's identifier: the first 32 lower-case hexadecimal characters of the SHA-256 of
    "brisel:" + the source id; empty when no source id is available or hashing fails. The source is the
    framework's unique device identifier, else the trimmed /etc/machine-id, else
    /var/lib/dbus/machine-id. Computed afresh on every call; any thread. */
juce::String deviceId();

/** The identifier for a given source id (empty source -> empty). */
juce::String deviceIdForSource (const juce::String& sourceId);

/** The source id: frameworkId unless it is empty or "0" (the framework's hash of nothing), else the
    first non-empty trimmed content of the files, else empty. */
juce::String pickDeviceSource (const juce::String& frameworkId, const juce::Array<juce::File>& machineIdFiles);

/** Tests may replace the source id; pass an empty function to restore the real one. */
void setDeviceSourceForTesting (std::function<juce::String()> source);

} // namespace brisel::orvolite
