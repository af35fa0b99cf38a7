/*
 * Turns the model's product cards and blog feed into what the stage screen shows: the rail's
 * sections, the plate's text and buttons, the stage face and the shelf tiles. Each rebuild runs a
 * short-lived Builder that splits the cards into plugins and packs, builds the sections for store
 * or library mode, and settles the selection. That comes first because the rail, plate and face
 * are all filled from the selected id. Button callbacks hold product ids and a reference to the
 * model rather than card pointers, so the model must outlive them.
 */
#include "store/StoreContent.h"

#include "base/Constants.h"
#include "catalog/FormatsText.h"
#include "model/InstallerFile.h"
#include "model/OrvoModel.h"
#include "store/NotesPanel.h"
#include "store/OrvoStageScreen.h"
#include "store/ProductState.h"
#include "store/RailGround.h"
#include "store/ShelfPicks.h"
#include "store/ShelfTile.h"
#include "store/StageRail.h"

#include <algorithm>

namespace brisel::orvolite::face
{

namespace
{
    constexpr juce::uint32 grey = 0xff9da1a9;
    constexpr juce::uint32 cyan = 0xff81e3ff;
    constexpr juce::uint32 ownedGreen = 0xff3ddc84;
    constexpr juce::uint32 noAccent = 0xffbbbbbb;
    // Compared without regard to case in productActions, where this product gets no CANCEL while
    // busy and no OPEN FOLDER after a failure.
    const juce::String maxDeviceId { "sorvik" };
    const juce::String planTagline { "Every plugin and every pack, one plan." };
    // The dot is built from its code point, so it does not depend on the encoding of the source
    // text.
    const juce::String middleDot { juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  " };

    struct PackFactsRow
    {
        const char* id;
        const char* sounds;
        int categories;
        const char* format;
        const char* licence;
    };

    // Packs matched here by id show these facts on the plate; a pack without a row falls back to
    // the version and format facts in productPlate.
    constexpr PackFactsRow builtInPackFacts[] = {
        { "pellin", "1000+ SOUNDS", 10, "24-BIT WAV", "ROYALTY-FREE" },
        { "ilvo", "TURKISH VOCALS", 4, "24-BIT WAV", "ROYALTY-FREE" },
    };

    // A free product counts as on the account even when it is not owned. This decides both what
    // the library lists and whether the plate offers BUY or the install actions.
    bool onAccount (const CatalogCard& card)
    {
        return card.free || card.owned;
    }

    // The argument one is the whole text, number included, while many is a suffix with its own
    // leading space: 1 gives "1 PACK", 3 gives "3 PACKS" and 0 gives "0 PACKS".
    juce::String countText (int n, const char* one, const char* many)
    {
        return n == 1 ? juce::String (one) : juce::String (n) + many;
    }

    // Decides whether fillShelf keeps a tile. A new Item field that changes what a tile shows must
    // be compared here too, or the old tile stays on screen with the old value.
    bool sameTile (const ShelfTile::Item& a, const ShelfTile::Item& b)
    {
        return a.kicker == b.kicker && a.title == b.title && a.subtitle == b.subtitle && a.accent == b.accent
            && a.accentStripe == b.accentStripe && a.productId == b.productId && a.artworkURLs == b.artworkURLs
            && a.coverURL == b.coverURL && a.linkURL == b.linkURL && a.planTile == b.planTile;
    }
}

juce::String storeSubtitle (const CatalogCard& card)
{
    // Only the first chip counts; when it is blank the tagline is used, even if later chips have
    // text.
    if (! card.storeChips.isEmpty() && card.storeChips[0].trim().isNotEmpty())
        return card.storeChips[0].trim().toUpperCase();

    auto t = taglineFor (card);
    // Strips dots and spaces in whatever order they end the text, so "Warm echo. ." becomes "WARM
    // ECHO".
    while (t.endsWithChar ('.') || t.endsWithChar (' '))
        t = t.dropLastCharacters (1);

    return t.toUpperCase();
}

juce::String priceWord (const CatalogCard& card)
{
    // Free is tested before owned, so a card that is both reads FREE.
    if (card.free)
        return "FREE";

    return card.owned ? "OWNED" : "PAID";
}

juce::String licenceWord (const CatalogCard& card)
{
    if (card.free)
        return "FREE";

    return card.id == talmoProductId ? "ALL-ACCESS" : "PAY ONCE";
}

// Appends four facts and returns true when the card has a built-in row; otherwise facts is left
// untouched, so the caller can fill it another way.
bool packFacts (const CatalogCard& card, std::vector<Fact>& facts)
{
    for (const auto& row : builtInPackFacts)
    {
        if (! card.id.equalsIgnoreCase (row.id))
            continue;

        facts.push_back ({ "SOUNDS", row.sounds });
        facts.push_back ({ "CATEGORIES", juce::String (row.categories) });
        facts.push_back ({ "FORMAT", row.format });
        facts.push_back ({ "LICENCE", row.licence });
        return true;
    }

    return false;
}

// The card's own tagline wins once trimmed; a blank one falls back to the text found from the id
// and description.
juce::String taglineFor (const CatalogCard& card)
{
    const auto own = card.tagline.trim();
    return own.isNotEmpty() ? own : tagline (card.id, card.description);
}

// Two passes put the plugins first and keep the model's order within each kind. The pointers refer
// into model.cards, so use them at once and don't store them past a change to that list.
std::vector<const CatalogCard*> planProducts (const OrvoModel& model)
{
    std::vector<const CatalogCard*> out;

    for (const auto& card : model.cards)
        if (card.allAccessIncluded && card.isPlugin())
            out.push_back (&card);

    for (const auto& card : model.cards)
        if (card.allAccessIncluded && ! card.isPlugin())
            out.push_back (&card);

    return out;
}

void addProductPageAction (OrvoStageScreen& screen, const juce::String& productId, std::vector<StagePlate::Action>& actions)
{
    auto& model = screen.getModel();
    const auto* card = model.findProduct (productId);

    // An unknown product or a purchase address that is not an http URL adds no button at all,
    // unlike BUY in productActions, which stays without a callback.
    if (card == nullptr || ! OrvoModel::isHttpUrl (card->purchaseURL))
        return;

    // The id is captured by value and the model by reference, so the press looks the product up
    // afresh.
    actions.push_back ({ "PRODUCT PAGE", [&model, productId] { model.openProductPage (productId); } });
}

// Builds the rail row for one product. In the store the row tells what the product is and whether
// it is on the account; in the library it tells the install state, version and progress.
RailRow::Item railRowFor (const OrvoStageScreen& screen, const CatalogCard& card)
{
    RailRow::Item item;
    item.id = card.id;
    item.title = displayName (card.id, card.name);

    bool found = false;
    const auto accent = productAccent (card, found);
    item.accent = found ? accent : juce::Colour (noAccent);
    // A plugin gets a stripe even without an accent of its own, in the noAccent colour; a pack
    // gets one only when an accent was found.
    item.accentStripe = found || card.isPlugin();

    if (screen.isStoreMode())
    {
        item.subtitle = storeSubtitle (card);
        item.status = onAccount (card) ? "OWNED" : "PAID";
        item.statusColour = juce::Colour (onAccount (card) ? ownedGreen : grey);
    }
    else
    {
        const auto state = productStateFor (screen.getModel(), card);
        item.subtitle = state.statusWord (! card.isPlugin());
        item.subtitleColour = state.statusColour (found ? accent : juce::Colour (grey));

        // Plugins show the installed version, or the latest one when none is recorded. Packs leave
        // the status empty.
        if (card.isPlugin())
            item.status = card.installedVersion.isNotEmpty() ? card.installedVersion : card.latestVersion;

        // Progress is set only here, so a store row shows none even while its product is busy.
        if (state.kind == ProductState::busy)
        {
            item.progress = state.progress;
            item.progressColour = found ? accent : juce::Colour (cyan);
        }
    }

    // Applies in both modes, so a free product in the store carries a FREE badge beside the status
    // OWNED.
    if (card.free)
    {
        item.showBadge = true;
        item.badge = "FREE";
        item.badgeColour = found ? accent : juce::Colour (cyan);
    }

    return item;
}

//==============================================================================
struct OrvoStageScreen::Builder
{
    OrvoStageScreen& screen;
    OrvoModel& model;

