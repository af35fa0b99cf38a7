#include "platform/Crypto.h"
#include "platform/Folders.h"
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite::platform;

TEST (Crypto, Sha256OfKnownInputs)
{
    EXPECT_EQ (sha256Hex ("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (sha256Hex ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST (ProcessInfo, StartTimeIsBeforeNow)
{
    const auto start = processStartTimeMs();
    ASSERT_TRUE (start.has_value());
    const auto now = juce::Time::currentTimeMillis();
    EXPECT_LE (*start, now + 1000);
    EXPECT_GT (*start, now - 3600 * 1000);
}
