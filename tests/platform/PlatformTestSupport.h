#pragma once

#include "tests/TempFolder.h"

#include <juce_core/juce_core.h>
#include <cstdlib>
#include <optional>
#include <string>

namespace brisel::orvolite::platform::testing
{

/** A fresh folder under the temporary folder, removed with everything in it. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (brisel::orvolite::testing::makeUniqueTempFolder ("orvo-platform-test"))
    {
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** Sets (or with an empty value, unsets) an environment variable for one scope. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, std::optional<std::string> value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        apply (value);
    }

    ~ScopedEnvironment() { apply (previous); }

private:
    void apply (const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

} // namespace brisel::orvolite::platform::testing
