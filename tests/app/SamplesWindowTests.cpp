// The sample browser in the real program against the stand-in with its demo data, on the ALSA null
// device (an ~/.asoundrc in the test's HOME): SAMPLES shows the three demo packs, the free pack opens
// with its sounds, a click plays one (the dock's waveform follows the player's position, which only
// the device's callbacks move), downloads write the archive entries' exact bytes into the pack folder,
// and a favourite is there again after a restart. Screenshots go to /tmp/orvo-samples-window/<test>/.
#include "tests/app/ServedProgram.h"

using namespace brisel::orvolite;
using namespace brisel::orvolite::testsupport;

namespace
{
    class SamplesWindow : public ServedProgram
    {
    protected:
        void SetUp() override
        {
            prepare ("/tmp/orvo-samples-window");
            if (HasFatalFailure())
                return;

            // A real output device with real callbacks, on a machine without a sound card.
            ASSERT_TRUE (home().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
            startService();
        }

        /** Pixels of the content area within a few steps of the colour, on the screen now. */
        int pixelsNear (juce::Colour colour, juce::Rectangle<int> area)
        {
            const auto origin = contentOrigin();
            const auto image = grab();
            int count = 0;

            if (! image.isValid())
                return 0;

            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto p = image.getPixelAt (origin.x + x, origin.y + y);
                    const bool near = std::abs (p.getRed() - colour.getRed()) <= nearSteps
                                   && std::abs (p.getGreen() - colour.getGreen()) <= nearSteps
                                   && std::abs (p.getBlue() - colour.getBlue()) <= nearSteps;
                    count += near ? 1 : 0;
                }
            }

            return count;
        }

        /** The entry's bytes as python3's zipfile reads them out of the archive the stand-in serves. */
        juce::MemoryBlock entryOfTheServedArchive (const juce::String& entry)
        {
            const auto archive = juce::File (ORVO_DEVSERVICE_PATH).getSiblingFile ("demo-packs").getChildFile ("pack-starter-free.zip");
            EXPECT_TRUE (archive.existsAsFile()) << archive.getFullPathName();
            const auto out = root.getChildFile ("entry.bin");
            EXPECT_TRUE (runTool ({ "python3", "-c", "import sys, zipfile; sys.stdout.buffer.write (zipfile.ZipFile (sys.argv[1]).read (sys.argv[2]))",
                                    archive.getFullPathName(), entry }, out))
                << out.loadFileAsString();
            juce::MemoryBlock bytes;
            out.loadFileAsData (bytes);
            return bytes;
        }

        juce::File packFolder() const { return home().getChildFile ("Music/Brisel/Sample Packs/pack-starter-free"); }

        static constexpr int nearSteps = 12;
    };

    // Places in the 1200 x 900 content, read off this test's screenshots.
    const juce::Point<int> freePackCard { 1036, 792 };     // the top of the third card under ALL PACKS
    const juce::Point<int> laterOnTheStrip { 1151, 853 };  // the update strip's LATER
    const juce::Point<int> searchField { 530, 405 }, clearSearch { 718, 405 };
    const juce::Point<int> favouritesInTheRail { 53, 380 };
    static constexpr int firstRowY = 493, rowStep = 46;    // a pack open
    static constexpr int favouriteRowY = 413;              // the FAVORITES tab
    static constexpr int glyphX = 340, downloadX = 1081, heartX = 1117;
    const juce::Rectangle<int> dockWave { 400, 845, 530, 35 };
    const juce::Colour accent { 0xff81e3ff }, green { 0xff3ddc84 };

    juce::Rectangle<int> slotAround (int x, int y) { return { x - 10, y - 9, 20, 18 }; }
} // namespace

