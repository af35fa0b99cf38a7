/*
 * Keeps the session and the catalogue on the message thread and folds the results of background
 * rounds into them. Signing in or out raises the session version; a round carries the version it
 * started with, and the three apply functions drop its result once that is no longer current. Only
 * one round runs at a time, so a refresh for a new session waits for the old round to end.
 * Listeners are called synchronously and may destroy the model, so code that continues after a
 * notification first tests its own copy of `alive`.
 */
#include "model/OrvoModel.h"

#include "base/Constants.h"
#include "base/DeviceId.h"
#include "base/LogRedaction.h"
#include "base/SizeText.h"
#include "model/Clipboard.h"
#include "platform/Shell.h"

#include <algorithm>

namespace brisel::orvolite
{

namespace
{
    static constexpr int statusClearDelayMs = 2400;
    static constexpr int shownDeviceIdCharacters = 12;

    struct AliveChecker
    {
        // A reference, so the pointer it names must outlive the call; notifyListeners keeps a
        // local copy for this, because the member goes with the model.
        const std::shared_ptr<std::atomic<bool>>& flag;
        bool shouldBailOut() const noexcept { return ! flag->load(); }
    };
} // namespace

OrvoModel::OrvoModel() : alive (std::make_shared<std::atomic<bool>> (true))
{
    scenes.registerAsInstance();
    artwork.onChange = [this] { notifyListeners(); };

    // The downloader drops its posted callbacks once it is destroyed, and it goes before the
    // members these handlers touch.
    downloader.onItemReady = [this] (const juce::String& productId, const juce::String& itemId) { onItemReady (productId, itemId); };
    downloader.onFailed = [this] (const ContentDownloader::Failure& what) { onFailed (what); };
    downloader.onAllDone = [this] { onDownloadsFinished(); };
}

OrvoModel::~OrvoModel()
{
    shutDown();
}

void OrvoModel::shutDown()
{
    alive->store (false);
    stopTimer();
    statusClear.stopTimer();
    workers.stopAndJoin();

    // The joined round's result was dropped with the flag.
    catalogueLoading = false;
}

void OrvoModel::addListener (Listener* listener)
{
    listeners.add (listener);
}

void OrvoModel::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void OrvoModel::notifyListeners()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A listener may destroy the model (a sign-out tears the main view down); stop at once then.
    auto flag = alive;
    listeners.callChecked (AliveChecker { flag }, [] (Listener& l) { l.modelChanged(); });
}

// The version is raised before anything else changes, which makes a running round stale even when
// the same account signs in again.
void OrvoModel::signIn (const juce::String& newEmail, const juce::String& newToken)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto version = ++authStateVersion;
    logRedacted ("[Session] auth state version " + juce::String (version) + " (sign in)");

    email = newEmail;
    token = newToken;
    cards.clear();
    talmoCard.reset();
    catalogueError = {};
    statusText = {};

    // Nothing of the previous account's downloads and installs carries over: a ready installer,
    // lookups, a sticky status, the watches (which end once their id is cleared) and their texts.
    readyInstallerProductId = {};
    digestPending.clear();
    installStatusText = {};
    ++installStatusStamp;
    installWatchProductId = {};
    uninstallingProductId = {};
    uninstallStatusText = {};
    ++uninstallStatusStamp;
    queue.clear();
    pausedKind = 0;
    pausedProductId = {};
    clearFailure();
    justFinishedTitle = {};

    auto flag = alive;
    notifyListeners();

    // While an older session's round still runs, this call only sets roundForNewSession;
    // applyRound starts the new round when the old one reports.
    if (flag->load())
        refreshCatalogue();
}

// The cards stay in place here; the next signIn empties them.
void OrvoModel::signOut()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto version = ++authStateVersion;
    logRedacted ("[Session] auth state version " + juce::String (version) + " (sign out)");

    email = {};
    token = {};

    // The next session must not inherit this one's waiting, paused or failed downloads.
    queue.clear();
    pausedKind = 0;
    pausedProductId = {};
    clearFailure();
}

bool OrvoModel::isCurrentSession (int version) const
{
    return version == authStateVersion.load();
}

