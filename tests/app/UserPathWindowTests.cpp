// A new user's path through the real program against the spawned stand-in: the card, the e-mail code,
// the library with the loading overlay, every navigation word, a second start with the stored session,
// and the Google sign-in through the browser page and the briselorvo link. Screenshots of each step go
// to /tmp/orvo-user-path/<test>/.
#include "tests/app/ServedProgram.h"

using namespace brisel::orvolite;
using namespace brisel::orvolite::testsupport;

namespace
{
    /** The band the update strip takes at the bottom (the stand-in offers a newer build): the card
        lies above it. */
    static constexpr int updateBand = 96;

    /** The installer the stand-in serves: big enough that the dock shows its progress for a moment. */
    static constexpr size_t installerBytes = 128 * 1024 * 1024;

    class UserPath : public ServedProgram
    {
    protected:
        void SetUp() override
        {
            prepare ("/tmp/orvo-user-path");
            if (HasFatalFailure())
                return;

            // The demo data with an installer file to download (the demo names it but has none).
            const auto demo = root.getChildFile ("demo");
            ASSERT_TRUE (juce::File (ORVO_SOURCE_DIR "/devservice/demo").copyDirectoryTo (demo));
            {
                juce::FileOutputStream out (demo.getChildFile ("files/braxo-setup.exe"));
                juce::MemoryBlock chunk (1024 * 1024);
                for (size_t i = 0; i < chunk.getSize(); ++i)
                    chunk[i] = (char) (i * 7 + i / 4096);
                for (size_t written = 0; written < installerBytes; written += chunk.getSize())
                    ASSERT_TRUE (out.write (chunk.getData(), chunk.getSize()));
            }

            // As scripts/run points the program at the stand-in.
            startService ({ "--data", demo.getFullPathName() });
            if (HasFatalFailure())
                return;

            // The "browser": records the address it was asked to open.
            const auto browser = root.getChildFile ("browser");
            ASSERT_TRUE (recorder (browser, browserLog()));
            setSetting ("BROWSER", browser.getFullPathName());
        }

        juce::File browserLog() const  { return root.getChildFile ("browser.log"); }

        /** Quits through the tray menu's last entry, as a user does. */
        void quitFromTray()
        {
            const auto iconLine = log().fromLastOccurrenceOf ("[Tray] icon added hwnd=0x", false, false)
                                       .upToFirstOccurrenceOf (" ", false, false);
            const auto iconWindow = (unsigned long) iconLine.getHexValue64();
            ASSERT_NE (iconWindow, 0u);
            ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (iconWindow); }));

            const auto out = root.getChildFile ("icon.out");
            ASSERT_TRUE (runTool ({ "xdotool", "getwindowgeometry", "--shell", juce::String ((juce::int64) iconWindow) }, out));
            juce::StringPairArray values;
            for (auto& l : juce::StringArray::fromLines (out.loadFileAsString()))
                values.set (l.upToFirstOccurrenceOf ("=", false, false), l.fromFirstOccurrenceOf ("=", false, false));

            const auto windowsBefore = x11desk::viewableTopLevelCount();
            bool popupShown = false;

            for (int attempt = 0; attempt < 5 && ! popupShown; ++attempt)
            {
                runTool ({ "xdotool", "mousemove", juce::String (values["X"].getIntValue() + 5), juce::String (values["Y"].getIntValue() + 5),
                           "click", "3" }, root.getChildFile ("click.out"));
                popupShown = waitUntil ([&] { return x11desk::viewableTopLevelCount() > windowsBefore; }, 2000);
            }

            ASSERT_TRUE (popupShown);
            key ("Up");
            key ("Return");
            ASSERT_TRUE (waitForLog ("[Tray] QUIT -> real exit")) << log();
            EXPECT_EQ (program->waitForExit(), 0);
        }

        /** Starts the program and waits until the intro has landed on the card (the card then has the
            keyboard focus in its e-mail field). */
        void startAndWaitForTheCard (bool skipTheIntroWithAKey = false)
        {
            startTray();
            startProgram();
            ASSERT_TRUE (waitForLog ("[Intro] begin lands=1")) << log();

            if (skipTheIntroWithAKey)
            {
                // Keys count after 0.2 s; the overlay has the keyboard focus once the window shows.
                ASSERT_TRUE (x11desk::isViewable (mainWindow()));
                juce::Thread::sleep (600); // the intro's own input delay, not a wait for a result
                key ("space");
                ASSERT_TRUE (waitForLog ("[Intro] skipped by input: key")) << log();
            }

            ASSERT_TRUE (waitForLog ("[Intro] frames=")) << log();
            ASSERT_TRUE (waitForLog ("[Google] button: drawn")) << log();
            const auto window = mainWindow();
            ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (window); }));
        }

        /** Until the dock's 84-pixel strip along the bottom shows something bright (its words). */
        bool dockOnScreen()
        {
            return waitUntil ([&]
            {
                const auto origin = contentOrigin();
                const auto image = grab();

                for (int y = contentHeight - 80; image.isValid() && y < contentHeight - 4; y += 2)
                    for (int x = 8; x < contentWidth - 8; x += 2)
                        if (image.getPixelAt (origin.x + x, origin.y + y).getBrightness() > 0.6f)
                            return true;

                return false;
            });
        }

        /** The library after a sign-in: the overlay was shown and has faded. */
        void expectTheLibrary (const juce::String& shotName)
        {
            ASSERT_TRUE (waitForLog ("[Loading] shown")) << log();

            // The overlay's ground in the middle of the window while the catalogue comes (it may
            // already be fading when the first picture is taken).
            if (waitUntil ([&] { const auto o = contentOrigin(); const auto i = grab();
                                 return i.isValid() && i.getPixelAt (o.x + contentWidth / 2, o.y + contentHeight / 2 + 150) == juce::Colour (0xff0e0f11); }, 3000))
                shot (shotName + "-loading");

            ASSERT_TRUE (waitForLog ("[Loading] library ready after ")) << log();
            ASSERT_TRUE (overlayGone()) << "the loading overlay never faded";
            shot (shotName);
        }

    };
} // namespace