    void run()
    {
        std::vector<const CatalogCard*> plugins, packs;

        for (const auto& card : model.cards)
        {
            // The library lists only free or owned products; the store lists them all.
            if (! screen.storeMode && ! onAccount (card))
                continue;

            (card.isPlugin() ? plugins : packs).push_back (&card);
        }

        // Only the library's plugins are sorted here; storeSections has its own order. The stable
        // sort leaves equal plugins in the model's order, and packs keep that order in both modes.
        if (! screen.storeMode)
            std::stable_sort (plugins.begin(), plugins.end(), [] (auto* a, auto* b) { return libraryOrder (*a, *b); });

        // Also true before the first load has finished, so an empty catalogue at the start counts
        // as loading and not as "0 PRODUCTS".
        const bool loading = model.catalogueLoading || ! model.catalogueLoadedOnce;
        auto sections = screen.storeMode ? storeSections (plugins, packs, loading) : librarySections (plugins, packs, loading);

        // Must come before setSections: it reads the sections, which are moved away next, and may
        // change the selectedId passed along with them.
        selectFallback (sections);
        // The screen is captured through a named reference because the rail calls this after the
        // Builder has gone.
        screen.rail->setSections (std::move (sections), screen.selectedId,
                                  [&s = screen] (const juce::String& id) { s.selectProduct (id); });

        // The plan is not a product, so the ground gets an empty scene id for it.
        screen.railGround->setSceneId (screen.selectedId == allAccessPlanId ? juce::String() : screen.selectedId);

        const auto* card = model.findProduct (screen.selectedId);
        fillPlate (card);
        fillFace (card);
        fillShelf();
    }

