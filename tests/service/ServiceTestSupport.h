#pragma once

#include "tests/TestSupport.h"
#include "platform/Json.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <mutex>

namespace brisel::orvolite::testing
{

/** A running stand-in on 127.0.0.1:0 with API_BASE_URL pointing at it and a private data folder. */
struct StandInFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (service.start());
        apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
    }

    ScopedDataFolders folders;
    devservice::DevService service;
    std::unique_ptr<ScopedEnv> apiBase;
    LogCapture log;
};

inline juce::var parseJson (const std::string& text)
{
    return parseJsonAnswer (juce::String::fromUTF8 (text.data(), (int) text.size()));
}

} // namespace brisel::orvolite::testing
