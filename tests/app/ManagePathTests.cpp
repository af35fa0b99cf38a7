// The manage pages through the real program against the spawned stand-in: Downloads with the demo
// products, Updates with the pending update, Settings (the intro switch, COPY of the device id onto the
// X clipboard, EDIT ACCOUNT), Support, Talmo, and SIGN OUT back to the card. Every address a page
// opens must reach the desktop's opener (a recording xdg-open on PATH), and one that is not a web
// address none. The next start honours the intro switch. Screenshots of each step go to
// /tmp/orvo-manage-path/<test>/.
#include "tests/app/ServedProgram.h"

#include "base/DeviceId.h"
#include "catalog/CatalogCard.h"
#include "model/OrvoModel.h"
#include "pages/PageBase.h"
#include "pages/PageFactory.h"
#include "platform/Json.h"
#include "store/WordButton.h"

using namespace brisel::orvolite;
using namespace brisel::orvolite::testsupport;

namespace
{
    static constexpr int chromeHeight = 48;

    class ManagePath : public ServedProgram
    {
    protected:
        void SetUp() override
        {
            prepare ("/tmp/orvo-manage-path");
            if (HasFatalFailure())
                return;

            const auto demo = root.getChildFile ("demo");
            ASSERT_TRUE (juce::File (ORVO_SOURCE_DIR "/devservice/demo").copyDirectoryTo (demo));
            // The program's own update has a path of its own: here the stand-in offers none, so its
            // strip stays out of the pages' way.
            const auto versions = demo.getChildFile ("catalog/versions.json");
            ASSERT_TRUE (versions.replaceWithText (versions.loadFileAsString()
                                                       .replace ("\"windows_latest_version\": \"0.13.24\"", "\"windows_latest_version\": \"0.13.23\"")
                                                       .replace ("\"windows_build_number\": 1324", "\"windows_build_number\": 31")));

            startService ({ "--data", demo.getFullPathName() });
            if (HasFatalFailure())
                return;

            // An address setting that is not a web address must never reach the opener.
            setSetting ("TALMO_EXPERT_GUIDE_URL", "file:///etc/passwd");

            // BRAXO 1.3.0 is on disk, the catalogue has 1.4.2: one pending update. The machine's own
            // plug-in folder stays out of it.
            const auto bundle = home().getChildFile (".vst3/Brisel BRAXO.vst3/Contents/Resources");
            ASSERT_TRUE (bundle.createDirectory());
            ASSERT_TRUE (bundle.getChildFile ("moduleinfo.json").replaceWithText ("{ \"Name\": \"Brisel BRAXO\", \"Version\": \"1.3.0\" }"));
            ASSERT_TRUE (root.getChildFile ("common").createDirectory());
            setSetting ("CommonProgramFiles", root.getChildFile ("common").getFullPathName());

            // The desktop's opener and the framework's browser both record what they were given: the
            // pages must only ever reach the first.
            const auto bin = home().getChildFile ("bin");
            ASSERT_TRUE (bin.createDirectory());
            ASSERT_TRUE (recorder (bin.getChildFile ("xdg-open"), openerLog()));
            ASSERT_TRUE (recorder (root.getChildFile ("browser"), browserLog()));
            setSetting ("BROWSER", root.getChildFile ("browser").getFullPathName());
            putOnPath (bin);
        }

        juce::File openerLog() const    { return root.getChildFile ("xdg-open.log"); }
        juce::File browserLog() const   { return root.getChildFile ("browser.log"); }

        /** How many separate bands of rows inside the content area hold bright (text) pixels. */
        int brightBandsIn (juce::Rectangle<int> area)
        {
            const auto origin = contentOrigin();
            const auto image = grab();
            int bands = 0;
            bool inBand = false;

            for (int y = area.getY(); image.isValid() && y < area.getBottom(); ++y)
            {
                bool bright = false;

                for (int x = area.getX(); x < area.getRight() && ! bright; ++x)
                    bright = image.getPixelAt (origin.x + x, origin.y + y).getBrightness() > 0.6f;

                if (bright && ! inBand)
                    ++bands;

                inBand = bright;
            }

            return bands;
        }

