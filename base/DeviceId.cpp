/*
 * Derives a stable identifier by choosing a source text, prefixing it and hashing it, so the raw
 * source is not what callers receive. A replaceable source function, shared under a mutex, can
 * stand in for the real lookup.
 */
#include "base/DeviceId.h"

#include "platform/Crypto.h"

#include <mutex>

namespace brisel::orvolite
{

namespace
{
    std::mutex sourceLock;

    // The function-local static is built on first use. Callers hold sourceLock for as long as they
    // use the reference.
    std::function<juce::String()>& sourceOverride()
    {
        static std::function<juce::String()> source;
        return source;
    }

    juce::String realSource()
    {
        return pickDeviceSource (juce::SystemStats::getUniqueDeviceID(),
                                 { juce::File ("/etc/machine-id"), juce::File ("/var/lib/dbus/machine-id") });
    }
} // namespace

juce::String pickDeviceSource (const juce::String& frameworkId, const juce::Array<juce::File>& machineIdFiles)
{
    // On Linux the framework hashes firmware and CPU texts; "0" is its hash of none at all.
    const auto framework = frameworkId.trim();
    if (framework.isNotEmpty() && framework != "0")
        return framework;

    for (auto& f : machineIdFiles)
    {
        // A missing or blank file only moves the search on to the next one, so the order of the
        // array is the priority.
        if (! f.existsAsFile())
            continue;

        auto content = f.loadFileAsString().trim();
        if (content.isNotEmpty())
            return content;
    }

    return {};
}

juce::String deviceIdForSource (const juce::String& sourceId)
{
    if (sourceId.isEmpty())
        return {};

    const auto text = "brisel:" + sourceId;
    // The byte count leaves out the terminating zero, so only the text itself is hashed.
    const auto hex = platform::sha256Hex (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // A failed hash gives an empty identifier, never a shortened one.
    if (hex.length() < 32)
        return {};

    return hex.substring (0, 32);
}

juce::String deviceId()
{
    // The function is copied under the lock but called after its release, so a slow source does
    // not block other threads.
    std::function<juce::String()> source;
    {
        const std::lock_guard<std::mutex> guard (sourceLock);
        source = sourceOverride();
    }

    return deviceIdForSource (source ? source() : realSource());
}

void setDeviceSourceForTesting (std::function<juce::String()> source)
{
    const std::lock_guard<std::mutex> guard (sourceLock);
    sourceOverride() = std::move (source);
}

} // namespace brisel::orvolite
