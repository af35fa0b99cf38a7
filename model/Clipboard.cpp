/*
 * Keeps one process-wide clipboard behind a lock and lets the application or a test swap it.
 */
#include "model/Clipboard.h"

namespace brisel::orvolite
{

namespace
{
    std::mutex installLock;

    std::unique_ptr<Clipboard>& installed()
    {
        static std::unique_ptr<Clipboard> current;
        return current;
    }
} // namespace

bool FunctionClipboard::setText (const juce::String& text)
{
    // Calling an empty std::function would throw, so a missing writer is reported as a failure.
    if (! writer)
        return false;

    return writer (text);
}

bool ProcessClipboard::setText (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (lock);
    held = text;
    return true;
}

juce::String ProcessClipboard::text() const
{
    std::lock_guard<std::mutex> guard (lock);
    return held;
}

bool RecordingClipboard::setText (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (lock);
    recorded.add (text);
    return result;
}

juce::StringArray RecordingClipboard::texts() const
{
    std::lock_guard<std::mutex> guard (lock);
    return recorded;
}

// The lock covers only the lookup. The reference stays valid as long as the clipboard exists, so
// whoever replaces it must keep the returned one until nobody uses it.
Clipboard& clipboard()
{
    std::lock_guard<std::mutex> guard (installLock);
    auto& current = installed();

    if (current == nullptr)
        current = std::make_unique<ProcessClipboard>();

    return *current;
}

std::unique_ptr<Clipboard> installClipboard (std::unique_ptr<Clipboard> replacement)
{
    std::lock_guard<std::mutex> guard (installLock);
    auto previous = std::move (installed());
    // Installing null is allowed: the next clipboard() call then makes a new ProcessClipboard.
    installed() = std::move (replacement);
    return previous;
}

} // namespace brisel::orvolite