        /** Whether a pixel of the content area is within a few steps of the colour (a row's accent bar). */
        bool hasColourIn (juce::Rectangle<int> area, juce::Colour wanted)
        {
            const auto origin = contentOrigin();
            const auto image = grab();

            for (int y = area.getY(); image.isValid() && y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto c = image.getPixelAt (origin.x + x, origin.y + y);

                    if (std::abs (c.getRed() - wanted.getRed()) <= 6 && std::abs (c.getGreen() - wanted.getGreen()) <= 6
                        && std::abs (c.getBlue() - wanted.getBlue()) <= 6)
                        return true;
                }

            return false;
        }

        /** Where a page of our own, laid out at the window's page size, puts its controls (in window
            content coordinates): by component id, or the first button with the given text. The
            pages' header and blocks do not depend on the catalogue for the controls used here. */
        std::map<juce::String, juce::Rectangle<int>> pageControls (ui::Page kind, std::optional<CatalogCard> talmo = {})
        {
            ui::OrvoLookAndFeel look;
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            std::map<juce::String, juce::Rectangle<int>> found;
            {
                OrvoModel model;
                if (talmo.has_value())
                    model.setCardsForTesting ({}, talmo);
                auto page = ui::createPage (kind, model);
                EXPECT_NE (page, nullptr);

                if (page != nullptr)
                {
                    page->setBounds (0, chromeHeight, contentWidth, contentHeight - chromeHeight);
                    juce::Component holder;
                    holder.setBounds (0, 0, contentWidth, contentHeight);
                    holder.addAndMakeVisible (*page);

                    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
                    {
                        const auto where = holder.getLocalArea (c.getParentComponent(), c.getBounds());

                        if (c.getComponentID().isNotEmpty() && found.count (c.getComponentID()) == 0)
                            found[c.getComponentID()] = where;

                        // "text:OPEN", then "text:OPEN#2" for the second button of that text, and so on.
                        if (auto* b = dynamic_cast<juce::Button*> (&c))
                            for (int n = 1;; ++n)
                                if (const auto name = "text:" + b->getButtonText() + (n > 1 ? "#" + juce::String (n) : juce::String());
                                    found.count (name) == 0)
                                {
                                    found[name] = where;
                                    break;
                                }

                        for (auto* child : c.getChildren())
                            visit (*child);
                    };

                    for (auto* child : page->getChildren())
                        visit (*child);

                    holder.removeChildComponent (page.get());
                }
            }
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            return found;
        }

        /** The top left corner of the first white bar at least 60 px wide inside the content area
            (a primary button), or nothing. */
        std::optional<juce::Point<int>> whiteBarIn (juce::Rectangle<int> area)
        {
            const auto origin = contentOrigin();
            const auto image = grab();

            for (int y = area.getY(); image.isValid() && y < area.getBottom(); ++y)
            {
                int run = 0;

                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    run = image.getPixelAt (origin.x + x, origin.y + y) == juce::Colours::white ? run + 1 : 0;

                    if (run >= 60)
                        return juce::Point<int> { x - run + 1, y };
                }
            }

            return {};
        }

        juce::String clipboardText()
        {
            const auto out = root.getChildFile ("xclip.out");
            Child tool ({ "xclip", "-o", "-selection", "clipboard" }, out);
            return tool.waitForExit() == std::optional<int> (0) ? out.loadFileAsString() : juce::String();
        }

        bool openerGot (const juce::String& address, int bound = 5000)
        {
            return waitUntil ([&] { return juce::StringArray::fromLines (openerLog().loadFileAsString()).contains (address); }, bound);
        }

        /** Clicks until the opener was given the address: on a loaded machine a click has been seen
            to go missing, so it is given again, never more than three times. */
        bool clickReachesTheOpener (juce::Point<int> at, const juce::String& address)
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                click (at);