void OrvoModel::refreshCatalogue()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! alive->load())
        return;

    if (catalogueLoading)
    {
        // The running round belongs to an earlier session; its result will be dropped, so this
        // session gets its own round once that one ends.
        if (! isCurrentSession (roundAuthStateVersion))
            roundForNewSession = true;

        return;
    }

    // Set before the notification below: a listener that calls refreshCatalogue from it returns at
    // the guard above and cannot start a second round.
    catalogueLoading = true;
    catalogueError = {};
    // Each round gets a counter of its own, shared with its worker through the session.
    roundSteps = std::make_shared<std::atomic<int>> (0);
    roundAuthStateVersion = authStateVersion.load();
    roundForNewSession = false;

    OrvoCatalog::Session session { email, token, roundSteps, roundAuthStateVersion };
    // True only while no full round has been applied and no cards are held. It is read before the
    // notification, so a listener's changes do not affect it.
    const bool firstLoad = ! catalogueLoadedOnce && cards.empty();

    auto flag = alive;
    notifyListeners();

    if (! flag->load())
        return;

    if (! workers.start ([this, session = std::move (session), firstLoad, flag]
                         { OrvoCatalog::runRoundThread (this, session, firstLoad, flag); }))
    {
        // No thread (or shutting down): the round ends at once as unreachable, never stays loading.
        catalogueLoading = false;
        catalogueError = OrvoCatalog::catalogNotReachedText;
        notifyListeners();
    }
}

// Cached cards only fill an empty list and never replace what a round has brought.
// catalogueLoadedOnce stays false, so the early shelf and the full round can still replace them.
void OrvoModel::applyCachedShelf (std::vector<CatalogCard> cachedCards, int version)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (catalogueLoadedOnce || ! cards.empty() || cachedCards.empty() || ! isCurrentSession (version))
        return;

    cards = std::move (cachedCards);
    logRedacted ("[Catalog] boot drew " + juce::String ((int) cards.size())
                 + " card(s) from the cache; the account has not been asked yet");
    notifyListeners();
}

// Unlike the cached shelf, this one may replace cards already shown. The round is still running
// afterwards, so catalogueLoading is left alone; a refused or unloaded shelf is left to
// applyRound, which handles the refusal or the error text.
void OrvoModel::applyEarlyShelf (const OrvoCatalog::Shelf& shelf, int version)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (catalogueLoadedOnce || shelf.sessionRefused || ! shelf.shelfLoaded || ! isCurrentSession (version))
        return;

    cards = shelf.cards;
    earlyShelfShown = true;
    logRedacted ("[Catalog] round folded -> shelf drawn (" + juce::String ((int) cards.size()) + " card(s)" + ")");
    notifyListeners();
}

// The loading flag is cleared before the session check, because a stale round has ended too;
// otherwise the refreshCatalogue call below would stop at its guard and loading would never end.
void OrvoModel::applyRound (const OrvoCatalog::Result& result)
{
    JUCE_ASSERT_MESSAGE_THREAD

    catalogueLoading = false;

    // Example: a round starts at version 1, a sign-out makes it 2 and a sign-in 3, whose refresh
    // sets roundForNewSession. The result of version 1 is dropped and a round for version 3
    // starts. After the sign-out alone no round is waiting, and listeners are only told that
    // loading ended.
    if (! isCurrentSession (result.authStateVersion))
    {
        logRedacted ("[Catalog] round of auth state version " + juce::String (result.authStateVersion)
                     + " dropped; the session changed");

        if (roundForNewSession)
        {
            roundForNewSession = false;
            refreshCatalogue();
        }
        else
        {
            notifyListeners();
        }

        return;
    }

    roundForNewSession = false;

    if (result.shelf.sessionRefused)
    {
        logRedacted ("[Session] server refused the stored session (401) - signing out");

        // The handler may sign out and take the model with it, so no member is touched after this
        // call.
        if (onSessionRefused)
            onSessionRefused();

        return;
    }

    catalogueLoadedOnce = true;
    cards = result.shelf.cards;
    talmoCard.reset();

    auto& release = talmoRelease();
    const auto& row = result.talmoRow;

    // An offer needs the version, the address and the digest together; only the Mac version may be
    // empty. If one of the three is missing, the release kept from an earlier round is cleared as
    // well, so it is not offered further. `release` is a reference, so both branches write to what
    // talmoRelease() returns.
    if (row.answered && row.latestVersion.isNotEmpty() && row.windowsDownloadURL.isNotEmpty() && row.windowsSha256.isNotEmpty())
    {
        release = { row.latestVersion, row.windowsDownloadURL, row.windowsSha256, row.macLatestVersion };
        logRedacted ("[Talmo] release row: " + row.latestVersion + " "
                     + row.windowsDownloadURL.fromLastOccurrenceOf ("/", false, false)
                     + " sha=" + row.windowsSha256.substring (0, 12));
    }
    else
    {
        release = {};
        logRedacted (juce::String ("[Talmo] release row ") + (row.answered ? "INCOMPLETE" : "unreadable") + " -> no offer");
    }

    const bool manifestHasTalmo = std::any_of (cards.begin(), cards.end(),
                                               [] (const CatalogCard& card) { return card.id == talmoProductId; });

    // The separate card is made only when the manifest has none with this id, so the product does
    // not appear twice. It is built from the release set just above.
    if (! manifestHasTalmo)
        talmoCard = OrvoCatalog::makeTalmoCard (release);

    catalogueError = result.shelf.errorText;
    notifyListeners();
}

