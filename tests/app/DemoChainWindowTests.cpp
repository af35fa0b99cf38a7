// The real program against the stand-in as scripts/run starts it (its own demo data, the test CA as
// the trust bundle): a start tidies what killed writes left, the card takes typing without the intro,
// and signed in the whole chain runs: a demo plug-in downloads, passes its digest gate and is handed
// to the file manager; the update strip downloads the newer build, checks digest and signature and
// opens it the same way; the wrong-digest product is refused; the other signer's plug-in installs;
// Glima's sound banks and Ostrel's de-reverb model land in their folders. The file manager is a recording stand-in on PATH.
// Screenshots go to /tmp/orvo-demo-chain/<test>/.
#include "tests/app/ServedProgram.h"

#include <utime.h>

#ifndef ORVO_TRUST_BUNDLE_PATH
 #error "ORVO_TRUST_BUNDLE_PATH names the test CA the demo installers are signed by"
#endif

using namespace brisel::orvolite;
using namespace brisel::orvolite::testsupport;

namespace
{
    static constexpr int stripBand = 96;   // the update strip's band at the bottom of the window
    static constexpr int dockHeight = 84;

    class DemoChain : public ServedProgram
    {
    protected:
        void SetUp() override
        {
            prepare ("/tmp/orvo-demo-chain");
            if (HasFatalFailure())
                return;

            setSetting ("XDG_DATA_HOME", root.getChildFile ("share").getFullPathName());

            // The desktop's file manager and opener: they record what they were asked and answer yes.
            const auto bin = root.getChildFile ("bin");
            ASSERT_TRUE (bin.createDirectory());
            for (auto* name : { "dbus-send", "xdg-open" })
                ASSERT_TRUE (recorder (bin.getChildFile (name), desktopLog(), juce::String (name) + " "));
            putOnPath (bin);

            // As scripts/run starts the stand-in: its own demo data on a free port.
            startService();
            if (HasFatalFailure())
                return;

            setSetting ("DEREVERB_MODEL_HOST", base);
            setSetting ("ORVO_TRUST_BUNDLE", ORVO_TRUST_BUNDLE_PATH);
            setSetting ("BROWSER", bin.getChildFile ("xdg-open").getFullPathName());
        }

        juce::File desktopLog() const  { return root.getChildFile ("desktop.log"); }
    };

    /** Makes a file with the given text and sets its times the given age in the past. */
    void makeAged (const juce::File& file, const juce::String& text, int ageSeconds)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
        const auto when = (time_t) (juce::Time::currentTimeMillis() / 1000 - ageSeconds);
        utimbuf times { when, when };
        ASSERT_EQ (::utime (file.getFullPathName().toRawUTF8(), &times), 0);
    }
} // namespace

TEST_F (DemoChain, AStartRemovesTheTemporariesOfKilledWritesAndKeepsFreshOnes)
{
    const auto keys = root.getChildFile ("share/Brisel/keys");
    const auto oldPrefs = dataFolder.getChildFile (".orvo-prefs.json.Ab12Cd");
    const auto freshPrefs = dataFolder.getChildFile (".orvo-prefs.json.Xy34Ef");
    const auto oldKey = keys.getChildFile (".session.key.Qw56Rt");
    const auto oldPart = dataFolder.getChildFile (".0f8fad5b-d9cb-469f-a165-70867728950e.part");
    const auto notOurs = dataFolder.getChildFile (".orvo-prefs.json.toolong7");

    makeAged (oldPrefs, "{", 120);
    makeAged (freshPrefs, "{", 5);
    makeAged (oldKey, "half a key", 3600);
    makeAged (oldPart, "partial", 120);
    makeAged (notOurs, "{", 120);

    startTray();
    startProgram();

    EXPECT_FALSE (oldPrefs.exists());
    EXPECT_FALSE (oldKey.exists());
    EXPECT_FALSE (oldPart.exists());
    EXPECT_TRUE (freshPrefs.existsAsFile()) << "a write of a minute ago may still be running";
    EXPECT_TRUE (notOurs.existsAsFile()) << "only the writers' own pattern goes";
    EXPECT_TRUE (log().contains ("[Boot] removed 3 temporary file(s) left by an interrupted write")) << log();
}

TEST_F (DemoChain, WithoutTheIntroTheCardTakesTypingAtOnce)
{
    startWithoutTheIntro();
    ASSERT_FALSE (HasFatalFailure());
    shot ("card");
    signInByTyping();
    ASSERT_FALSE (HasFatalFailure());
    shot ("library");
}