                if (openerGot (address, 4000))
                    return true;
            }

            return false;
        }

        void signInWithTheEmailCode()
        {
            const auto codeField = cardControl ("codeEditor", 1);
            ASSERT_FALSE (codeField.isEmpty());

            startTray();
            startProgram();
            ASSERT_TRUE (waitForLog ("[Intro] frames=")) << log();
            ASSERT_TRUE (waitForLog ("[Google] button: drawn")) << log();
            ASSERT_TRUE (waitUntil ([&] { return x11desk::isViewable (mainWindow()); }));

            type ("ada@example.com");
            key ("Return");
            ASSERT_TRUE (waitUntil ([&] { return serviceConsole().contains ("login code for ada@example.com: "); })) << log();
            const auto code = serviceConsole().fromLastOccurrenceOf ("login code for ada@example.com: ", false, false)
                                              .initialSectionContainingOnly ("0123456789");
            ASSERT_EQ (code.length(), 6);
            ASSERT_TRUE (waitForLog ("[Auth] /api/sendOrvoLoginCode -> 200")) << log();
            juce::Thread::sleep (300); // the code step's slide, so the click lands on the field

            click (codeField.getCentre());
            type (code);
            key ("Return");
            ASSERT_TRUE (waitForLog ("[Session] token stored at ")) << log();
            ASSERT_TRUE (waitForLog ("[Loading] library ready after ")) << log();
            ASSERT_TRUE (overlayGone()) << "the loading overlay never faded";
        }

    };
} // namespace

