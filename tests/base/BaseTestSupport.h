/*
 * Gives tests a fixture in which the platform folders point at a fresh temporary root and
 * environment changes are undone afterwards. SetUp installs the folders and keeps the ones they
 * replace; TearDown hands those back, replays the saved environment and deletes the root. A
 * derived fixture that overrides either method has to call the base version as well, or that work
 * is skipped.
 */
#pragma once

#include "platform/Folders.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace brisel::orvolite::testing
{

/** A fresh temporary root with FixedFolders installed on it; restores the previous folders after. */
class TempDataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeUniqueTempFolder ("orvo-base-test");
        ASSERT_TRUE (root.isDirectory());
        previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));
    }

    void TearDown() override
    {
        platform::installFolders (std::move (previous));

        for (auto& [name, value] : savedEnv)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        root.deleteRecursively();
    }

    juce::File dataFolder() const { return platform::dataFolder(); }

    /** Sets (or, with nullopt, removes) an environment variable for this test only. */
    void setEnv (const std::string& name, const std::optional<std::string>& value)
    {
        // Only the first change of a name records its old value, so setting it twice still
        // restores what was there before the test. A nullopt entry means the variable was unset,
        // and TearDown then removes it.
        if (savedEnv.find (name) == savedEnv.end())
        {
            const char* old = std::getenv (name.c_str());
            savedEnv[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        }

        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    /** Writes raw bytes to a file in the data folder (creating the folder). */
    juce::File writeDataFile (const juce::String& name, const std::string& bytes)
    {
        auto folder = dataFolder();
        EXPECT_TRUE (folder.createDirectory().wasOk());
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    static std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // Built from pointer and length, so NUL bytes in the file do not end the string early.
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    juce::File root;

private:
    std::unique_ptr<platform::Folders> previous;
    std::map<std::string, std::optional<std::string>> savedEnv;
};

} // namespace brisel::orvolite::testing