    // The LIBRARY section is added even when it has no rows, so its label and loading state still
    // reach the rail; the packs section appears only when there are packs.
    std::vector<StageRail::Section> librarySections (const std::vector<const CatalogCard*>& plugins,
                                                     const std::vector<const CatalogCard*>& packs, bool loading)
    {
        std::vector<StageRail::Section> sections;

        StageRail::Section library;
        library.label = "LIBRARY";
        library.countText = loading ? juce::String() : countText ((int) plugins.size(), "1 PRODUCT", " PRODUCTS");
        library.loading = loading;
        for (auto* card : plugins)
            library.items.push_back (railRowFor (screen, *card));
        sections.push_back (std::move (library));

        if (! packs.empty())
            sections.push_back (packSection (packs, false));

        return sections;
    }

    // Takes plugins by value because it may sort them; the caller's list keeps its order.
    std::vector<StageRail::Section> storeSections (std::vector<const CatalogCard*> plugins,
                                                   const std::vector<const CatalogCard*>& packs, bool loading)
    {
        std::vector<StageRail::Section> sections;

        StageRail::Section store;
        store.label = "PLUGINS";
        store.countText = loading ? juce::String() : juce::String ((int) plugins.size()) + " ITEMS";
        store.loading = loading;
        store.categorised = true;

        // Sorts only if at least one plugin has a category. Without categories the rows stay in
        // the model's order.
        if (std::any_of (plugins.begin(), plugins.end(), [] (auto* c) { return c->pluginCategory.id.isNotEmpty(); }))
            std::stable_sort (plugins.begin(), plugins.end(), [] (auto* a, auto* b) { return storeOrder (*a, *b); });

        for (auto* card : plugins)
        {
            auto item = railRowFor (screen, *card);
            // The id is passed on unchanged and only the label is upper-cased.
            item.categoryId = card->pluginCategory.id;
            item.categoryLabel = card->pluginCategory.label.toUpperCase();
            store.items.push_back (std::move (item));
        }

        sections.push_back (std::move (store));

        if (! packs.empty())
            sections.push_back (packSection (packs, true));

        // The plan is added whatever the catalogue holds, even while it loads. Its row id is the
        // value that run, fillPlate and fillFace compare with to treat it apart from products.
        StageRail::Section plan;
        plan.label = "PLAN";
        plan.countText = "1 PLAN";
        RailRow::Item row;
        row.id = allAccessPlanId;
        row.title = "ALL-ACCESS";
        row.subtitle = "EVERY PLUGIN, EVERY PACK";
        row.status = "PLAN";
        row.accent = juce::Colour (cyan);
        row.accentStripe = true;
        plan.items.push_back (row);
        sections.push_back (std::move (plan));

        return sections;
    }

