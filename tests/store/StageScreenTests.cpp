/*
 * Runs the whole stage screen, as store and as library, against a real OrvoModel filled with
 * made-up cards, and also checks the notes panel, the video address parser and the text wrapping
 * by themselves. A notification from the model or a new selection only posts a rebuild, so the
 * tests pump messages until the rebuild count, the selection or the plate's buttons show that it
 * has run. Several tests press a button, let rebuilds happen and then release it, which works only
 * while the plate keeps the same button object. The last test does this during a download from a
 * local server.
 */
#include "devservice/DevService.h"
#include "model/OrvoModel.h"
#include "platform/Shell.h"
#include "store/NotesPanel.h"
#include "store/OrvoStageScreen.h"
#include "store/ShelfTile.h"
#include "store/StagePlate.h"
#include "store/StageRail.h"
#include "store/StageText.h"
#include "toolkit/Fonts.h"
#include "store/Tween.h"
#include "tests/TestSupport.h"
#include "tests/store/StageCards.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::stagetests;
using face::OrvoStageScreen;
using brisel::orvolite::testing::pumpUntil;
using brisel::orvolite::testing::pumpBriefly;

namespace
{

// The same point serves as current and as mouse-down position, with one click and no drag, so a
// release built this way reads as the end of a plain click. The point is in the component's own
// coordinates.
juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, p, {}, {}, {}, {}, {}, {}, &c, &c, now, p, now, 1, false);
}

// Returns null while the plate has no button with that text, which lets tests use it as a waiting
// condition. Asking again after a rebuild and comparing pointers shows whether the button was
// kept.
face::CanonButton* buttonNamed (face::StagePlate& plate, const juce::String& word)
{
    for (auto* b : plate.getButtons())
        if (b->getButtonText() == word)
            return b;
    return nullptr;
}

struct ScreenFixture : ::testing::Test
{
    ScreenFixture() { face::setAnimationsOffForTesting (true); }
    ~ScreenFixture() override { face::setAnimationsOffForTesting ({}); }

    // The screen follows the fixture's model, so it must not outlive the fixture. The tests hold
    // it in a local pointer, which is gone before the fixture's members are destroyed.
    std::unique_ptr<OrvoStageScreen> make (bool store, int w = 1400, int h = 1000)
    {
        auto screen = std::make_unique<OrvoStageScreen> (model, store);
        screen->setBounds (0, 0, w, h);
        return screen;
    }

    // Comes before the model, so the folders are in place while the model is built and until after
    // it is destroyed.
    brisel::orvolite::testing::ScopedDataFolders folders;
    OrvoModel model;
};

} // namespace

TEST_F (ScreenFixture, LayoutScaleFaceAndShelfHeights)
{
    model.setCardsForTesting ({ pluginCard ("braxo", false), pluginCard ("glima") });

    {
        auto store = make (true, 2400, 1300);
        store->setAvailableHeight (1100);
        // The smaller ratio wins so that the stage fits both ways. Here 2400 / 1998 is about 1.201
        // and 1100 / 920 about 1.196, so the height decides.
        const auto expected = juce::jmin (2400.0f / 1998.0f, 1100.0f / 920.0f);
        EXPECT_NEAR (store->getStageViewport().getTransform().mat00, expected, 1.0e-4f);
        EXPECT_NEAR (expected, 1.196f, 0.001f);

        auto library = make (false, 2400, 1300);
        library->setAvailableHeight (1100);
        EXPECT_TRUE (library->getStageViewport().getTransform().isIdentity()) << "the library never scales";
    }

    struct Case
    {
        int width, available;
        bool faceShown;
        int plateWidth, shelfHeight;
    };

    // The first two cases differ by a single pixel of available height: at 899 the shelf is
    // compact with 88-pixel tiles, and from 900 on the tiles are 176 high.
    const Case cases[] {
        { 1400, 899, true, 560, 88 },
        { 1400, 900, true, 560, 176 },
        { 1000, 1000, false, 440, 176 },    // too narrow for a 200-px face; the plate keeps 440
        { 1800, 1000, true, 600, 176 },
    };

    for (const auto& c : cases)
    {
        // The bounds stay 1200 high in every case and only the available height changes, which
        // shows that the tile height follows the latter.
        auto screen = make (false, c.width, 1200);
        screen->setAvailableHeight (c.available);
        EXPECT_EQ (screen->getStageFace().isVisible(), c.faceShown) << c.width;
        EXPECT_EQ (screen->getPlate().getWidth(), c.plateWidth) << c.width;
        ASSERT_FALSE (screen->getTiles().isEmpty());
        EXPECT_EQ (screen->getTiles()[0]->getHeight(), c.shelfHeight) << c.available;
        EXPECT_EQ (screen->getTiles()[0]->isCompact(), c.shelfHeight == 88);
    }
}

