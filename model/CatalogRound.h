#pragma once

#include "service/ApiClient.h"
#include "catalog/CatalogCard.h"
#include "catalog/VersionRow.h"
#include "model/TalmoRelease.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brisel::orvolite
{

class OrvoModel;

/*  The catalogue round: manifest, the user's products and the Talmo version row, fetched on one
    worker thread per round and folded into the model by posted messages.
*/
namespace OrvoCatalog
{

/** What a round knows of the session it was started for; copied on the message thread. */
struct Session
{
    juce::String email;
    juce::String token;
    std::shared_ptr<std::atomic<int>> steps;   // the round's finished steps, read by the loading overlay
    int authStateVersion = 0;                  // the model's session the round belongs to

    void addStep() const;
};

/** The product part of a round. A default shelf is empty with every flag false. */
struct Shelf
{
    std::vector<CatalogCard> cards;
    bool shelfLoaded = false;
    bool accountAnswered = false;
    bool sessionRefused = false;
    juce::String errorText;

    /** Appends a card for every product that is not hidden, in order; the products are moved into
        the cards. Runs the installed scan and the content list of each card; may block on the
        network (worker thread). */
    void buildCards (juce::Array<CatalogProduct> products, const juce::StringArray& ownedIds,
                     const Session& session, bool fromRound);
};

/** The outcome of one round. */
struct Result
{
    Shelf shelf;
    VersionRow talmoRow;
    int authStateVersion = 0;
};

// Error sentences of a round.
inline const juce::String sessionRenewedText       { "Your Brisel connection was renewed. Sign in again to continue." };
inline const juce::String productsNotLoadedText    { "Your products could not be loaded. Check your connection." };
inline const juce::String catalogNotLoadedText     { "The product catalog could not be loaded." };
inline const juce::String catalogNotReachedText    { "The product catalog could not be reached. Check your connection." };

/** The worker's body: the cached shelf on a first load, the round, and the folds, each posted to
    the message thread with the model's liveness flag. */
void runRoundThread (OrvoModel* model, Session session, bool firstLoad, std::shared_ptr<std::atomic<bool>> alive);

/** The shelf from the catalogue cache, without asking about the user. Worker thread. */
Shelf shelfFromCache (const Session& session);

/** One full round; progress is called once, on this thread, as soon as the shelf is built. */
Result fetchRound (const Session& session, const std::function<void (const Result&)>& progress);

/** Manifest, the user's products, the cache write and the cards. Blocking. */
Shelf fetchShelf (const Session& session);

/** The user's active products, lower-cased ids appended to ids. An ok answer that holds no JSON
    object (an HTML page, for instance) counts as a failure. Blocking. */
ApiResult fetchOwnedProducts (const juce::String& email, const juce::String& token, juce::StringArray& ids);

/** True for ids that never become a card (trimmed, any case). */
bool isHiddenProduct (const juce::String& productId);

/** The extra card of the Talmo application, for a manifest that lists none. Scans for the
    application; message thread. */
CatalogCard makeTalmoCard (const TalmoRelease& release);

/** Round workers that have not finished yet (they may still log and post). Any thread. */
int roundsInFlight();

} // namespace OrvoCatalog

} // namespace brisel::orvolite