TEST_F (UserPath, EmailCodeSignInLibraryEveryPageAndASecondStartWithTheStoredSession)
{
    const auto codeField = cardControl ("codeEditor", 1, contentHeight - updateBand);
    ASSERT_FALSE (codeField.isEmpty());

    startAndWaitForTheCard();
    shot ("card");

    // The intro's end put the keyboard focus in the e-mail field.
    type ("ada@example.com");
    key ("Return");
    ASSERT_TRUE (waitUntil ([&] { return serviceConsole().contains ("login code for ada@example.com: "); })) << log();
    const auto code = serviceConsole().fromLastOccurrenceOf ("login code for ada@example.com: ", false, false)
                                      .initialSectionContainingOnly ("0123456789");
    ASSERT_EQ (code.length(), 6);
    ASSERT_TRUE (waitForLog ("[Auth] send login code requested for a***@example.com")) << log();
    ASSERT_TRUE (waitForLog ("[Auth] /api/sendOrvoLoginCode -> 200")) << log();
    juce::Thread::sleep (300); // only so the picture shows the code step
    shot ("code-step");

    click (codeField.getCentre());
    type (code);
    key ("Return");
    ASSERT_TRUE (waitForLog ("[Session] token stored at ")) << log();
    expectTheLibrary ("library");

    const std::vector<std::pair<face::Nav, const char*>> words {
        { face::Nav::store, "ALL PRODUCTS" }, { face::Nav::samples, "SAMPLES" }, { face::Nav::talmo, "TALMO" },
        { face::Nav::manage, "DOWNLOADS" }, { face::Nav::system, "SETTINGS" }, { face::Nav::library, "MY PRODUCTS" } };

    for (const auto& [nav, title] : words)
    {
        const auto before = countOf (log(), juce::String ("[Shell] page -> ") + title);
        const auto switched = [&] { return countOf (log(), juce::String ("[Shell] page -> ") + title) > before; };

        // On a loaded machine a click can land while the loading overlay still takes the clicks:
        // it is given again, never more than three times.
        for (int attempt = 0; attempt < 3 && ! switched(); ++attempt)
        {
            click (wordAt (nav));
            waitUntil (switched, 4000);
        }

        ASSERT_TRUE (switched()) << title << "\n" << log();
        juce::Thread::sleep (300); // only so the picture shows the painted page
        shot (juce::String ("page-") + juce::String (title).toLowerCase().replaceCharacter (' ', '-'));
        EXPECT_FALSE (program->poll().has_value()) << title;
    }

    // The product on the library's stage: its primary (white) button.
    juce::Point<int> primary;
    ASSERT_TRUE (waitUntil ([&] { primary = whiteButtonIn ({ 560, 560, 600, 260 }); return ! primary.isOrigin(); }))
        << "no primary button on the stage";
    shot ("product-on-stage");
    click (primary);
    ASSERT_TRUE (waitUntil ([&] { return log().contains ("[DownloadBar] phase=downloading bar=shown product=BRISEL BRAXO"); })) << log();
    EXPECT_TRUE (dockOnScreen());
    shot ("dock");
    ASSERT_TRUE (waitUntil ([&] { return log().contains ("[DownloadBar] phase=ready bar=shown") || log().contains ("phase=failed"); }, 60000)) << log();
    EXPECT_FALSE (log().contains ("phase=failed")) << log();
    EXPECT_EQ (home().getChildFile ("Downloads/braxo-setup.exe").getSize(), (juce::int64) installerBytes);
    shot ("dock-ready");
    EXPECT_FALSE (program->poll().has_value());

    quitFromTray();
    ASSERT_TRUE (dataFolder.getChildFile ("orvo-session.dat").existsAsFile());

    // A second start with the stored session goes straight to the library: no card, no intro landing.
    const auto logBefore = log();
    program = run();
    ASSERT_TRUE (program->started());
    ASSERT_TRUE (waitForLog ("[Loading] shown", countOf (logBefore, "[Loading] shown") + 1)) << log();
    ASSERT_TRUE (waitForLog ("[Loading] library ready after ", countOf (logBefore, "[Loading] library ready after ") + 1)) << log();
    const auto secondRun = log().substring (logBefore.length());
    EXPECT_TRUE (secondRun.contains ("[Intro] begin lands=0")) << secondRun;
    EXPECT_FALSE (secondRun.contains ("[Auth] send login code")) << secondRun;
    EXPECT_TRUE (overlayGone());
    ASSERT_TRUE (waitForLog ("[Intro] frames=", 2)) << log();
    shot ("second-start-library");

    // The service forgets its sessions (a new run signs with a new secret): the next start's round is
    // refused, the shell signs out and the card says why.
    quitFromTray();
    const auto port = base.fromLastOccurrenceOf (":", false, false);
    service.reset();
    const auto serviceOut = root.getChildFile ("service-2.out");
    service = std::make_unique<Child> (juce::StringArray { ORVO_DEVSERVICE_PATH, "--port", port, "--data", root.getChildFile ("demo").getFullPathName() },
                                       serviceOut);
    ASSERT_TRUE (waitUntil ([&] { return serviceOut.loadFileAsString().contains ("listening on " + base); })) << serviceOut.loadFileAsString();

    program = run();
    ASSERT_TRUE (program->started());
    ASSERT_TRUE (waitForLog ("[Session] server refused the stored session (401) - signing out")) << log();
    ASSERT_TRUE (waitForLog ("[Session] token store cleared")) << log();
    EXPECT_FALSE (dataFolder.getChildFile ("orvo-session.dat").exists());
    ASSERT_TRUE (waitForLog ("[Intro] frames=", 3)) << log();
    juce::Thread::sleep (300); // only so the picture shows the card with its notice
    shot ("signed-out-card-with-notice");
    EXPECT_FALSE (program->poll().has_value());
}

