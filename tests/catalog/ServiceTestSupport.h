#pragma once

#include "devservice/DevService.h"
#include "tests/TempFolder.h"
#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <mutex>

namespace brisel::orvolite::testing
{

/** Collects every line written through the framework's logger while it lives. */
class LogCapture final : public juce::Logger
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
        root.createDirectory();
        previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));
    }

    ~ScopedDataFolders()
    {
        platform::installFolders (std::move (previous));
        root.deleteRecursively();
    }

    juce::File root { testing::makeUniqueTempFolder ("orvo-api-test") };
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

/** A running stand-in on 127.0.0.1:0 with API_BASE_URL pointing at it and a private data folder. */
struct StandInFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (service.start());
        apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
    }

    /** An address on which nothing listens: a server's port after it stopped. */
    static juce::String refusedAddress()
    {
        devservice::DevService closed;
        closed.start();
        const auto address = closed.baseUrl();
        closed.stop();
        return address;
    }

    ScopedDataFolders folders;
    devservice::DevService service;
    std::unique_ptr<ScopedEnv> apiBase;
    LogCapture log;
};

/** For gMock's container matchers, which need an STL container. */
inline std::vector<juce::String> asVector (const juce::StringArray& lines)
{
    return { lines.begin(), lines.end() };
}

inline juce::var parseJson (const std::string& text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

} // namespace brisel::orvolite::testing
