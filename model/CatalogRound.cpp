/*
 * Builds the product shelf on a worker thread and delivers it to the model in up to three
 * messages: cached cards on a first load, the fresh shelf as soon as it is built, then the whole
 * result with the version row. The owned products and the version row are fetched on helper tasks
 * beside the manifest, and each task is waited for before its output is read. Posted messages
 * check the liveness flag before they touch the model, and each carries the session version the
 * round was started with.
 */
#include "model/CatalogRound.h"

#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "platform/Json.h"
#include "catalog/OrvoCatalog.h"
#include "model/InstalledScan.h"
#include "model/OrvoModel.h"
#include "model/ProductContent.h"
#include "model/SceneCache.h"

#include <future>
#include <unordered_set>

namespace brisel::orvolite::OrvoCatalog
{

namespace
{
    std::atomic<int> workersRunning { 0 };

    // Keep these ids in lower case: they are compared exactly with ids that have been lower-cased.
    const juce::StringArray hiddenProducts { "vantor" };

    // Shared, so that a card's word is a reference to one text instead of a new copy per card.
    const juce::String freeWord { "FREE" };
    const juce::String ownedWord { "OWNED" };
    const juce::String notOwnedWord { "NOT OWNED" };
    const juce::StringArray freeWhenUnsaid { "braxo", "toven-free" };

    /** "[Scan] <id>: probed=<n> found=<n> version=<version or ->", written into one buffer: the
        round writes it for every card. */
    juce::String scanLine (const juce::String& id, int probed, int found, const juce::String& version)
    {
        // The fixed words take 32 bytes, which leaves 16 for the two numbers and the dash. It is
        // only a size hint; a longer line still fits, as the string grows.
        static constexpr size_t fixedBytes = 48; // the words and two numbers
        juce::String line;
        line.preallocateBytes (fixedBytes + id.getNumBytesAsUTF8() + version.getNumBytesAsUTF8());
        line << "[Scan] " << id << ": probed=" << probed << " found=" << found << " version="
             << (version.isEmpty() ? juce::StringRef ("-") : juce::StringRef (version));
        return line;
    }