TEST_F (UserPath, GoogleSignInThroughTheBrowserPageAndTheLinkHandler)
{
    ASSERT_TRUE (runTool ({ ORVO_SOURCE_DIR "/scripts/register-desktop", ORVO_PROGRAM_PATH,
                            juce::File (ORVO_PROGRAM_PATH).getParentDirectory().getChildFile ("icons").getFullPathName() },
                          root.getChildFile ("register.out")))
        << root.getChildFile ("register.out").loadFileAsString();

    const auto google = cardControl ("googleButton", 0, contentHeight - updateBand);
    ASSERT_FALSE (google.isEmpty());

    startAndWaitForTheCard (true);
    shot ("card");

    click (google.getCentre());
    ASSERT_TRUE (waitUntil ([&] { return browserLog().loadFileAsString().contains ("/api/googleStart"); }))
        << root.getChildFile ("program.out").loadFileAsString();
    ASSERT_TRUE (waitForLog ("[Google] started: ")) << log();
    shot ("waiting-for-the-browser");

    // In place of the browser: fetch the page and follow its link with the desktop's opener.
    const auto address = browserLog().loadFileAsString().trim();
    const auto page = root.getChildFile ("google-page.html");
    ASSERT_TRUE (runTool ({ "curl", "-s", "-o", page.getFullPathName(), address }, root.getChildFile ("curl.out")));
    const auto link = page.loadFileAsString().fromFirstOccurrenceOf ("href=\"", false, false)
                          .upToFirstOccurrenceOf ("\"", false, false).replace ("&amp;", "&");
    ASSERT_TRUE (link.startsWith ("briselorvo://auth?")) << page.loadFileAsString();

    ASSERT_TRUE (runTool ({ "xdg-open", link }, root.getChildFile ("xdg-open.out"))) << root.getChildFile ("xdg-open.out").loadFileAsString();
    ASSERT_TRUE (waitForLog ("[Instance] second instance -> briselorvo://auth?<redacted>")) << log();
    ASSERT_TRUE (waitForLog ("[Google] signed in")) << log();
    expectTheLibrary ("library");
    EXPECT_FALSE (log().contains ("code=")) << "the link's query never reaches the log";
}