TEST_F (ScreenFixture, RebuildsArePostedCoalescedAndSkippedForTheSameSelection)
{
    model.setCardsForTesting ({ pluginCard ("braxo"), pluginCard ("glima") });
    auto screen = make (false);
    juce::StringArray reported;
    screen->onSelectionChanged = [&] (const juce::String& id) { reported.add (id); };
    // Lets any rebuild left over from making the screen run first, so that the starting count is a
    // settled one.
    pumpBriefly (20);
    const auto start = screen->getRebuildCount();

    for (int i = 0; i < 10; ++i)
        model.notifyListeners();
    EXPECT_EQ (screen->getRebuildCount(), start) << "a notification never rebuilds inside the caller";
    pumpUntil ([&] { return screen->getRebuildCount() > start; }, 2000);
    // The wait above ends at the first rebuild. This extra pumping gives a second, unwanted one
    // the chance to show up in the count.
    pumpBriefly (20);
    EXPECT_EQ (screen->getRebuildCount(), start + 1) << "ten notifications in one turn give one rebuild";

    screen->selectProduct (screen->getSelectedId());
    pumpBriefly (20);
    EXPECT_EQ (screen->getRebuildCount(), start + 1) << "selecting the selected product does nothing";
    EXPECT_TRUE (reported.isEmpty());

    // Takes whichever product is not selected, so the test does not depend on which one the screen
    // picks at the start.
    const auto other = screen->getSelectedId() == "braxo" ? "glima" : "braxo";
    screen->selectProduct (other);
    EXPECT_EQ (reported, juce::StringArray ({ other })) << "the host hears at once, for the backdrop";
    pumpUntil ([&] { return screen->getRebuildCount() == start + 2; }, 2000);
    EXPECT_EQ (screen->getRail().getSelectedId(), other);

    // The selected product is no longer among the cards, so the rebuild has to fall back to the
    // only one left. That makes the second report, after the one for the product chosen above.
    model.setCardsForTesting ({ pluginCard ("zeta") });
    model.notifyListeners();
    pumpUntil ([&] { return screen->getSelectedId() == "zeta"; }, 2000);
    EXPECT_EQ (reported.size(), 2) << "the fallback selection is reported too";
}

// The press goes down on CANCEL, at least five rebuilds pass, and only then comes the release. A
// plate that made new buttons on each rebuild would leave the release without its press, and the
// queue would keep both products.
TEST_F (ScreenFixture, AClickDuringProgressNotificationsIsNotLost)
{
    model.setCardsForTesting ({ pluginCard ("braxo"), pluginCard ("glima") });
    model.queue.push_back ({ "braxo", 2 });
    model.queue.push_back ({ "glima", 2 });
    auto screen = make (false);
    screen->selectProduct ("glima");
    pumpUntil ([&] { return buttonNamed (screen->getPlate(), "CANCEL") != nullptr; }, 2000);

    auto* cancel = buttonNamed (screen->getPlate(), "CANCEL");
    ASSERT_NE (cancel, nullptr);
    const auto centre = cancel->getLocalBounds().getCentre().toFloat();
    static_cast<juce::Component*> (cancel)->mouseDown (eventAt (*cancel, centre));

    for (int tick = 0; tick < 5; ++tick)    // the model notifies ten times a second during a download
    {
        const auto before = screen->getRebuildCount();
        model.notifyListeners();
        // Waits for each notification's rebuild before sending the next; otherwise the five would
        // be merged into one.
        pumpUntil ([&] { return screen->getRebuildCount() > before; }, 2000);
    }

    // Stops the test if the button was replaced, since the release below goes through the old
    // pointer.
    ASSERT_EQ (buttonNamed (screen->getPlate(), "CANCEL"), cancel) << "the pressed button is the same object";
    static_cast<juce::Component*> (cancel)->mouseUp (eventAt (*cancel, centre));

    ASSERT_EQ (model.queue.size(), 1u);
    EXPECT_EQ (model.queue[0].productId, "braxo") << "only the chosen product leaves the queue";
}

