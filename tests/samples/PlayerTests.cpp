/*
 * Runs Player against a null ALSA device, so real audio callbacks move the position without any
 * sound card. PlayerFixture supplies sounds in two ways: files placed in the pack folder, which
 * are found at once, and previews served late by a local service. play opens the device before it
 * returns but reads the sound on another thread, so the tests pump the message loop until loading
 * or playing changes. Between them they cover transport control, the end of a sound, looping,
 * refused files, and requests that are replaced or closed while they load.
 */
#include "samples/PackFolders.h"
#include "samples/Player.h"
#include "samples/SampleFetcher.h"
#include "tests/samples/FetchTestSupport.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using brisel::orvolite::testing::pumpBriefly;
using brisel::orvolite::testing::pumpUntil;
using devservice::LoggedRequest;
using devservice::Reply;

namespace
{
    /** HOME is a fresh folder whose ~/.asoundrc makes the default ALSA output a null device, set
        before any device manager exists (ALSA reads its configuration once per process). */
    struct NullAudioHome final : ::testing::Environment
    {
        void SetUp() override
        {
            home = brisel::orvolite::testing::makeUniqueTempFolder ("orvo-player-home");
            // The exclamation mark makes ALSA replace its own definition of the default output
            // instead of merging with it.
            home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override { home.deleteRecursively(); }

        juce::File home;
    };

    // Registered during static initialisation and owned by gtest, which runs SetUp before the
    // first fixture, and so the first Player, is built.
    [[maybe_unused]] auto* const audioHome = ::testing::AddGlobalTestEnvironment (new NullAudioHome);

    struct Changes final : Player::Listener
    {
        void playerChanged() override { ++count; }
        int count = 0;
    };

    struct PlayerFixture : ::testing::Test
    {
        void SetUp() override
        {
            // A fatal failure here makes gtest skip the test body, so no test runs without its
            // storage service.
            ASSERT_TRUE (storage.started);
            player.addListener (&changes);
        }

        // changes is declared after player and is destroyed before it, so it has to be
        // unregistered while both still exist.
        void TearDown() override { player.removeListener (&changes); }

        /** A row whose sound lies in its pack folder, so the fetcher answers at once. */
        Row soundInLibrary (const juce::String& name, double seconds)
        {
            const auto row = rowOf ("players", "Loops/" + name);
            const auto file = libraryFile (row.packId, row.file);
            file.getParentDirectory().createDirectory();
            const auto bytes = wavOf (seconds);
            file.replaceWithData (bytes.data(), bytes.size());
            return row;
        }

        /** A row whose ready-made preview answers after a delay. */
        Row slowPreview (const juce::String& name)
        {
            auto bytes = wavOf (0.5);
            // The bytes are captured by value because the service calls this handler long after
            // slowPreview has returned.
            storage.service.handle ("GET", "/render/" + name, [bytes] (const LoggedRequest&)
            {
                auto reply = Reply::text ({}, 200, "audio/wav");
                reply.body = bytes;
                // Long enough for a test to start another sound or close the player while this one
                // is still loading.
                reply.delayMs = 300;
                return reply;
            });
            // With an empty file path there is nothing to find in the library, so the sound has to
            // come from the preview address.
            return rowOf ("players", {}, storage.service.baseUrl() + "/render/" + name);
        }