    // Shared by both modes. With headless set, every row gets the same category, so in the store
    // the packs belong to one group; library rows carry no category.
    StageRail::Section packSection (const std::vector<const CatalogCard*>& packs, bool headless)
    {
        StageRail::Section section;
        section.label = "SAMPLE PACKS";
        section.countText = countText ((int) packs.size(), "1 PACK", " PACKS");
        section.headless = headless;

        for (auto* card : packs)
        {
            auto item = railRowFor (screen, *card);
            if (headless)
            {
                item.categoryId = "sample-packs";
                item.categoryLabel = "SAMPLE PACKS";
            }
            section.items.push_back (std::move (item));
        }

        return section;
    }

    // Keeps the selection if some row has its id; otherwise moves it to the first row. With "a"
    // selected and rows "b" and "c", "b" becomes selected; with no rows the selection is cleared.
    void selectFallback (const std::vector<StageRail::Section>& sections)
    {
        juce::String first;

        for (const auto& section : sections)
            for (const auto& item : section.items)
            {
                if (item.id == screen.selectedId)
                    return;

                if (first.isEmpty())
                    first = item.id;
            }

        // Reached with equal ids when there are no rows and nothing was selected; returning avoids
        // reporting a change that did not happen.
        if (first == screen.selectedId)
            return;

        // Stored before the callback runs, so a listener that asks the screen sees the new id.
        screen.selectedId = first;

        if (screen.onSelectionChanged != nullptr)
            screen.onSelectionChanged (screen.selectedId);
    }

    // The content and actions are sent even when there is neither a plan nor a card. The empty
    // values then replace those of the product shown before.
    void fillPlate (const CatalogCard* card)
    {
        std::vector<StagePlate::Action> primary, secondary;
        StagePlate::Content content;
        juce::String highlight;

        if (screen.selectedId == allAccessPlanId)
        {
            content.shown = true;
            content.kicker = "PLAN";
            content.name = "ALL-ACCESS";
            content.tagline = planTagline;
            content.facts = { { "PLAN", "ALL-ACCESS" },
                              { "INCLUDES", juce::String ((int) planProducts (model).size()) + " PRODUCTS" },
                              { "LICENCE", "SUBSCRIPTION" } };
        }
        else if (card != nullptr)
        {
            productPlate (*card, content);
            productActions (*card, primary, secondary);
            // The same text as the label that notesAndUninstall adds; change the two together.
            highlight = "UNINSTALL";
        }

        screen.plate->setContent (std::move (content));
        screen.plate->setActions (std::move (primary), std::move (secondary), highlight);
    }