TEST_F (ScreenFixture, VideoHostsAndIds)
{
    // Made-up hosts for the short, the main and the embed address, so the result does not depend
    // on the settings.
    const face::VideoHosts hosts { "vid.example", "video.example", "embed.example" };

    struct Case
    {
        const char* url;
        const char* id;
    };

    // An id counts only if it has exactly eleven permitted characters, and an empty string stands
    // for no id. In the first case the blanks around the address, the www prefix and the &t=3
    // after the id are all ignored, leaving abcDEF12_-9. A valid id on an unlisted host is refused
    // as well.
    const Case cases[] {
        { " https://www.video.example/watch?v=abcDEF12_-9&t=3 ", "abcDEF12_-9" },
        { "https://vid.example/abcDEF12_-9", "abcDEF12_-9" },
        { "https://m.video.example/shorts/abcDEF12_-9", "abcDEF12_-9" },
        { "https://embed.example/embed/abcDEF12_-9?rel=0", "abcDEF12_-9" },
        { "https://video.example/live/abcDEF12_-9", "abcDEF12_-9" },
        { "https://video.example/v/abcDEF12_-9", "abcDEF12_-9" },
        { "https://video.example/watch?v=abcDEF12_-", "" },       // 10 characters
        { "https://video.example/watch?v=abcDEF12_-99", "" },     // 12
        { "https://video.example/watch?v=abcDEF12.-9", "" },      // a dot
        { "https://video.example/watch", "" },
        { "https://video.example/embed", "" },
        { "https://elsewhere.example/watch?v=abcDEF12_-9", "" },
        { "https://vid.example/", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (face::parseVideoId (c.url, hosts), c.id) << c.url;

    // The .invalid domain is reserved and never resolves, so with nothing configured a video link
    // cannot lead to an actual site.
    const auto defaults = face::videoHostsFromSettings();
    for (const auto& host : { defaults.shortHost, defaults.mainHost, defaults.embedHost })
        EXPECT_TRUE (host.endsWith (".invalid")) << host;
}

TEST_F (ScreenFixture, VideoPressesOnlyInsideTheCard)
{
    // The installed shell is owned by the platform code, and this plain pointer is kept only to
    // read the recorded calls.
    auto* recording = new platform::RecordingShell();
    auto previous = platform::installShell (std::unique_ptr<platform::Shell> (recording));
    // Has to be in place before the screen is made, because the card's video address is recognised
    // by this host. Only the main host is changed, so the address expected at the end still has
    // the default embed host.
    brisel::orvolite::testing::ScopedEnv env ("VIDEO_MAIN_HOST", "video.example");

    auto card = pluginCard ("braxo", false);
    card.demoVideoURL = "https://video.example/watch?v=abcDEF12_-9";
    model.setCardsForTesting ({ card });
    auto screen = make (true);
    auto& face = screen->getStageFace();
    ASSERT_EQ (face.mode, face::StageFace::video);
    // Makes sure there is face above the video, so that the point 5 pixels higher still lies on
    // the component.
    ASSERT_GT (face.getHeight(), face.videoArea().getHeight()) << "the face is taller than its video";

    // The face acts on the release, so no press is sent first.
    face.mouseUp (eventAt (face, { 20.0f, (float) face.videoArea().getY() - 5.0f }));
    EXPECT_TRUE (recording->calls().empty()) << "a press above the 16:9 area does nothing";

    face.mouseUp (eventAt (face, face.videoArea().getCentre().toFloat()));
    // Copied before the previous shell goes back in. The next line drops the recording shell, and
    // its pointer must not be used after that.
    const auto calls = recording->calls();
    platform::installShell (std::move (previous));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].text, "https://video-embed.invalid/embed/abcDEF12_-9?rel=0&modestbranding=1&autoplay=1&playsinline=1");
}