        TemporaryFolders folders;
        LogCapture log;
        PackStorage storage;
        // player keeps using this fetcher, so it must be declared first and outlive it.
        SampleFetcher fetcher;
        Player player { fetcher };
        Changes changes;
    };
} // namespace

namespace
{
    /** Threads of this process whose name is the player's read-ahead thread's. */
    int readAheadThreads()
    {
        int count = 0;

        // Linux lists each thread of the process as a folder here, with its name in comm followed
        // by a newline, hence the trim. The kernel keeps 15 characters of a name; "Brisel preview"
        // has 14 and is matched whole. A longer name would be cut and never counted.
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            count += task.getChildFile ("comm").loadFileAsString().trim() == "Brisel preview" ? 1 : 0;

        return count;
    }
} // namespace

TEST_F (PlayerFixture, PlaysPausesResumesSeeksAndStopsOnTheNullDevice)
{
    // 20 s leaves plenty of room, so the sound cannot reach its end during the steps below.
    const auto row = soundInLibrary ("long.wav", 20.0);
    EXPECT_EQ (readAheadThreads(), 0) << "nothing to read ahead before the first sound";

    // Nothing loaded: seek is ignored without a notification.
    player.seek (0.5);
    EXPECT_EQ (changes.count, 0);
    EXPECT_EQ (player.getProgress(), 0.0);

    player.play (row, 0.0);
    EXPECT_TRUE (player.loading);   // opened off the message thread
    ASSERT_TRUE (pumpUntil ([&] { return ! player.loading; }));
    ASSERT_TRUE (player.playing) << player.errorText;
    EXPECT_TRUE (player.deviceOpen);
    EXPECT_NEAR (player.lengthSeconds, 20.0, 0.01);
    EXPECT_EQ (log.count ("[Player] ses cihazi acildi"), 1);
    EXPECT_EQ (player.current.id, row.id);
    EXPECT_EQ (readAheadThreads(), 1);

    // Real callbacks pull the sound through the transport.
    ASSERT_TRUE (pumpUntil ([&] { return player.getPositionSeconds() > 0.0; }));

    player.pause();
    EXPECT_FALSE (player.playing);
    // Once paused, the position has to stand still exactly, so the check after 100 ms allows no
    // tolerance.
    const auto paused = player.getPositionSeconds();
    pumpBriefly (100);
    EXPECT_EQ (player.getPositionSeconds(), paused);

    player.seek (0.5);
    EXPECT_DOUBLE_EQ (player.getProgress(), 0.5);
    // Fractions past the end are clamped, so 7.0 lands on 1.0. The next call goes back to the
    // middle, since resuming at the end would restart from zero.
    player.seek (7.0);
    EXPECT_DOUBLE_EQ (player.getProgress(), 1.0);
    player.seek (0.5);

    player.resume();
    EXPECT_TRUE (player.playing);
    // Directly after resume the position may not have moved yet, so equality is accepted here. The
    // pump that follows demands real progress.
    EXPECT_GE (player.getProgress(), 0.5);
    ASSERT_TRUE (pumpUntil ([&] { return player.getProgress() > 0.5; }));

    // toggle pauses the playing row, and starts it again from 0.
    player.toggle (row);
    EXPECT_FALSE (player.playing);
    EXPECT_GT (player.getProgress(), 0.5);
    player.toggle (row);
    EXPECT_TRUE (player.playing);
    EXPECT_LT (player.getProgress(), 0.5);

    // play of the loaded row at a fraction seeks there.
    player.pause();
    player.play (row, 0.75);
    EXPECT_TRUE (player.playing);
    EXPECT_GE (player.getProgress(), 0.75);

    // stop rewinds but keeps the sound loaded, so resume works without another play. close further
    // down drops the sound, the device and the read-ahead thread together.
    player.stop();
    EXPECT_FALSE (player.playing);
    EXPECT_EQ (player.getPositionSeconds(), 0.0);
    EXPECT_GT (player.lengthSeconds, 0.0);   // still loaded
    player.resume();
    EXPECT_TRUE (player.playing);

    player.close();
    EXPECT_FALSE (player.deviceOpen);
    EXPECT_FALSE (player.playing);
    EXPECT_EQ (player.current.id, "");
    EXPECT_EQ (player.lengthSeconds, 0.0);
    EXPECT_EQ (log.count ("[Player] ses cihazi kapatildi"), 1);
    EXPECT_EQ (readAheadThreads(), 0) << "a closed player keeps no thread waking";

    // The first sound after close opens the device again.
    player.play (row, 0.0);
    // True as soon as play returns: the device is opened within the call, and the wait below is
    // for the sound.
    EXPECT_TRUE (player.deviceOpen);
    EXPECT_EQ (log.count ("[Player] ses cihazi acildi"), 2);
    ASSERT_TRUE (pumpUntil ([&] { return player.playing; }));
}

TEST_F (PlayerFixture, AnEndedSoundRestartsFromZeroAndALoopNeverEnds)
{
    const auto shortRow = soundInLibrary ("short.wav", 0.2);
    player.play (shortRow, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return ! player.loading; }));
    ASSERT_TRUE (player.playing) << player.errorText;
    // Nothing stops the sound here; playing turns false by itself once the 0.2 s have run out.
    ASSERT_TRUE (pumpUntil ([&] { return ! player.playing; }));
    EXPECT_GE (player.getProgress(), 0.95);

    player.resume();
    EXPECT_TRUE (player.playing);
    // For a sound of 0.2 s this bound lies at 0.19 s, so being below it shows that resume went
    // back to the start.
    EXPECT_LT (player.getProgress(), 0.95);
    ASSERT_TRUE (pumpUntil ([&] { return ! player.playing; }));

    // Looping set before the sound is loaded applies to it.
    player.close();
    player.setLooping (true);
    const auto loopRow = soundInLibrary ("loop.wav", 0.2);
    player.play (loopRow, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return player.playing; }));
    // Stops the test here if nothing is loaded, as the next lines dereference the source.
    ASSERT_NE (player.readerSource, nullptr);
    EXPECT_TRUE (player.readerSource->isLooping());
    // Three times the length of the sound. Without looping it would have ended by now.
    pumpBriefly (600);
    EXPECT_TRUE (player.playing);
    player.setLooping (false);
    // The loaded sound follows the setting at once, without being played again.
    EXPECT_FALSE (player.readerSource->isLooping());
}