    // Fills the plate's texts for one product. The facts come from the built-in pack table when it
    // has a row, else from the version, formats and licence.
    void productPlate (const CatalogCard& card, StagePlate::Content& content)
    {
        const auto state = productStateFor (model, card);
        bool found = false;
        const auto accent = productAccent (card, found);

        content.shown = true;
        content.statusWord = state.statusWord (! card.isPlugin());
        content.statusColour = state.statusColour (found ? accent : juce::Colour (grey));
        content.statusDot = state.kind == ProductState::installed || state.kind == ProductState::updateAvailable;
        content.kicker = priceWord (card);
        content.formats = formatsText (card.compatibleWith);
        content.name = displayName (card.id, card.name);
        content.tagline = taglineFor (card);
        content.description = card.description;

        // The detail text is passed on only after a failure or while waiting for Live; in other
        // states it stays empty.
        if (state.kind == ProductState::failed || state.waitingForLive)
        {
            content.detail = state.detail;
            content.waitingForLive = state.waitingForLive;
        }

        // The table is asked only for packs, and a match ends here with its four facts in place of
        // the version facts.
        if (! card.isPlugin() && packFacts (card, content.facts))
            return;

        // The installed version counts only while the product is marked installed. With 1.2
        // installed and 1.3 the latest, VERSION reads 1.2; once it is not installed it reads 1.3.
        auto version = card.installed && card.installedVersion.isNotEmpty() ? card.installedVersion : card.latestVersion;
        // The placeholder word is blanked; the VERSION fact itself stays in the list with an empty
        // value.
        if (version == "Unknown")
            version = {};

        content.facts = { { "VERSION", version },
                          { "FORMATS", content.formats },
                          { "ARCHITECTURE", "WINDOWS 64-BIT" },
                          { "LICENCE", licenceWord (card) } };
    }

    // Chooses the plate's buttons from ownership first and install state second. A button with an
    // empty callback still appears in the list, as a label without an operation.
    void productActions (const CatalogCard& card, std::vector<StagePlate::Action>& primary,
                         std::vector<StagePlate::Action>& secondary)
    {
        const auto id = card.id;
        auto& m = model;
        // Binds a model method that takes a product id to this product. The returned function
        // holds its own copies of id and op, since both locals are gone when the button is
        // pressed.
        auto call = [&m, id] (void (OrvoModel::*op) (const juce::String&)) -> std::function<void()>
        {
            return [&m, id, op] { (m.*op) (id); };
        };

        // Returns before the install state is read, so a product that is not on the account never
        // gets install, update or uninstall buttons here.
        if (! onAccount (card))
        {
            std::function<void()> buy;
            if (OrvoModel::isHttpUrl (card.purchaseURL))
                buy = [&m, id] { m.openProductPage (id); };
            primary.push_back ({ "BUY", buy });
            addProductPageAction (screen, id, secondary);
            return;
        }

        const auto state = productStateFor (model, card);
        const bool isMaxDevice = id.equalsIgnoreCase (maxDeviceId);

        switch (state.kind)
        {
            case ProductState::busy:
                primary.push_back ({ state.busyWord(), nullptr });
                if (! isMaxDevice)
                    secondary.push_back ({ "CANCEL", [&m] { m.cancelDownload(); } });
                break;

            case ProductState::queued:
                // While waiting for Live there is only the label and no CANCEL. Otherwise CANCEL
                // takes just this product out of the queue, whereas busy and paused call
                // cancelDownload, which takes no id.
                if (state.waitingForLive)
                    primary.push_back ({ "WAITING FOR LIVE", nullptr });
                else
                    secondary.push_back ({ "CANCEL", call (&OrvoModel::removeFromQueue) });
                break;

            case ProductState::paused:
                secondary.push_back ({ "CANCEL", [&m] { m.cancelDownload(); } });
                break;

            case ProductState::readyToInstall:
                primary.push_back ({ "OPEN INSTALLER", call (&OrvoModel::openInstaller) });
                secondary.push_back ({ "SHOW IN FOLDER", call (&OrvoModel::revealInstaller) });
                break;

            case ProductState::installed:
                // An installed pack has a folder to show but nothing to open, so it gets no
                // release notes or uninstall button either.
                if (! card.isPlugin())
                {
                    primary.push_back ({ "OPEN FOLDER", call (&OrvoModel::revealInstaller) });
                    break;
                }
                primary.push_back ({ "OPEN", call (&OrvoModel::openProduct) });
                notesAndUninstall (card, secondary);
                break;

            case ProductState::updateAvailable:
                // UPDATE, RETRY, INSTALL and DOWNLOAD all call runPrimaryAction with the id; at
                // this level only the label differs.
                primary.push_back ({ "UPDATE", call (&OrvoModel::runPrimaryAction) });
                if (card.isPlugin())
                    notesAndUninstall (card, secondary);
                break;

            case ProductState::failed:
                primary.push_back ({ "RETRY", call (&OrvoModel::runPrimaryAction) });
                if (! isMaxDevice)
                    secondary.push_back ({ "OPEN FOLDER", [] { openDownloadsFolder(); } });
                break;

            // Takes each state not named above, and is the only on-account case that adds the
            // product page button.
            default:
                primary.push_back ({ card.isPlugin() ? "INSTALL" : "DOWNLOAD", call (&OrvoModel::runPrimaryAction) });
                addProductPageAction (screen, id, secondary);
                break;
        }
    }