TEST_F (ScreenFixture, NotesPanelClosesOutsideAndKeepsItsTextInTheBox)
{
    face::NotesPanel panel;
    panel.setBounds (0, 0, 800, 600);
    panel.open ("BRAXO", {});
    EXPECT_TRUE (panel.isVisible());

    panel.mouseDown (eventAt (panel, panel.box().getCentre().toFloat()));
    EXPECT_TRUE (panel.isVisible()) << "a press inside the box keeps it";
    panel.mouseDown (eventAt (panel, { 5.0f, 5.0f }));
    EXPECT_FALSE (panel.isVisible());

    juce::StringArray longNotes;
    // A single word of 300 letters offers no place to break and tests the width. The second note
    // has 900 words and tests the height, being far longer than the box can show.
    longNotes.add (juce::String::repeatedString ("W", 300));
    longNotes.add ("x" + juce::String::repeatedString (" word", 900));
    panel.open ("BRAXO", longNotes);
    // A software image keeps its pixels in ordinary memory, which suits the loop below that reads
    // all 480,000 of them.
    juce::Image image (juce::Image::ARGB, 800, 600, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        panel.paint (g);
    }

    const auto box = panel.box();
    // This is the point whose press closed the panel above, so it lies outside the box. Its colour
    // is the reference for every other pixel out there.
    const auto veil = image.getPixelAt (5, 5);
    int outside = 0, overButtonRow = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (! box.contains (x, y) && p != veil)
                ++outside;
            // Covers the strip to the left of CLOSE, from the top of the button down to the bottom
            // of the box. The small insets keep the box's edge out of the count, and the reference
            // colour comes from a pixel near the bottom left corner of the box.
            if (y >= panel.closeButton.getY() && y < box.getBottom() - 1 && x > box.getX() + 1 && x < panel.closeButton.getX() - 1
                && p != image.getPixelAt (box.getX() + 2, box.getBottom() - 3))
                ++overButtonRow;
        }

    EXPECT_EQ (outside, 0) << "no note text outside the box";
    EXPECT_EQ (overButtonRow, 0) << "no note text beside the CLOSE button";
}

// Set ORVO_STAGE_GALLERY to a folder to have pictures of the stage screens written there.
TEST_F (ScreenFixture, GalleryOfStageScreens)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORVO_STAGE_GALLERY", {});
    if (folder.isEmpty())
        GTEST_SKIP() << "no gallery folder";

    // Installed at 1.1.0 while pluginCard names 1.2.0 as the latest version, so the pictures
    // include a product that is behind.
    auto installed = pluginCard ("braxo");
    installed.installed = true;
    installed.installedVersion = "1.1.0";
    installed.releaseNotes = { "Fixed the meter.", "Faster start." };
    installed.tagline = "One-knob vintage compression.";
    installed.accent = "#5dcaa5";
    auto queued = withCategory (pluginCard ("glima"), "fx", "Effects", 2);
    auto shop = withCategory (pluginCard ("kovra", false), "dyn", "Dynamics", 1);
    shop.tagline = juce::String::repeatedString ("A very long tagline that goes on ", 12);
    auto free = packCard ("ilvo", true);
    model.setCardsForTesting ({ withCategory (installed, "dyn", "Dynamics", 1), queued, shop, free, packCard ("pellin") });
    model.catalogueLoadedOnce = true;
    model.queue.push_back ({ "glima", 2 });

    // Pumps first so that a posted rebuild is in the picture, then draws the snapshot over a solid
    // dark ground, because parts the screen does not paint would otherwise be transparent in the
    // PNG.
    auto snap = [&] (OrvoStageScreen& screen, const juce::String& name)
    {
        pumpBriefly (30);
        auto image = screen.createComponentSnapshot (screen.getLocalBounds(), true, 1.0f);
        juce::Image framed (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        {
            juce::Graphics g (framed);
            g.fillAll (juce::Colour (0xff0d0e10));
            g.drawImageAt (image, 0, 0);
        }
        juce::File file (juce::File (folder).getChildFile (name));
        // A FileOutputStream writes at the end of an existing file, so an older picture must go
        // first or the new one would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (framed, out);
    };

    auto library = make (false, 1440, 900);
    library->selectProduct ("braxo");
    snap (*library, "stage-library.png");
    auto store = make (true, 1440, 900);
    store->selectProduct ("kovra");
    snap (*store, "stage-store.png");
    store->selectProduct ("plan:all-access");
    snap (*store, "stage-store-plan.png");
    library->selectProduct ("braxo");
    pumpBriefly (20);
    // The button exists only when the plate offers release notes. Without it the picture is still
    // taken, just with no panel open.
    if (auto* notes = buttonNamed (library->getPlate(), "RELEASE NOTES"))
        notes->triggerClick();
    pumpBriefly (20);
    snap (*library, "stage-library-notes.png");

    auto wide = make (true, 2400, 1300);
    wide->setAvailableHeight (1100);
    wide->selectProduct ("braxo");
    snap (*wide, "stage-store-wide.png");
    auto low = make (false, 1300, 820);
    snap (*low, "stage-library-compact.png");
}

