#pragma once

#include <juce_events/juce_events.h>
#include <mutex>

namespace brisel::orvolite::testsupport
{

/** Records every log line (from any thread) while installed as the framework's logger. */
class RecordingLogger final : public juce::Logger
{
public:
    RecordingLogger()            { juce::Logger::setCurrentLogger (this); }
    ~RecordingLogger() override  { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.add (message);
    }

    juce::StringArray snapshot() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines;
    }

    bool contains (const juce::String& line) const   { return snapshot().contains (line); }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        lines.clear();
    }

private:
    mutable std::mutex lock;
    juce::StringArray lines;
};

/** Runs the message loop until the condition holds or the bound passes; returns the condition. */
template <typename Condition>
bool pumpUntil (Condition condition, int boundMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

} // namespace brisel::orvolite::testsupport