    void notesAndUninstall (const CatalogCard& card, std::vector<StagePlate::Action>& secondary)
    {
        std::function<void()> openNotes;

        // Without notes the button is still added, but with an empty callback.
        if (! card.releaseNotes.isEmpty())
        {
            auto* panel = screen.notesPanel.get();
            // The title and notes are copied, so the panel shows the text as it was at this
            // rebuild. The panel itself is held as a plain pointer and must outlive the button.
            openNotes = [panel, title = displayName (card.id, card.name), notes = card.releaseNotes]
            {
                panel->open (title, notes);
            };
        }

        secondary.push_back ({ "RELEASE NOTES", openNotes });

        // 0 adds no button, 1 adds a working one, and any other value adds the label with an empty
        // callback.
        const auto uninstall = model.uninstallState (card.id);
        if (uninstall == 0)
            return;

        auto& m = model;
        secondary.push_back ({ "UNINSTALL", uninstall == 1 ? std::function<void()> ([&m, id = card.id] { m.uninstallProduct (id); })
                                                           : std::function<void()>() });
    }

    // Sets the face's fields directly, so the order matters: the product and video id first, then
    // the mode derived from them, then the repaint.
    void fillFace (const CatalogCard* card)
    {
        auto& face = *screen.stageFace;
        face.storeMode = screen.storeMode;

        if (screen.storeMode && screen.selectedId == allAccessPlanId)
        {
            std::vector<StageFace::PlanSwatch> swatches;
            for (auto* c : planProducts (model))
            {
                bool found = false;
                const auto accent = productAccent (*c, found);
                swatches.push_back ({ found ? accent : juce::Colour (grey), c->isPlugin() });
            }
            face.showPlan (std::move (swatches));
            return;
        }

        // Outside store mode the plan has no view of its own, so a selected plan id counts as no
        // product and the mode becomes nothing.
        face.hasProduct = card != nullptr && screen.selectedId != allAccessPlanId;

        if (face.hasProduct)
        {
            face.product = *card;
            face.videoId = parseVideoId (card->demoVideoURL, screen.videoHosts);
        }
        else
        {
            // Cleared so that the last product's video does not linger.
            face.videoId = {};
        }

        // A video is used only in the store; in the library a product with a demo video still
        // shows its artwork.
        face.mode = ! face.hasProduct ? StageFace::nothing
                  : (screen.storeMode && face.videoId.isNotEmpty() ? StageFace::video : StageFace::artwork);
        face.setInterceptsMouseClicks (face.mode == StageFace::video, false);
        face.repaint();
    }