TEST_F (ScreenFixture, OddCataloguesGiveSoundScreens)
{
    auto nameless = pluginCard ("nameless");
    nameless.name = {};
    nameless.description = {};
    auto wordy = pluginCard ("wordy", false);
    // Forty repeats of 11 characters make 440, and the cut leaves exactly 400.
    wordy.tagline = juce::String::repeatedString ("long words ", 40).substring (0, 400);
    // Points at the local machine, so asking for the picture needs no network.
    wordy.imageURL = "https://127.0.0.1:9/missing.png";
    wordy.demoVideoURL = "not an address at all";

    std::vector<CatalogCard> many;
    // Spreads the products over nine categories that all share one label, so only the ids tell
    // them apart. Every second product is owned: p10, for example, is owned and belongs to c1.
    for (int i = 0; i < 2000; ++i)
        many.push_back (withCategory (pluginCard ("p" + juce::String (i), i % 2 == 0), "c" + juce::String (i % 9), "Cat", i % 9));

    struct Case
    {
        const char* what;
        std::vector<CatalogCard> cards;
    };

    const Case cases[] {
        { "no products", {} },
        { "a product without a name or description", { nameless } },
        { "a 400-character tagline and a missing picture", { wordy } },
        { "2,000 products", many },
    };

    for (const auto& c : cases)
    {
        model.setCardsForTesting (c.cards);
        model.catalogueLoadedOnce = true;

        // Each catalogue is drawn as library and as store in three sizes, which makes 24 screens
        // in all. The smallest is the hard one, since the plate must still be 440 wide within 700
        // pixels.
        for (const bool store : { false, true })
            for (const auto size : { juce::Point<int> (1440, 900), juce::Point<int> (700, 400), juce::Point<int> (2600, 1400) })
            {
                auto screen = make (store, size.x, size.y);
                pumpBriefly (5);
                const auto image = screen->createComponentSnapshot (screen->getLocalBounds(), true, 1.0f);
                EXPECT_TRUE (image.isValid()) << c.what;
                EXPECT_LE (screen->getRailViewport().getBottom(), size.y) << c.what << ": the rail stays on the screen";
                EXPECT_GE (screen->getPlate().getWidth(), 440) << c.what;
            }
    }

    model.setCardsForTesting ({ wordy });
    auto screen = make (true);
    screen->selectProduct ("wordy");
    // Rebuilds at once instead of waiting for the posted rebuild, so the checks below need no
    // pumping.
    screen->rebuild();
    EXPECT_EQ (screen->getStageFace().mode, face::StageFace::artwork) << "an unreadable video address shows the artwork";
    const auto& content = screen->getPlate().getContent();
    EXPECT_EQ (face::wrapText (brisel::ui::monoFont (20.0f, 0.0f), content.tagline, (float) screen->getPlate().getWidth(), 2).size(), 2)
        << "the tagline is cut to two lines";
}

