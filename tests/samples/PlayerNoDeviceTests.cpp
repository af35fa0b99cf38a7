/*
 * Checks how Player behaves when no audio output can be opened. The global environment points HOME
 * at an empty folder before the test runs; the test then plays a sound that is already on disk, so
 * the device is the one thing that can fail. The failure shows as soon as play returns.
 */
#include "samples/PackFolders.h"
#include "samples/Player.h"
#include "samples/SampleFetcher.h"
#include "tests/samples/FetchTestSupport.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;

namespace
{
    /** HOME without any ALSA configuration: there is no sound card here, so no output opens. */
    struct SilentHome final : ::testing::Environment
    {
        void SetUp() override
        {
            home = brisel::orvolite::testing::makeUniqueTempFolder ("orvo-silent-home");
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override { home.deleteRecursively(); }

        juce::File home;
    };

    // gtest takes ownership of the environment and runs its SetUp before the first test.
    [[maybe_unused]] auto* const silentHome = ::testing::AddGlobalTestEnvironment (new SilentHome);
} // namespace

TEST (PlayerWithoutDevice, ReportsItAndTriesAgainWithTheNextSound)
{
    TemporaryFolders folders;
    LogCapture log;
    SampleFetcher fetcher;
    Player player (fetcher);

    const auto row = rowOf ("silent", "Loops/a.wav");
    const auto file = libraryFile (row.packId, row.file);
    file.getParentDirectory().createDirectory();
    const auto bytes = wavOf (0.2);
    file.replaceWithData (bytes.data(), bytes.size());

    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        player.play (row, 0.0);   // nothing was loaded, so each play asks again
        EXPECT_FALSE (player.playing);
        EXPECT_FALSE (player.loading);
        EXPECT_FALSE (player.deviceOpen);
        EXPECT_EQ (player.errorText, "No audio output device is available.");
        // The log keeps growing, so a count equal to the attempt number means one failed opening
        // for each play.
        EXPECT_EQ (log.count ("[Player] ses cihazi acilamadi: "), attempt);
    }
}