    // First lists the tiles the shelf should hold, then matches them by position with the existing
    // ones, keeping, replacing, adding or removing as needed.
    void fillShelf()
    {
        std::vector<std::pair<ShelfTile::Item, std::function<void()>>> wanted;
        const auto band = pickShelfBand (model, (int) model.feed.posts.size());
        auto* s = &screen;

        // Kind 1 offers a product, the plan or both, and kind 2 shows blog posts. Another kind
        // leaves the list empty, so all tiles are removed at the end.
        if (band.kind == 1)
        {
            // An offered id that is no longer in the model simply adds no tile; the plan tile
            // below does not depend on it.
            if (const auto* offered = model.findProduct (band.offerProductId))
            {
                ShelfTile::Item item;
                bool found = false;
                const auto accent = productAccent (*offered, found);
                item.kicker = "IN STORE";
                item.title = displayName (offered->id, offered->name);
                item.subtitle = taglineFor (*offered);
                item.accent = found ? accent : juce::Colour();
                item.accentStripe = found;
                item.productId = offered->id;
                if (! offered->isPlugin())
                    item.artworkURLs = artworkUrls (*offered);

                wanted.push_back ({ item, [s, id = offered->id]
                                    {
                                        // Tested at the click and not at the rebuild, so a handler
                                        // set or removed later is respected.
                                        if (s->onOpenInStore != nullptr)
                                            s->onOpenInStore (id);
                                    } });
            }

            if (band.planTile)
            {
                ShelfTile::Item item;
                item.kicker = "PLAN";
                item.title = "ALL-ACCESS";
                item.subtitle = planTagline;
                item.planTile = true;
                wanted.push_back ({ item, [s]
                                    {
                                        if (s->onOpenInStore != nullptr)
                                            s->onOpenInStore (allAccessPlanId);
                                    } });
            }
        }
        else if (band.kind == 2)
        {
            for (auto index : pickBlogPosts ((int) model.feed.posts.size(), band.blogCount))
            {
                const auto& post = model.feed.posts[(size_t) index];
                ShelfTile::Item item;
                item.kicker = "FROM THE BLOG";
                item.title = post.title.toUpperCase();

                // Only the parts that exist are joined, so a post without a date reads "4 MIN
                // READ" with no dot after it.
                juce::StringArray parts;
                if (post.readingMinutes > 0)
                    parts.add (juce::String (post.readingMinutes) + " MIN READ");
                if (post.dateText().isNotEmpty())
                    parts.add (post.dateText());
                item.subtitle = parts.joinIntoString (middleDot);
                item.coverURL = post.coverURL;
                item.linkURL = post.url;

                // The address is copied, because the feed's posts may have been replaced by the
                // time of the click.
                wanted.push_back ({ item, [url = post.url] { openWebLink (url); } });
            }
        }

        // The screen's own height is used until an available height is set. 899 is compact and 900
        // is not; a height of 0, before any layout, is not compact either.
        const int h = screen.availableHeight > 0 ? screen.availableHeight : screen.getHeight();
        const bool compact = h > 0 && h < 900;

        // A tile showing the same thing is kept, so a press on it survives the rebuild.
        for (int i = 0; i < (int) wanted.size(); ++i)
        {
            auto& [item, onClick] = wanted[(size_t) i];
            // OwnedArray returns null for an index past its end, which marks a tile still to be
            // made.
            auto* tile = screen.tiles[i];

            if (tile == nullptr || ! sameTile (tile->getItem(), item))
            {
                auto* fresh = new ShelfTile (model, item, compact);
                // The true argument deletes the old tile as it is replaced. In the other branch i
                // equals the array's size, so add puts the new tile at the right index.
                if (tile != nullptr)
                    screen.tiles.set (i, fresh, true);
                else
                    screen.tiles.add (fresh);
                screen.stageContent->addAndMakeVisible (fresh);
                tile = fresh;
            }

            // Set on kept tiles too, because sameTile compares only what is shown and not the
            // callback.
            tile->onClick = onClick;
        }

        // The count may exceed what is left, and removeRange stops at the end: with 1 wanted and 3
        // present it asks for 3 from index 1 and deletes 2.
        screen.tiles.removeRange ((int) wanted.size(), screen.tiles.size());
    }
};

void OrvoStageScreen::rebuild()
{
    // Cleared before the work starts, so a request flagged during run, for instance from
    // onSelectionChanged, still stands afterwards.
    rebuildPending = false;
    ++rebuildCount;
    Builder { *this, model }.run();
    // Follows run because fillShelf gives new tiles no bounds.
    resized();
    repaint();
}

} // namespace brisel::orvolite::face