TEST_F (PlayerFixture, UnreadableFilesAndFailedPreviewsLeaveItIdleWithTheirText)
{
    const auto row = rowOf ("players", "Loops/notes.wav");
    libraryFile (row.packId, row.file).getParentDirectory().createDirectory();
    // The name ends in .wav but the content is plain text, so the refusal comes from what is in
    // the file.
    libraryFile (row.packId, row.file).replaceWithText ("these are not samples");

    player.play (row, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return ! player.loading; }));
    EXPECT_FALSE (player.playing);
    EXPECT_EQ (player.errorText, "This file's format is not supported.");
    EXPECT_EQ (log.count ("[Player] okunamayan bicim: notes.wav"), 1);
    player.resume();   // nothing loaded
    EXPECT_FALSE (player.playing);

    const auto unreachable = rowOf ("players", {}, brisel::orvolite::testing::refusedAddress() + "/x.wav");
    player.play (unreachable, 0.0);
    EXPECT_TRUE (player.loading);
    // A new play clears the text of the previous failure straight away, before its own result is
    // known.
    EXPECT_EQ (player.errorText, "");
    ASSERT_TRUE (pumpUntil ([&] { return ! player.loading; }));
    EXPECT_EQ (player.errorText, "This sample could not be played. Check your connection.");
    EXPECT_FALSE (player.playing);
}

TEST_F (PlayerFixture, RefusesASoundWhoseHeaderIsOutOfRangeWithoutOpeningIt)
{
    // These kept the framework's readers busy for minutes or for ever.
    for (const auto* name : { "aiff-huge-frames.aiff", "wav-smpl-chunk-open-hangs.wav" })
    {
        SCOPED_TRACE (name);
        const auto row = rowOf ("players", juce::String ("Loops/") + name);
        const auto file = libraryFile (row.packId, row.file);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (juce::File (ORVO_AUDIO_CORPUS).getChildFile (name).copyFileTo (file));

        player.play (row, 0.0);
        ASSERT_TRUE (pumpUntil ([&] { return ! player.loading; }));
        EXPECT_FALSE (player.playing);
        EXPECT_EQ (player.errorText, "This file's format is not supported.");
        EXPECT_EQ (log.count (juce::String ("[Player] okunamayan bicim: ") + name), 1);
    }

    // The same player must still work after both refusals, with its error text cleared.
    const auto good = soundInLibrary ("good.wav", 1.0);
    player.play (good, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return player.playing; }));
    EXPECT_EQ (player.errorText, "");
}

TEST_F (PlayerFixture, ASoundNotOpenedInTimeIsGivenUpAndTheNextOnePlays)
{
    const auto row = soundInLibrary ("late.wav", 5.0);
    player.openTimeLimitMs = -1.0;   // the deadline has passed before the first block is read
    player.play (row, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return ! player.loading; }));
    EXPECT_FALSE (player.playing);
    // Giving up leaves no half-opened source behind. The user sees the same text as for an
    // unreadable format.
    EXPECT_EQ (player.readerSource, nullptr);
    EXPECT_EQ (player.errorText, "This file's format is not supported.");

    player.openTimeLimitMs = 5000.0;
    player.play (soundInLibrary ("timely.wav", 1.0), 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return player.playing; }));
    EXPECT_EQ (player.errorText, "");
}

TEST_F (PlayerFixture, APlayerDestroyedWhileASoundOpensDropsIt)
{
    const auto row = soundInLibrary ("gone.wav", 5.0);
    {
        // Borrows the fixture's fetcher, which outlives it. Leaving this block destroys the player
        // while its sound is still being opened.
        Player other (fetcher);
        other.play (row, 0.0);
        EXPECT_TRUE (other.loading);
    }
    pumpBriefly (200);   // the opening thread's late answer must find nobody
}

TEST_F (PlayerFixture, OnlyTheLatestRequestPlaysAndCloseDropsTheLoadingOne)
{
    const auto slow = slowPreview ("slow.wav");
    const auto quick = soundInLibrary ("quick.wav", 20.0);

    player.play (slow, 0.0);
    EXPECT_TRUE (player.loading);
    player.play (quick, 0.0);
    ASSERT_TRUE (pumpUntil ([&] { return player.playing; }));

    // The cached file appears once the replaced download has finished. Waiting for it and then
    // pumping gives the late answer its chance to arrive, so the checks after it do not pass
    // merely for being early.
    const auto slowFile = SampleFetcher::previewFolder().getChildFile (renderCacheName (slow.packId, slow.previewURL));
    ASSERT_TRUE (pumpUntil ([&] { return slowFile.existsAsFile(); }));
    pumpBriefly (100);
    EXPECT_EQ (player.current.id, quick.id);
    EXPECT_TRUE (player.playing);

    const auto other = slowPreview ("other.wav");
    player.play (other, 0.0);
    // Closing drops the pending request as well as the loaded sound. The download still runs to
    // its end and fills the cache, but its answer must not reopen the device or set current.
    player.close();
    const auto otherFile = SampleFetcher::previewFolder().getChildFile (renderCacheName (other.packId, other.previewURL));
    ASSERT_TRUE (pumpUntil ([&] { return otherFile.existsAsFile(); }));
    pumpBriefly (100);
    EXPECT_FALSE (player.playing);
    EXPECT_FALSE (player.loading);
    EXPECT_FALSE (player.deviceOpen);
    EXPECT_EQ (player.current.id, "");
}
