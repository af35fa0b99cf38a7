/*
 * Renders the manage pages to PNG files for viewing by eye, with only light checks: the file was
 * written and, for whole pages, the image is taller than 400 pixels. The fixture fills the model
 * with cards in many states, then render creates each page through the factory, lays it out at
 * full height, pumps pending messages and takes a snapshot. The second test covers states that
 * need a click first, such as an open uninstall question. Pages read the shared model, so it must
 * be filled before they are created.
 */
#include "pages/DownloadsPage.h"
#include "pages/PageFactory.h"
#include "pages/SystemPages.h"
#include "pages/TalmoPage.h"
#include "pages/UpdatesPage.h"
#include "tests/pages/ManagePageSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

/** Every manage page in a lively state, painted whole at the two widths people use most, written to
    /tmp/pages-<page>-<width>.png for a look. */
struct RenderFixture : ManageFixture
{
    // Mixes installed, not installed and sourceless plugins with packs, then adds a queued and a
    // running download, so that one picture shows many row states.
    void setUpCatalogue()
    {
        auto braxo = installed (pluginCard ("braxo"), "1.2.0");
        auto glima = installed (pluginCard ("glima"), "1.0.4");
        glima.contentApplies = true;
        glima.contentLoaded = true;
        ContentDownloader::Job bank;
        bank.productId = "glima";
        bank.itemId = "bank";
        bank.fileName = "bank.bin";
        bank.expectedBytes = 52000000;
        // The same job stands in twice, so the totals must agree with it: 2 x 52,000,000 =
        // 104,000,000 bytes, and one complete item leaves 52,000,000 missing.
        glima.contentItems = { bank, bank };
        glima.contentBytesTotal = 104000000;
        glima.contentBytesMissing = 52000000;
        glima.contentItemsComplete = 1;
        auto toven = pluginCard ("toven");
        auto skarde = pluginCard ("skarde");
        auto nimbo = withoutSource (pluginCard ("nimbo", "Brisel Nimbo"));
        auto ilvo = packCard ("ilvo", "Brisel Ilvo");
        auto ostrel = packCard ("ostrel");
        putInstaller (ilvo);
        putInstaller (ostrel, true);
        registerUninstaller ("Brisel BRAXO");

        model.email = "ana@brisel.invalid";
        model.setCardsForTesting ({ braxo, glima, toven, skarde, nimbo, ilvo, ostrel }, talmoCardFor (false));
        model.queue.push_back ({ "skarde", 2 });
        startSlowDownload ("toven", 2);
    }

    void render (ui::Page kind, const juce::String& name)
    {
        for (int width : { 1100, 1400 })
        {
            // Each width gets a new page, so no layout or state carries over from the previous
            // one.
            auto page = ui::createPage (kind, model);
            auto* base = dynamic_cast<ui::PageBase*> (page.get());
            // A failed assertion leaves only this helper, so the calling test still goes on to its
            // next page.
            ASSERT_NE (base, nullptr);
            showWhole (*base, width);
            pumpBriefly();

            const auto image = base->createComponentSnapshot (base->getLocalBounds(), true, 1.0f);
            const auto file = juce::File ("/tmp").getChildFile ("pages-" + name + "-" + juce::String (width) + ".png");
            EXPECT_TRUE (writePng (image, file)) << file.getFullPathName();
            EXPECT_GT (image.getHeight(), 400);
        }
    }
};

TEST_F (RenderFixture, EveryPageAtTwoWidths)
{
    setUpCatalogue();
    render (ui::Page::downloads, "downloads");
    render (ui::Page::updates, "updates");
    render (ui::Page::settings, "settings");
    render (ui::Page::support, "support");
    render (ui::Page::talmo, "talmo");
}

TEST_F (RenderFixture, EdgeStates)
{
    // No products at all, then a catalogue error notice, then an uninstall question.
    model.setCardsForTesting ({});
    render (ui::Page::downloads, "downloads-empty");
    render (ui::Page::updates, "updates-current");

    // Registered before the card is shown, because the row's uninstall word is clicked below.
    registerUninstaller ("Brisel BRAXO");
    model.setCardsForTesting ({ installed (pluginCard ("braxo"), "1.2.0") }, talmoCardFor (true, "2.4.0"));
    model.catalogueError = "The product catalog could not be reached. Check your connection.";
    auto page = ui::createPage (ui::Page::downloads, model);
    auto* base = dynamic_cast<ui::PageBase*> (page.get());
    showWhole (*base, 1100);
    // The model holds a single product card here, so the first download row is the one for braxo.
    auto* row = blocksOf<ui::FileDownloadRow> (*base).front();
    row->uninstallWord.triggerClick();
    // The click is posted, so the snapshot has to wait until the row has switched to its question.
    ASSERT_TRUE (pumpUntil ([&] { return row->confirming; }, 2000));
    EXPECT_TRUE (writePng (base->createComponentSnapshot (base->getLocalBounds(), true, 1.0f),
                           juce::File ("/tmp/pages-downloads-confirm-1100.png")));
    render (ui::Page::talmo, "talmo-installed");

    registerUninstaller ("Brisel TALMO");
    ui::TalmoActionPanel panel (model);
    // The height is asked for the same width that is set, so the panel is sized to its content
    // without a page around it.
    panel.setSize (380, panel.preferredHeight (380));
    ASSERT_EQ (panel.buttons.size(), 2u);
    panel.buttons[1]->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel.isConfirming(); }, 2000));
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        // The panel is painted on its own, so the dark ground is filled in first. The inner scope
        // ends the graphics context before the image is written.
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff17181b));
        panel.paintEntireComponent (g, false);
    }
    EXPECT_TRUE (writePng (image, juce::File ("/tmp/pages-talmo-confirm-380.png")));
}

} // namespace
} // namespace brisel::orvolite