TEST_F (ManagePath, DownloadsUpdatesSettingsSupportTalmoAndSignOut)
{
    auto downloads = pageControls (ui::Page::downloads);
    auto settings = pageControls (ui::Page::settings);
    auto support = pageControls (ui::Page::support);
    ASSERT_EQ (downloads.count ("text:UPDATES"), 1u);
    ASSERT_EQ (settings.count ("introSwitch"), 1u);
    ASSERT_EQ (settings.count ("text:COPY"), 1u);
    ASSERT_EQ (settings.count ("EDIT ACCOUNT"), 1u);
    ASSERT_EQ (settings.count ("SIGN OUT"), 1u);
    ASSERT_EQ (settings.count ("text:SUPPORT"), 1u);
    ASSERT_EQ (settings.count ("text:OPEN#2"), 1u);
    ASSERT_EQ (support.count ("DOCUMENTATION / FAQ"), 1u);
    ASSERT_EQ (support.count ("EMAIL SUPPORT"), 1u);
    const auto emailField = cardControl ("emailEditor");
    ASSERT_FALSE (emailField.isEmpty());

    CatalogProduct talmoProduct;
    talmoProduct.id = "talmo";
    talmoProduct.name = "Brisel TALMO";
    talmoProduct.type = "app";
    talmoProduct.latestVersion = "2.3.1";
    talmoProduct.downloadURL = base + "/files/talmo-setup.exe";
    auto talmo = pageControls (ui::Page::talmo, CatalogCard (talmoProduct));
    ASSERT_EQ (talmo.count ("WATCH HOW IT WORKS"), 1u);
    ASSERT_EQ (talmo.count ("HOW EXPERT WORKS"), 1u);
    ASSERT_EQ (talmo.count ("INSTALL"), 1u);
    ASSERT_EQ (talmo.count ("PRODUCT PAGE"), 1u);

    signInWithTheEmailCode();
    if (HasFatalFailure())
        return;
    shot ("library");

    // MANAGE: the Downloads page lists the demo products, one row each.
    ASSERT_TRUE (showsPage (wordAt (face::Nav::manage), "DOWNLOADS")) << "DOWNLOADS" << "\n" << log();
    shot ("downloads");
    EXPECT_GE (brightBandsIn ({ 24, chromeHeight + 307, contentWidth - 48, contentHeight - chromeHeight - 307 - 8 }), 6)
        << "the Downloads page shows no product rows";

    // Each of the user's plug-ins has its row, marked by the product's accent along its left edge.
    const juce::Rectangle<int> accentColumn { 22, chromeHeight + 307, 6, contentHeight - chromeHeight - 307 - 8 };
    for (const auto& [name, accent] : std::vector<std::pair<const char*, juce::uint32>> {
             { "BRAXO", 0xfff0a030 }, { "GLIMA", 0xff4fb0e8 }, { "BRIDGE", 0xffc0c0c0 }, { "TOVEN FREE", 0xfff5deb3 } })
        EXPECT_TRUE (hasColourIn (accentColumn, juce::Colour (accent))) << name << " has no row on the Downloads page";

    // The UPDATES chip: the Updates page with BRAXO's pending update.
    ASSERT_TRUE (showsPage (downloads["text:UPDATES"].getCentre(), "UPDATES")) << "UPDATES" << "\n" << log();
    shot ("updates");
    // The first section, PENDING, holds BRAXO's row alone (GLIMA is not installed).
    const juce::Rectangle<int> pendingColumn { 22, chromeHeight + 307, 6, 160 };
    EXPECT_TRUE (hasColourIn (pendingColumn, juce::Colour (0xfff0a030))) << "BRAXO's update is not pending";
    EXPECT_FALSE (hasColourIn (pendingColumn, juce::Colour (0xff4fb0e8))) << "GLIMA is listed as pending";

    // SYSTEM: Settings. LAUNCH INTRO TURN OFF writes the preference.
    ASSERT_TRUE (showsPage (wordAt (face::Nav::system), "SETTINGS")) << "SETTINGS" << "\n" << log();
    shot ("settings");
    click (settings["introSwitch"].getCentre());
    ASSERT_TRUE (waitForLog ("[Intro] settings switch -> OFF")) << log();
    const auto prefsFile = dataFolder.getChildFile ("orvo-prefs.json");
    ASSERT_TRUE (waitUntil ([&] { return prefsFile.loadFileAsString().contains ("\"intro_enabled\""); }, 5000)) << prefsFile.loadFileAsString();
    {
        const auto prefs = parseJsonAnswer (prefsFile.loadFileAsString());
        EXPECT_TRUE (prefs.getProperty ("intro_enabled", juce::var()).isBool()) << prefsFile.loadFileAsString();
        EXPECT_FALSE ((bool) prefs.getProperty ("intro_enabled", true)) << prefsFile.loadFileAsString();
    }
    juce::Thread::sleep (300);
    shot ("settings-intro-off");

    // EDIT ACCOUNT reaches the desktop's opener, never the framework's browser.
    EXPECT_TRUE (clickReachesTheOpener (settings["EDIT ACCOUNT"].getCentre(), "https://account.brisel.invalid/")) << openerLog().loadFileAsString();

    // The installer and content folders' OPEN go to the opener too.
    EXPECT_TRUE (clickReachesTheOpener (settings["text:OPEN"].getCentre(), home().getChildFile ("Downloads").getFullPathName())) << openerLog().loadFileAsString();
    EXPECT_TRUE (clickReachesTheOpener (settings["text:OPEN#2"].getCentre(), dataFolder.getFullPathName())) << openerLog().loadFileAsString();

    // COPY puts the whole device id on the X clipboard.
    const auto id = deviceId();
    ASSERT_EQ (id.length(), 32);
    click (settings["text:COPY"].getCentre());
    EXPECT_TRUE (waitUntil ([&] { return clipboardText() == id; }, 5000)) << "clipboard: '" << clipboardText() << "'";
    juce::Thread::sleep (300);
    shot ("settings-device-id-copied");

    // The notice line moves every page's blocks down while it shows; the clicks below are placed
    // for pages without it, so they wait until it has gone.
    const juce::Rectangle<int> noticeLine { 24, chromeHeight + 287, 320, 30 };
    EXPECT_TRUE (waitUntil ([&] { return brightBandsIn (noticeLine) > 0; }, 2000)) << "no DEVICE ID COPIED notice";
    EXPECT_TRUE (waitUntil ([&] { return brightBandsIn (noticeLine) == 0; }, 10000)) << "the DEVICE ID COPIED notice never cleared";

    // SUPPORT: its documentation row opens the support page through the opener.
    ASSERT_TRUE (showsPage (settings["text:SUPPORT"].getCentre(), "SUPPORT")) << "SUPPORT" << "\n" << log();
    shot ("support");
    EXPECT_TRUE (clickReachesTheOpener (support["DOCUMENTATION / FAQ"].getCentre(), "https://support.brisel.invalid")) << openerLog().loadFileAsString();
    EXPECT_TRUE (clickReachesTheOpener (support["EMAIL SUPPORT"].getCentre(), "mailto:support@brisel.invalid")) << openerLog().loadFileAsString();

    // TALMO: the Talmo page; its film opens through the opener.
    ASSERT_TRUE (showsPage (wordAt (face::Nav::talmo), "TALMO")) << "TALMO" << "\n" << log();
    shot ("talmo");
    click (talmo["HOW EXPERT WORKS"].getCentre());
    click (talmo["WATCH HOW IT WORKS"].getCentre());
    ASSERT_TRUE (waitForLog ("[Video] press TALMO id=talmo-expert-film -> browser")) << log();
    EXPECT_TRUE (openerGot ("https://www.youtube-nocookie.com/embed/talmo-expert-film?rel=0&modestbranding=1&autoplay=1&playsinline=1"))
        << openerLog().loadFileAsString();
    EXPECT_FALSE (openerLog().loadFileAsString().contains ("file:")) << openerLog().loadFileAsString();

    // Its action panel, scrolled into view: Talmo is not installed, so INSTALL and PRODUCT PAGE.
    // The whole button in view: its top at least a button height above the bottom edge.
    const juce::Rectangle<int> panelColumn { contentWidth / 2 + 100, chromeHeight, contentWidth / 2 - 124, contentHeight - chromeHeight - 60 };
    std::optional<juce::Point<int>> install;
    for (int attempt = 0; attempt < 10 && ! (install = whiteBarIn (panelColumn)).has_value(); ++attempt)
        scrollDown ({ contentWidth / 2, contentHeight / 2 }, 3);
    ASSERT_TRUE (install.has_value()) << "no INSTALL button in the Talmo action panel";
    // Wheel steps may still be arriving: the button's place counts once two pictures agree.
    ASSERT_TRUE (waitUntil ([&] { const auto before = install; install = whiteBarIn (panelColumn); return install.has_value() && install == before; }, 5000))
        << "the Talmo page never came to rest";
    juce::Thread::sleep (300); // only so the picture shows the scrolled page
    shot ("talmo-action-panel");
    EXPECT_TRUE (clickReachesTheOpener (*install + (talmo["PRODUCT PAGE"].getCentre() - talmo["INSTALL"].getTopLeft()), "https://brisel.invalid/talmo")) << openerLog().loadFileAsString();

    EXPECT_FALSE (browserLog().exists()) << browserLog().loadFileAsString();

    // SIGN OUT from Settings returns to the card (the copied notice has cleared by now).
    ASSERT_TRUE (showsPage (wordAt (face::Nav::system), "SETTINGS")) << "SETTINGS" << "\n" << log();
    const auto signedOutBefore = countOf (log(), "[Session] token store cleared");
    click (settings["SIGN OUT"].getCentre());
    ASSERT_TRUE (waitForLog ("[Session] token store cleared", signedOutBefore + 1)) << log();
    EXPECT_FALSE (dataFolder.getChildFile ("orvo-session.dat").exists());
    juce::Thread::sleep (600);
    shot ("signed-out-card");
    EXPECT_FALSE (program->poll().has_value());

    // It is a working card: its e-mail step asks the service for a code again.
    click (emailField.getCentre());
    type ("bob@example.com");
    key ("Return");
    EXPECT_TRUE (waitUntil ([&] { return serviceConsole().contains ("login code for bob@example.com: "); })) << log();

    // The switch holds for the next start: no intro.
    program->terminate();
    const auto logBefore = log();
    program = run ({}, "program-2.out");
    ASSERT_TRUE (program->started());
    ASSERT_TRUE (waitUntil ([&] { return log().substring (logBefore.length()).contains ("[Intro] off: settings"); })) << log();
    EXPECT_FALSE (log().substring (logBefore.length()).contains ("[Intro] begin")) << log();
}