TEST_F (SamplesWindow, PacksSoundsPlayDownloadsAndAFavouriteThatOutlivesARestart)
{
    startWithoutTheIntro();
    ASSERT_FALSE (HasFatalFailure());
    signInByTyping();
    ASSERT_FALSE (HasFatalFailure());

    // SAMPLES: the stand-in's three demo packs.
    ASSERT_TRUE (showsPage (wordAt (face::Nav::samples), "SAMPLES")) << log();
    ASSERT_TRUE (waitForLog ("[PackDirectory] 3 pack: pack-lofi-keys, pack-drum-breaks, pack-starter-free")) << log();
    ASSERT_TRUE (waitForLog ("[PackSamples] pack-starter-free: 20 satir (packSamples)")) << log();
    juce::Thread::sleep (800); // only so the picture shows the cards' pictures
    shot ("samples-browse");

    // The free pack opens with its sounds: a download arrow on each row in view.
    click (laterOnTheStrip);
    click (freePackCard);
    EXPECT_TRUE (waitUntil ([&]
    {
        for (int row = 0; row < 5; ++row)
            if (pixelsNear (accent, slotAround (downloadX, firstRowY + row * rowStep)) < 6)
                return false;

        return true;
    })) << "the free pack's rows are not listed";
    shot ("free-pack-open");

    // A two-second loop, found by typing, plays.
    click (searchField);
    type ("starter keys");
    juce::Thread::sleep (600); // only so the picture shows the one row left
    shot ("searched");
    EXPECT_EQ (pixelsNear (accent, dockWave), 0) << "nothing has played yet";
    click ({ glyphX, firstRowY });
    ASSERT_TRUE (waitForLog ("[Listen] pack-starter-free / Starter Keys 100 Cm.wav: door=")) << log();
    ASSERT_TRUE (waitForLog ("[Player] ses cihazi acildi")) << log();
    EXPECT_FALSE (log().contains ("[Player] ses cihazi acilamadi")) << log();
    EXPECT_FALSE (log().contains ("[Player] okunamayan bicim")) << log();
    EXPECT_TRUE (waitUntil ([&] { return pixelsNear (accent, dockWave) > 40; })) << "the dock shows no position";
    shot ("played");

    // Two downloads, one from the heard copy and one out of the remote archive: each file in the pack
    // folder holds exactly the bytes of its archive entry.
    struct Download
    {
        const char* entry;
        const char* door;
    };

    for (const auto& d : { Download { "Loops/100/Starter Keys 100 Cm.wav", "heard-cache" },
                           Download { "Drums/Kicks/Kick Starter 01.wav", "archive-wire" } })
    {
        if (juce::String (d.door) == "archive-wire")
        {
            click (clearSearch);
            juce::Thread::sleep (600); // only so the click lands on the whole list
        }

        click ({ downloadX, firstRowY });
        const auto line = "[Get] pack-starter-free/" + juce::String (d.entry) + ": satir IN LIBRARY (DRAG), tikdan sonra ";
        ASSERT_TRUE (waitForLog (line)) << log();
        EXPECT_TRUE (log().fromFirstOccurrenceOf (line, false, false).upToFirstOccurrenceOf ("\n", false, false).trim()
                         .endsWith ("door=" + juce::String (d.door)))
            << log();

        const auto file = packFolder().getChildFile (d.entry);
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written)) << file.getFullPathName();
        const auto served = entryOfTheServedArchive (d.entry);
        EXPECT_GT (served.getSize(), 44u) << d.entry;
        EXPECT_TRUE (written == served) << d.entry << ": " << written.getSize() << " bytes written, " << served.getSize() << " in the archive";
        EXPECT_TRUE (waitUntil ([&] { return pixelsNear (green, slotAround (downloadX, firstRowY)) > 4; })) << "no check mark on " << d.entry;
    }

    shot ("downloaded");

    // A favourite, then a restart with the same HOME: the FAVORITES tab lists it with its heart.
    click (searchField);
    type ("starter keys");
    juce::Thread::sleep (600); // only so the click lands on the one row left
    click ({ heartX, firstRowY });
    ASSERT_TRUE (waitForLog ("[Favourites] eklendi: pack-starter-free / pack-starter-free-018 (toplam 1)")) << log();
    shot ("favourite");

    program->terminate();
    const auto logBefore = log();
    program = run ({}, "program-2.out");
    ASSERT_TRUE (program->started());
    ASSERT_TRUE (waitForLog ("[Loading] library ready after ", countOf (logBefore, "[Loading] library ready after ") + 1)) << log();
    EXPECT_TRUE (overlayGone());
    EXPECT_FALSE (log().substring (logBefore.length()).contains ("[Favourites] liste okunamadi")) << log();
    ASSERT_TRUE (showsPage (wordAt (face::Nav::samples), "SAMPLES")) << log();
    ASSERT_TRUE (waitForLog ("[PackSamples] pack-starter-free: 20 satir (packSamples)",
                             countOf (logBefore, "[PackSamples] pack-starter-free: 20 satir (packSamples)") + 1))
        << log();
    click (favouritesInTheRail);
    EXPECT_TRUE (waitUntil ([&] { return pixelsNear (accent, slotAround (heartX, favouriteRowY)) > 10; })) << "no favourite after the restart";
    EXPECT_GT (pixelsNear (green, slotAround (downloadX, favouriteRowY)), 4);   // and it is on this PC
    shot ("favourites-after-restart");
    EXPECT_TRUE (dataFolder.getChildFile ("favourites.json").loadFileAsString().contains ("pack-starter-free-018"));
    EXPECT_FALSE (program->poll().has_value());
}