    bool isFreeWhenUnsaid (const juce::String& id)
    {
        for (const auto& free : freeWhenUnsaid)
            if (id.equalsIgnoreCase (free))
                return true;

        return false;
    }
} // namespace

// Called from the worker and from the owned-products task at the same time, hence the atomic
// counter. A session without a counter is allowed.
void Session::addStep() const
{
    if (steps != nullptr)
        ++*steps;
}

bool isHiddenProduct (const juce::String& productId)
{
    return hiddenProducts.contains (lowerCased (productId.trim()));
}

// The count drops once a worker has posted its last message, so 0 does not mean that the message
// thread has already handled it.
int roundsInFlight()
{
    return workersRunning.load();
}

void Shelf::buildCards (juce::Array<CatalogProduct> products, const juce::StringArray& ownedIds,
                        const Session& session, bool fromRound)
{
    // The plug-in folders are listed once here and the index is shared by all cards, so the
    // folders are not listed again for each product.
    const auto vst3 = Vst3Index::read();
    cards.reserve (cards.size() + (size_t) products.size());

    // A set, so that an account owning thousands of products is not searched once per card.
    const std::unordered_set<juce::String> owned (ownedIds.begin(), ownedIds.end());

    for (auto& product : products)
    {
        const auto id = lowerCased (product.id.trim());

        if (hiddenProducts.contains (id))
        {
            logRedacted ("[Catalog] " + product.id + " is hidden by product policy - not shown anywhere");
            continue;
        }

        // 2 marks a product as free and 0 leaves the decision to the list of ids above; with any
        // other value it is not free.
        const bool free = product.freeProduct == 2 || (product.freeProduct == 0 && isFreeWhenUnsaid (id));
        const bool isOwned = product.owned || owned.count (product.id) > 0;

        // The product is emptied by this move. Whatever is needed from it has to be read before,
        // and later code uses the card.
        CatalogCard card (std::move (product));
        card.free = free;
        card.owned = isOwned;
        card.accountKnown = fromRound;

        // Cached cards say nothing about ownership, because the account has not been asked yet: a
        // product that is not free gets an empty word instead of "NOT OWNED".
        if (fromRound)
            card.ownershipWord = card.free ? freeWord : (card.owned ? ownedWord : notOwnedWord);
        else
            card.ownershipWord = card.free ? freeWord : juce::String();

        // The Talmo product is the stand-alone application wherever it is listed, not a plug-in bundle.
        if (id == talmoProductId)
        {
            scanTalmoApp (card);
        }
        else
        {
            const auto scan = detectInstalled (card.id, card.name, vst3);
            applyInstalledScan (card, scan);
            logRedacted (scanLine (card.id, card.probeCount, scan.installs.size(), card.installedVersion));
        }

        loadContentItems (card, session);
        cards.push_back (std::move (card));
    }
}

// Appends to ids and leaves them untouched when the call fails. A JSON object without an
// owned_products array is still a success with 0 items.
ApiResult fetchOwnedProducts (const juce::String& email, const juce::String& token, juce::StringArray& ids)
{
    const auto url = config::apiBaseUrl() + "/api/getOwnedProducts?email=" + escapeQueryValue (email);
    auto result = callApi (url, "GET", {}, token);

    if (! result.ok)
        return result;

    const auto data = unwrapData (result.json);

    // A 200 that is no JSON object (a proxy's HTML page) says nothing about the user's products.
    if (! isJsonObject (data))
    {
        result.ok = false;
        logRedacted ("[Catalog] ownedProducts -> the answer is not a JSON object");
        return result;
    }

    // ids may already hold entries, so the log counts only the ones added here.
    const int before = ids.size();

    if (auto* elements = jsonMember (data, "owned_products").getArray())
        for (const auto& element : *elements)
        {
            if (! isJsonObject (element))
                continue;

            const auto status = jsonValueText (jsonMember (element, "status"));

            // An entry without a status counts as active; any other status, such as "expired",
            // leaves the product out.
            if (status.isEmpty() || status.equalsIgnoreCase ("active"))
                ids.add (jsonValueText (jsonMember (element, "product_id")).toLowerCase());
        }

    logRedacted ("[Catalog] ownedProducts -> " + juce::String (ids.size() - before) + " item(s)");
    return result;
}

Shelf fetchShelf (const Session& session)
{
    Shelf shelf;
    juce::StringArray ownedIds;
    ApiResult owned;
    // Declared after the variables its task writes to, so it is destroyed before them. The future
    // of std::async blocks in its destructor, which keeps those references valid even if this
    // function is left early.
    std::future<void> ownedTask;
    const bool signedIn = session.token.isNotEmpty();

    if (signedIn)
        ownedTask = std::async (std::launch::async, [&session, &owned, &ownedIds]
        {
            owned = fetchOwnedProducts (session.email, session.token, ownedIds);
            session.addStep();
        });

    juce::Array<CatalogProduct> products;
    const auto manifest = fetchProductsManifest (products);
    session.addStep();

    // A successful answer that lists no products is treated like a failed one, so it never
    // overwrites the cache with an empty catalogue.
    if (manifest.ok && ! products.isEmpty())
    {
        shelf.shelfLoaded = true;
        writeCache (manifest.json);
        // Has to come before buildCards, which takes the products away.
        face::SceneCache::instance().setSources (products);

        if (signedIn)
        {
            // The task writes owned and ownedIds without a lock, so neither may be read before
            // this wait.
            ownedTask.wait();
            shelf.accountAnswered = owned.ok;
            shelf.sessionRefused = owned.status == 401 || owned.reason == "unauthorized";

            // A refused session is also an unanswered account, so it is tested first to give the
            // more specific sentence.
            if (shelf.sessionRefused)
                shelf.errorText = sessionRenewedText;
            else if (! shelf.accountAnswered)
                shelf.errorText = productsNotLoadedText;
        }

        shelf.buildCards (std::move (products), ownedIds, session, true);
        return shelf;
    }

    // Without a signed-in user no task was started, and waiting on an empty future is undefined.
    if (ownedTask.valid())
        ownedTask.wait();

    // Status 0 selects the "could not be reached" sentence; any other status means that an answer
    // came but gave no usable catalogue.
    shelf.errorText = manifest.status != 0 ? catalogNotLoadedText : catalogNotReachedText;
    return shelf;
}

// A missing or empty cache gives the default shelf, with no cards and no error text.
Shelf shelfFromCache (const Session& session)
{
    Shelf shelf;
    juce::Array<CatalogProduct> products;

    if (! readCache (products) || products.isEmpty())
        return shelf;

    face::SceneCache::instance().setSources (products);
    shelf.buildCards (std::move (products), {}, session, false);
    shelf.shelfLoaded = true;
    return shelf;
}

Result fetchRound (const Session& session, const std::function<void (const Result&)>& progress)
{
    Result result;
    result.authStateVersion = session.authStateVersion;

    // Runs beside fetchShelf without a lock because the two write different members: this task
    // only talmoRow, the calling thread only shelf.
    auto versionTask = std::async (std::launch::async, [&result]
    {
        fetchVersionRow (talmoProductId, result.talmoRow);
    });

    result.shelf = fetchShelf (session);

    // The version task may still be writing at this point, so progress must not read talmoRow.
    if (progress)
        progress (result);

    versionTask.wait();
    return result;
}

void runRoundThread (OrvoModel* model, Session session, bool firstLoad, std::shared_ptr<std::atomic<bool>> alive)
{
    ++workersRunning;
    const int version = session.authStateVersion;

    if (firstLoad)
    {
        auto cached = shelfFromCache (session);

        // Posted before the round starts, so the cached cards are queued ahead of the fresh shelf
        // and cannot replace it.
        if (! cached.cards.empty())
            juce::MessageManager::callAsync ([model, alive, version, cards = std::move (cached.cards)]() mutable
            {
                if (alive->load())
                    model->applyCachedShelf (std::move (cards), version);
            });
    }

    auto result = fetchRound (session, [model, alive, version] (const Result& early)
    {
        // Copies only the shelf, since the rest of the result is still being filled in.
        juce::MessageManager::callAsync ([model, alive, version, shelf = early.shelf]
        {
            if (alive->load())
                model->applyEarlyShelf (shelf, version);
        });
    });

    juce::MessageManager::callAsync ([model, alive, result = std::move (result)]
    {
        if (alive->load())
            model->applyRound (result);
    });

    --workersRunning;
}

// Bypasses buildCards, so the content list is marked as loaded and the application scan is run
// here.
CatalogCard makeTalmoCard (const TalmoRelease& release)
{
    CatalogProduct product;
    product.id = talmoProductId;
    product.name = talmoDisplayName;
    product.description = "An AI assistant for Ableton Live and FL Studio. It reads your song and writes the part you ask for.";
    product.type = "plugin";
    product.latestVersion = release.latestVersion;
    product.windowsInstallerURL = release.windowsDownloadURL;
    product.tagline = "AI assistant for Ableton Live and FL Studio.";
    product.purchaseURL = config::resolveSetting ("ACCOUNT_PAGE_URL", makerWebSiteRoot + "/account").value;
    product.freeProduct = 1;

    CatalogCard card (product);
    card.contentLoaded = true;
    scanTalmoApp (card);
    return card;
}

} // namespace brisel::orvolite::OrvoCatalog
