// The real program against the stand-in as scripts/run starts it (its own demo data, the test CA as
// the trust bundle): a start tidies what killed writes left, the card takes typing without the intro,
// and signed in the whole chain runs: a demo plug-in downloads, passes its digest gate and is handed
// to the file manager; the update strip downloads the newer build, checks digest and signature and
// opens it the same way; the wrong-digest product is refused; the other signer's plug-in installs;
// Glima's sound banks land in their folder. The file manager is a recording stand-in on PATH.
// Screenshots go to /tmp/orvo-demo-chain/<test>/.
#include "tests/app/ProgramWindow.h"

#include <utime.h>

#ifndef ORVO_DEVSERVICE_PATH
 #error "ORVO_DEVSERVICE_PATH names the stand-in program"
#endif

#ifndef ORVO_TRUST_BUNDLE_PATH
 #error "ORVO_TRUST_BUNDLE_PATH names the test CA the demo installers are signed by"
#endif

using namespace brisel::orvolite;
using namespace brisel::orvolite::testsupport;

namespace
{
    static constexpr int contentWidth = 1200, contentHeight = 900;
    static constexpr int stripBand = 96;   // the update strip's band at the bottom of the window
    static constexpr int dockHeight = 84;

    const char* const settingNames[] = { "API_BASE_URL", "PRODUCTS_MANIFEST_URL", "GOOGLE_START_URL", "BLOG_FEED_URL",
                                         "DEREVERB_MODEL_HOST", "ORVO_TRUST_BUNDLE", "BROWSER", "XDG_DATA_HOME" };

    class DemoChain : public ProgramWindow
    {
    protected:
        void SetUp() override
        {
            ProgramWindow::SetUp();
            if (HasFatalFailure())
                return;

            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            shots = juce::File ("/tmp/orvo-demo-chain").getChildFile (info->name());
            shots.deleteRecursively();
            ASSERT_TRUE (shots.createDirectory());

            ::setenv ("XDG_DATA_HOME", root.getChildFile ("share").getFullPathName().toRawUTF8(), 1);

            // The desktop's file manager and opener: they record what they were asked and answer yes.
            const auto bin = root.getChildFile ("bin");
            ASSERT_TRUE (bin.createDirectory());
            for (auto* name : { "dbus-send", "xdg-open" })
            {
                const auto tool = bin.getChildFile (name);
                ASSERT_TRUE (tool.replaceWithText ("#!/bin/sh\necho \"" + juce::String (name) + " $*\" >> '"
                                                   + desktopLog().getFullPathName() + "'\nexit 0\n", false, false, "\n"));
                ASSERT_TRUE (tool.setExecutePermission (true));
            }
            previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
            ::setenv ("PATH", (bin.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);

            // As scripts/run starts the stand-in: its own demo data on a free port.
            const auto serviceOut = root.getChildFile ("service.out");
            service = std::make_unique<Child> (juce::StringArray { ORVO_DEVSERVICE_PATH, "--port", "0" }, serviceOut);
            ASSERT_TRUE (service->started());
            ASSERT_TRUE (waitUntil ([&] { return serviceOut.loadFileAsString().contains ("listening on http://127.0.0.1:"); }))
                << serviceOut.loadFileAsString();
            base = "http://127.0.0.1:" + serviceOut.loadFileAsString().fromFirstOccurrenceOf ("listening on http://127.0.0.1:", false, false)
                                              .initialSectionContainingOnly ("0123456789");

            ::setenv ("API_BASE_URL", base.toRawUTF8(), 1);
            ::setenv ("PRODUCTS_MANIFEST_URL", (base + "/api/productsManifest").toRawUTF8(), 1);
            ::setenv ("GOOGLE_START_URL", (base + "/api/googleStart").toRawUTF8(), 1);
            ::setenv ("BLOG_FEED_URL", (base + "/files/blog/orvo-feed.json").toRawUTF8(), 1);
            ::setenv ("DEREVERB_MODEL_HOST", base.toRawUTF8(), 1);
            ::setenv ("ORVO_TRUST_BUNDLE", ORVO_TRUST_BUNDLE_PATH, 1);
            ::setenv ("BROWSER", bin.getChildFile ("xdg-open").getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            ProgramWindow::TearDown();
            service.reset();

            for (auto* name : settingNames)
                ::unsetenv (name);

            ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        }

        juce::File home() const        { return root.getChildFile ("home"); }
        juce::File desktopLog() const  { return root.getChildFile ("desktop.log"); }
        juce::String serviceConsole() const { return root.getChildFile ("service.out").loadFileAsString(); }

        static bool runTool (const juce::StringArray& args, const juce::File& out)
        {
            Child tool (args, out);
            return tool.waitForExit() == std::optional<int> (0);
        }

        juce::Point<int> contentOrigin()
        {
            const auto out = root.getChildFile ("geometry.out");
            if (! runTool ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) mainWindow()) }, out))
                return {};

            juce::StringPairArray values;
            for (auto& l : juce::StringArray::fromLines (out.loadFileAsString()))
                values.set (l.upToFirstOccurrenceOf ("=", false, false), l.fromFirstOccurrenceOf ("=", false, false));