void OrvoModel::setCardsForTesting (std::vector<CatalogCard> newCards, std::optional<CatalogCard> newTalmoCard)
{
    cards = std::move (newCards);
    talmoCard = std::move (newTalmoCard);
}

const CatalogCard* OrvoModel::findProduct (const juce::String& productId) const
{
    for (const auto& card : cards)
        if (card.id == productId)
            return &card;

    if (talmoCard.has_value() && talmoCard->id == productId)
        return &*talmoCard;

    return nullptr;
}

// The pointers lead into `cards` and dangle once a round replaces the list, so they must not be
// kept across one.
std::vector<const CatalogCard*> OrvoModel::myProducts() const
{
    std::vector<const CatalogCard*> mine;

    for (const auto& card : cards)
        if (card.free || card.owned)
            mine.push_back (&card);

    return mine;
}

int OrvoModel::countPluginUpdates() const
{
    return (int) std::count_if (cards.begin(), cards.end(),
                                [] (const CatalogCard& card) { return card.isPlugin() && card.hasUpdate(); });
}

void OrvoModel::openProductPage (const juce::String& productId) const
{
    if (const auto* card = findProduct (productId))
        openWebLink (card->purchaseURL);
}

bool OrvoModel::isHttpUrl (const juce::String& text)
{
    // The qualifier is needed: a plain isHttpUrl would find this member first and call itself
    // without end.
    return orvolite::isHttpUrl (text);
}

juce::String OrvoModel::deviceIdForDisplay()
{
    const auto id = deviceId();
    return id.isEmpty() ? juce::String ("UNAVAILABLE") : id.substring (0, shownDeviceIdCharacters).toUpperCase();
}

// Copies the whole identifier, not the 12 characters shown on screen. A clipboard failure gives
// the same text as a missing identifier.
void OrvoModel::copyDeviceId()
{
    const auto id = deviceId();

    if (id.isNotEmpty() && clipboard().setText (id))
        showStatus ("DEVICE ID COPIED");
    else
        showStatus ("DEVICE ID UNAVAILABLE");
}

void OrvoModel::clearArtworkCache()
{
    const int removed = artwork.clearAll();
    auto text = juce::String ("ARTWORK CACHE CLEARED");

    if (removed > 0)
        text << " (" << removed << " FILES)";

    // Copied before showStatus, which notifies the listeners itself and may already end the model.
    auto flag = alive;
    showStatus (text);

    if (flag->load())
        notifyListeners();
}

juce::String OrvoModel::formatBytes (juce::int64 bytes)
{
    return face::sizeText (bytes);
}

void OrvoModel::showStatus (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    statusText = text;
    // Example: status A at 0 ms gets stamp 5 and status B at 1000 ms stamp 6. The restarted timer
    // is due at 3400 ms, and a call still holding stamp 5 would leave B standing.
    const auto stamp = ++statusStamp;

    // A newer status starts the wait again; the stamp guards a call that was already due.
    statusClear.onDue = [this, stamp]
    {
        if (! alive->load() || statusStamp != stamp)
            return;

        statusText = {};
        notifyListeners();
    };

    // Started before the notification, since a listener may destroy the model and nothing may
    // touch it afterwards.
    statusClear.startTimer (statusClearDelayMs);
    notifyListeners();
}

void openWebLink (const juce::String& url)
{
    // The check sees the text as given; blanks around it are removed only for opening.
    if (isHttpUrl (url))
        platform::shell().openAddress (url.trim());
}

} // namespace brisel::orvolite