TEST (StageText, WrapTextJoinsGreedilyAndCutsWithoutEllipsis)
{
    const auto font = brisel::ui::monoFont (12.0f, 0.0f);
    // Limits are measured in the font that is used for wrapping, which makes them exact on any
    // machine. A line as wide as its limit still fits.
    const auto width = [&] (const char* text) { return brisel::ui::textWidth (font, text); };

    struct Case
    {
        const char* text;
        float maxWidth;
        int maxLines;
        std::vector<juce::String> lines;
    };

    // A line limit of 0 means no limit. In the first case "aa bb" fills the width exactly, so cc
    // starts a second line. A width of 0 gives no lines at all, although a word wider than a
    // positive limit still gets a line to itself.
    const Case cases[] {
        { "aa bb cc", width ("aa bb"), 0, { "aa bb", "cc" } },
        { "aa  bb", width ("aa bb"), 0, { "aa bb" } },                                    // empty words skipped
        { "aa\nbb cc", 1000.0f, 0, { "aa", "bb cc" } },                                  // source lines kept
        { "enormousword aa", width ("aa"), 0, { "enormousword", "aa" } },                // a wide word alone, unbroken
        { "aa bb cc dd", width ("aa"), 2, { "aa", "bb" } },                               // cut, no ellipsis
        { "", 100.0f, 0, {} },
        { "aa", 0.0f, 0, {} },
    };

    for (const auto& c : cases)
    {
        const auto lines = face::wrapText (font, c.text, c.maxWidth, c.maxLines);
        EXPECT_EQ (std::vector<juce::String> (lines.begin(), lines.end()), c.lines) << c.text;
    }

    // With a null graphics context nothing is drawn and the call only measures. Two lines have one
    // gap between them, so the height is twice the font height plus 4; with no lines it is 0.
    EXPECT_FLOAT_EQ (face::drawWrappedText (nullptr, font, "aa bb cc", {}, 0, 0, width ("aa bb"), 4.0f, 0), 2.0f * font.getHeight() + 4.0f);
    EXPECT_FLOAT_EQ (face::drawWrappedText (nullptr, font, "", {}, 0, 0, 100.0f, 4.0f, 0), 0.0f);
}

TEST_F (ScreenFixture, CancelPressedDuringARealDownloadsProgressCancelsIt)
{
    devservice::DevService service;
    // The large body and the slow delivery keep the download running while the button is held
    // down.
    service.hostBytes ("/slow.exe", std::string (8 * 1024 * 1024, 'x'), { devservice::FileFault::slowBody, 128 * 1024 });
    // The handler asks for the base address when a request arrives, because the service has not
    // been started yet at this point. It refers to the local service object, which must therefore
    // outlive the requests.
    service.handle ("GET", "/api/getVersion", [&service] (const devservice::LoggedRequest& request)
    {
        // The var built from this pointer at the end of the handler takes over the
        // reference-counted object, so nothing is deleted by hand.
        auto* row = new juce::DynamicObject();
        row->setProperty ("product", request.query ("product"));
        row->setProperty ("latest_version", "1.2.0");
        row->setProperty ("windows_download_url", service.baseUrl() + "/slow.exe");
        row->setProperty ("windows_sha256", juce::String::repeatedString ("0", 64));
        return devservice::Reply::json (juce::var (row));
    });
    ASSERT_TRUE (service.start());
    // Set once the service has started and its address is known, and before the action that makes
    // the model ask for a version.
    brisel::orvolite::testing::ScopedEnv api ("API_BASE_URL", service.baseUrl());

    auto card = pluginCard ("braxo");
    card.windowsInstallerURL = service.baseUrl() + "/slow.exe";
    model.setCardsForTesting ({ card, pluginCard ("glima") });
    auto screen = make (false);
    screen->selectProduct ("braxo");
    model.runPrimaryAction ("braxo");
    // The download starts in the background, so CANCEL appears some time after the call. The
    // assertion also guarantees that the pointer fetched next is not null.
    ASSERT_TRUE (pumpUntil ([&] { return buttonNamed (screen->getPlate(), "CANCEL") != nullptr; }, 10000));

    auto* cancel = buttonNamed (screen->getPlate(), "CANCEL");
    const auto centre = cancel->getLocalBounds().getCentre().toFloat();
    static_cast<juce::Component*> (cancel)->mouseDown (eventAt (*cancel, centre));

    // Hold the button down across a few of the model's progress notifications.
    const auto before = screen->getRebuildCount();
    ASSERT_TRUE (pumpUntil ([&] { return screen->getRebuildCount() >= before + 3; }, 5000));
    // If the download had already ended by itself, the last check would pass without the button
    // having done anything.
    ASSERT_TRUE (model.downloader.snapshot().active);
    ASSERT_EQ (buttonNamed (screen->getPlate(), "CANCEL"), cancel);
    static_cast<juce::Component*> (cancel)->mouseUp (eventAt (*cancel, centre));

    EXPECT_TRUE (pumpUntil ([&] { return ! model.downloader.snapshot().active; }, 5000)) << "the press reached CANCEL";
    service.stop();
}