TEST_F (DemoChain, APluginAndTheProgramsOwnUpdateDownloadPassTheirGatesAndAreHandedToTheFileManager)
{
    startWithoutTheIntro();
    ASSERT_FALSE (HasFatalFailure());

    // The strip offers the stand-in's newer build at the bottom right, over the card too.
    ASSERT_TRUE (waitForLog ("[Update] verdict=update-available")) << log();
    ASSERT_TRUE (waitForLog ("[Update] overlay retired (strip only), would have been SHOWN bar=SHOWN")) << log();
    juce::Thread::sleep (300); // only so the picture shows the painted strip
    shot ("card-with-update-strip");

    signInByTyping();
    ASSERT_FALSE (HasFatalFailure());
    juce::Thread::sleep (500);
    shot ("library");

    // A demo plug-in from the library's stage: download, digest gate, then the file manager.
    const juce::Rectangle<int> stage { 560, 480, 600, contentHeight - stripBand - dockHeight - 480 };
    ASSERT_TRUE (clickWhiteButtonIn (stage)) << "no primary button on the stage";
    ASSERT_TRUE (waitUntil ([&] { return log().contains ("[DownloadBar] phase=ready bar=shown") || log().contains ("phase=failed"); }, 60000)) << log();
    EXPECT_FALSE (log().contains ("phase=failed")) << log();
    EXPECT_TRUE (home().getChildFile ("Downloads/braxo-setup.exe").existsAsFile());
    juce::Thread::sleep (300);
    shot ("plugin-downloaded");

    const juce::Rectangle<int> dock { 0, contentHeight - stripBand - dockHeight, contentWidth, dockHeight };
    ASSERT_TRUE (clickWhiteButtonIn (dock)) << "no OPEN INSTALLER in the dock";
    ASSERT_TRUE (waitForLog ("[Install] Windows program handed to the file manager, not run: braxo-setup.exe")) << log();
    EXPECT_TRUE (log().contains ("[Install] braxo: open -> started " + home().getChildFile ("Downloads/braxo-setup.exe").getFullPathName())) << log();
    EXPECT_TRUE (waitUntil ([&] { return desktopLog().loadFileAsString().contains ("org.freedesktop.FileManager1.ShowItems array:string:file://"
                                                                                   + home().getChildFile ("Downloads/braxo-setup.exe").getFullPathName()); }))
        << desktopLog().loadFileAsString();
    juce::Thread::sleep (300);
    shot ("plugin-installer-handed-over");

    // The program's own update: DOWNLOAD, then OPEN INSTALLER, both gates, then the file manager.
    const juce::Rectangle<int> strip { 400, contentHeight - stripBand, contentWidth - 400, stripBand };
    ASSERT_TRUE (clickWhiteButtonIn (strip)) << "no DOWNLOAD on the update strip";
    ASSERT_TRUE (waitForLog ("[Update] installer downloaded -> ")) << log();
    juce::Thread::sleep (300);
    shot ("update-downloaded");

    ASSERT_TRUE (clickWhiteButtonIn (strip)) << "no OPEN INSTALLER on the update strip";
    ASSERT_TRUE (waitForLog ("[Update] user opened the installer: ")) << log();
    EXPECT_TRUE (log().contains ("[Update] gate=digest PASS")) << log();
    EXPECT_TRUE (log().contains ("[Update] gate=signature PASS")) << log();
    const auto installer = log().fromLastOccurrenceOf ("[Update] user opened the installer: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_TRUE (juce::File (installer).existsAsFile()) << installer;
    EXPECT_TRUE (waitForLog ("[Install] Windows program handed to the file manager, not run: " + juce::File (installer).getFileName())) << log();
    juce::Thread::sleep (300);
    shot ("update-installer-opened");

    // The rows of the library's rail: BRAXO, GLIMA, OSTREL, BRIDGE, TOVEN FREE, 54 px apart from y 140.
    // The product with the wrong published digest (the fifth row of the library's rail): the
    // download is refused by its digest gate with the words the user reads, and nothing is opened.
    const auto before = log().length();
    click ({ 100, 355 });
    juce::Thread::sleep (500); // only so the stage has cross-faded to the product
    shot ("wrong-digest-product");
    ASSERT_TRUE (clickWhiteButtonIn (stage)) << "no primary button for the wrong-digest product";
    ASSERT_TRUE (waitUntil ([&] { const auto l = log().substring (before);
                                  return l.contains ("[DownloadBar] phase=ready") || l.contains ("phase=failed"); }, 60000)) << log();
    const auto tail = log().substring (before);
    EXPECT_TRUE (tail.contains ("[Download] toven-free -> ")) << tail;
    EXPECT_TRUE (tail.contains ("[PluginDigest] product=toven-free stage=download gate=digest REFUSED (mismatch)")) << tail;
    EXPECT_TRUE (tail.contains ("[DownloadBar] phase=failed")) << tail;
    EXPECT_FALSE (tail.contains ("handed to the file manager, not run: toven-free")) << tail;
    EXPECT_FALSE (home().getChildFile ("Downloads/toven-free-setup.exe").exists()) << "a refused download never becomes the installer";
    juce::Thread::sleep (300); // only so the picture shows the refusal
    shot ("wrong-digest-refused");

    // The product signed by another company (the fourth row) installs all the same: a plug-in
    // installer passes the published digest only; the signature gate is the program's own update's.
    const auto beforeBridge = log().length();
    click ({ 100, 301 });
    juce::Thread::sleep (500); // only so the stage has cross-faded to the product
    ASSERT_TRUE (clickWhiteButtonIn (stage)) << "no primary button for the other signer's product";
    ASSERT_TRUE (waitUntil ([&] { const auto l = log().substring (beforeBridge);
                                  return l.contains ("[DownloadBar] phase=ready") || l.contains ("phase=failed"); }, 60000)) << log();
    ASSERT_FALSE (log().substring (beforeBridge).contains ("phase=failed")) << log().substring (beforeBridge);
    ASSERT_TRUE (clickWhiteButtonIn (dock)) << "no OPEN INSTALLER in the dock";
    ASSERT_TRUE (waitForLog ("[Install] Windows program handed to the file manager, not run: bridge-setup.exe")) << log().substring (beforeBridge);
    EXPECT_TRUE (waitUntil ([&] { return desktopLog().loadFileAsString().contains (home().getChildFile ("Downloads/bridge-setup.exe").getFullPathName()); }))
        << desktopLog().loadFileAsString();
    juce::Thread::sleep (300);
    shot ("other-signer-handed-over");

    // MANAGE opens DOWNLOADS with the products' content rows.
    click ({ 734, 25 });
    ASSERT_TRUE (waitForLog ("[Shell] page -> DOWNLOADS")) << log();
    juce::Thread::sleep (500);
    shot ("downloads-page");

    // The content rows lie below the plug-ins and packs.
    {
        const auto at = contentOrigin() + juce::Point<int> (contentWidth / 2, 500);
        runTool ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y) }, root.getChildFile ("move.out"));
        for (int i = 0; i < 15; ++i)
            runTool ({ "xdotool", "click", "5" }, root.getChildFile ("wheel.out"));
    }
    juce::Thread::sleep (500);
    shot ("downloads-content-rows");

    // Glima's sound banks: DOWNLOAD on its content row fetches every bank into the GLIMA folder.
    ASSERT_TRUE (clickWhiteButtonIn ({ 900, 600, 300, 160 })) << "no DOWNLOAD on the content row";
    ASSERT_TRUE (waitForLog ("[Content] glima: starting ")) << log();
    const auto banks = dataFolder.getChildFile ("GLIMA");
    const auto bankCount = log().fromLastOccurrenceOf ("[Content] glima: starting ", false, false).getIntValue();
    ASSERT_TRUE (waitUntil ([&] { const auto l = log().fromLastOccurrenceOf ("[Content] glima: starting ", false, false);
                                  return countOf (l, "[Content] glima/") >= bankCount; }, 60000))
        << log().substring (before);
    EXPECT_GT (bankCount, 0);
    EXPECT_EQ (banks.getNumberOfChildFiles (juce::File::findFiles), bankCount) << banks.getFullPathName();
    for (const auto& bank : banks.findChildFiles (juce::File::findFiles, false))
    {
        EXPECT_GT (bank.getSize(), 0) << bank.getFileName();
        EXPECT_TRUE (log().contains ("[Content] " + bank.getFileNameWithoutExtension())) << bank.getFileName();
    }
    juce::Thread::sleep (500); // only so the picture shows the finished row
    shot ("sound-banks-downloaded");

    // Ostrel's de-reverb model: the next row's DOWNLOAD puts the one model file, checked against its
    // digest, into OSTREL/models.
    scrollDown ({ contentWidth / 2, 500 }, 15);
    juce::Thread::sleep (500); // only so the picture shows the scrolled page
    shot ("downloads-model-row");
    ASSERT_TRUE (clickWhiteButtonIn ({ 900, 640, 300, 80 })) << "no DOWNLOAD on the de-reverb model's row";
    ASSERT_TRUE (waitForLog ("[Content] ostrel: starting 1 download(s), ")) << log();
    const auto model = dataFolder.getChildFile ("OSTREL/models/deecho_dereverb.onnx");
    ASSERT_TRUE (waitForLog ("[Content] ostrel/deecho_dereverb ready"))
        << log().fromLastOccurrenceOf ("[Content] ostrel: starting", true, false);
    EXPECT_EQ (model.getSize(), (juce::int64) 106 * 1048576);
    juce::Thread::sleep (500); // only so the picture shows the finished row
    shot ("dereverb-model-downloaded");
    EXPECT_FALSE (program->poll().has_value());
}