            return { values["X"].getIntValue(), values["Y"].getIntValue() };
        }

        void click (juce::Point<int> contentPoint)
        {
            const auto at = contentOrigin() + contentPoint;
            EXPECT_TRUE (runTool ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" }, root.getChildFile ("click.out")));
        }

        void type (const juce::String& text)
        {
            EXPECT_TRUE (runTool ({ "xdotool", "type", "--delay", "15", text }, root.getChildFile ("type.out")));
        }

        void key (const juce::String& name)
        {
            EXPECT_TRUE (runTool ({ "xdotool", "key", name }, root.getChildFile ("key.out")));
        }

        void shot (const juce::String& name)
        {
            const auto file = shots.getChildFile (juce::String (++shotCount).paddedLeft ('0', 2) + "-" + name + ".png");
            EXPECT_TRUE (runTool ({ "import", "-window", "root", file.getFullPathName() }, root.getChildFile ("import.out"))) << name;
        }

        juce::Image grab()
        {
            const auto file = root.getChildFile ("grab.png");
            if (! runTool ({ "import", "-window", "root", file.getFullPathName() }, root.getChildFile ("import.out")))
                return {};
            return juce::ImageFileFormat::loadFrom (file);
        }

        /** The middle of the first bar at least 60 px wide of a primary button (white, or cyan under
            the pointer) inside the content area, or (0, 0). */
        juce::Point<int> whiteButtonIn (juce::Rectangle<int> area)
        {
            const auto origin = contentOrigin();
            const auto image = grab();

            if (! image.isValid())
                return {};

            for (int y = area.getY(); y < area.getBottom(); y += 2)
            {
                int run = 0;

                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto pixel = image.getPixelAt (origin.x + x, origin.y + y);
                    run = (pixel == juce::Colours::white || pixel == juce::Colour (0xff81e3ff)) ? run + 1 : 0;

                    if (run >= 60)
                        return { x - run / 2, y + 6 };
                }
            }

            return {};
        }

        /** Waits for a white button in the area and clicks it. */
        bool clickWhiteButtonIn (juce::Rectangle<int> area)
        {
            juce::Point<int> at;

            if (! waitUntil ([&] { at = whiteButtonIn (area); return ! at.isOrigin(); }))
                return false;

            click (at);
            return true;
        }

        /** The program with --no-intro, its card up and the window on the screen. */
        void startWithoutTheIntro()
        {
            startTray();
            program = run ({ "--no-intro" });
            ASSERT_TRUE (program->started());
            ASSERT_TRUE (waitForLog ("[Intro] off: --no-intro")) << log();
            ASSERT_TRUE (waitForLog ("[Google] button: drawn")) << log();
            const auto window = mainWindow();
            ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));

            // A person types once the card is on the screen: wait for its painted ground.
            ASSERT_TRUE (waitUntil ([&]
            {
                const auto origin = contentOrigin();
                const auto image = grab();
                return image.isValid() && image.getPixelAt (origin.x + contentWidth / 2, origin.y + 120).getBrightness() > 0.02f;
            })) << "the card was never painted";

            // Under this bare X server the first key event makes the server hand the window its focus
            // again; the shell passes it back to the field at once, but that key is lost. A lone
            // modifier press types nothing and lets the focus settle before the address is typed.
            key ("shift");
            juce::Thread::sleep (300);
        }

        /** Signs in with the e-mail code, typing only: the field has the keys without a click. */
        void signInByTyping()
        {
            type ("ada@example.com");
            key ("Return");
            ASSERT_TRUE (waitUntil ([&] { return serviceConsole().contains ("login code for ada@example.com: "); }))
                << "the typed address never reached the stand-in\n" << log();
            const auto code = serviceConsole().fromLastOccurrenceOf ("login code for ada@example.com: ", false, false)
                                              .initialSectionContainingOnly ("0123456789");
            ASSERT_EQ (code.length(), 6);
            ASSERT_TRUE (waitForLog ("[Auth] /api/sendOrvoLoginCode -> 200")) << log();
            juce::Thread::sleep (300); // only so the picture shows the code step
            shot ("code-step");

            // The code step puts the keys in its own field.
            key ("shift");
            juce::Thread::sleep (300);
            type (code);
            key ("Return");
            ASSERT_TRUE (waitForLog ("[Session] token stored at ")) << log();
            ASSERT_TRUE (waitForLog ("[Loading] library ready after ")) << log();
        }

        juce::File shots;
        juce::String base, previousPath;
        std::unique_ptr<Child> service;
        int shotCount = 0;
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

    // The rows of the library's rail: BRAXO, GLIMA, BRIDGE, TOVEN FREE, 54 px apart from y 140.
    // The product with the wrong published digest (the fourth row of the library's rail): the
    // download is refused by its digest gate with the words the user reads, and nothing is opened.
    const auto before = log().length();
    click ({ 100, 301 });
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

    // The product signed by another company (the third row) installs all the same: a plug-in
    // installer passes the published digest only; the signature gate is the program's own update's.
    const auto beforeBridge = log().length();
    click ({ 100, 247 });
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
    EXPECT_FALSE (program->poll().has_value());
}
