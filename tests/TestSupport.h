#pragma once

#include "devservice/DevService.h"
#include "platform/Folders.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brisel::orvolite::testing
{

/** Runs the message loop in small steps until the condition holds or the bound passes. */
inline bool pumpUntil (const std::function<bool()>& condition, int boundMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Delivers what is already posted (a few loop steps). */
inline void pumpBriefly (int ms = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Collects every line written through the framework's logger while it lives. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()  { previous = juce::Logger::getCurrentLogger(); juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> guard (lock);
        captured.add (message);
    }

    juce::StringArray lines() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return captured;
    }

    bool contains (const juce::String& line) const { return lines().contains (line); }

    int countStartingWith (const juce::String& prefix) const { return linesStartingWith (prefix).size(); }

    /** How many lines hold the fragment. */
    int count (const juce::String& fragment) const
    {
        int n = 0;

        for (const auto& line : lines())
            if (line.contains (fragment))
                ++n;

        return n;
    }

    bool anyContaining (const juce::String& part) const
    {
        for (const auto& line : lines())
            if (line.contains (part))
                return true;

        return false;
    }

    /** The lines that begin with the prefix. */
    juce::StringArray linesStartingWith (const juce::String& prefix) const
    {
        juce::StringArray found;

        for (const auto& line : lines())
            if (line.startsWith (prefix))
                found.add (line);

        return found;
    }

    void clear()
    {
        std::lock_guard<std::mutex> guard (lock);
        captured.clear();
    }

private:
    juce::Logger* previous = nullptr;
    mutable std::mutex lock;
    juce::StringArray captured;
};

/** A fresh data folder tree for one test, installed as the folders in use. */
struct ScopedDataFolders
{
    ScopedDataFolders()
    {
        previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));
    }

    ~ScopedDataFolders()
    {
        platform::installFolders (std::move (previous));
        root.deleteRecursively();
    }

    juce::File root { makeUniqueTempFolder ("orvo-test") };
    std::unique_ptr<platform::Folders> previous;
};

/** Sets an environment variable for the test's lifetime (empty value: unset). */
struct ScopedEnv
{
    ScopedEnv (const char* nameToUse, const juce::String& value) : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = old, hadValue = true;

        if (value.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnv()
    {
        if (hadValue)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::string previous;
    bool hadValue = false;
};

/** An address on which nothing listens: a server's port after it stopped. */
inline juce::String refusedAddress()
{
    devservice::DevService closed;
    closed.start();
    const auto address = closed.baseUrl();
    closed.stop();
    return address;
}

/** The header lines a request's caller chose, without those the transport adds to every request. */
inline std::vector<std::pair<juce::String, juce::String>> callerHeaders (const devservice::LoggedRequest& request)
{
    std::vector<std::pair<juce::String, juce::String>> chosen;

    for (const auto& header : request.headers)
        if (! header.first.equalsIgnoreCase ("Host") && ! header.first.equalsIgnoreCase ("Content-Length"))
            chosen.push_back (header);

    return chosen;
}

/** For gMock's container matchers, which need an STL container. */
inline std::vector<juce::String> asVector (const juce::StringArray& lines)
{
    return { lines.begin(), lines.end() };
}

} // namespace brisel::orvolite::testing
