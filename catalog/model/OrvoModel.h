#pragma once

#include "catalog/CatalogCard.h"
#include "catalog/model/ArtworkCache.h"
#include "catalog/model/BlogFeed.h"
#include "catalog/model/CatalogRound.h"
#include "catalog/model/SorvikCoordinator.h"
#include "install/ContentDownloader.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisel::orvolite
{

/** The one back-end object of the main view: the session, the catalogue cards, the cover pictures
    and the listeners. A message-thread object: every member is read and written there, except the
    round's step counter. Work that leaves the thread returns by posted messages that carry a copy
    of `alive` and do nothing once the model is gone. */
class OrvoModel : public juce::Timer
{
public:
    /** Told, synchronously on the message thread, that something in the model changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void modelChanged() = 0;
    };

    OrvoModel();

    /** Clears `alive` first, so every pending callback and posted message does nothing. */
    ~OrvoModel() override;

    /** Registering twice has no effect; removing or adding during a notification is safe. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void notifyListeners();

    /** Starts a new session: empty cards, a fresh round. */
    void signIn (const juce::String& newEmail, const juce::String& newToken);

    /** Ends the session: the e-mail and the token are forgotten and a running round's result
        will not be applied. The callers do the rest of signing out. */
    void signOut();

    /** Starts a catalogue round unless one is running. */
    void refreshCatalogue();

    /** The first card with exactly this id, else the Talmo card when it matches, else null.
        Valid until the cards change. */
    const CatalogCard* findProduct (const juce::String& productId) const;

    /** The cards that are free or owned, in order; never the Talmo card. */
    std::vector<const CatalogCard*> myProducts() const;

    /** Plug-in cards with an update. */
    int countPluginUpdates() const;

    /** Opens the product's purchase page when it is a web address; otherwise nothing. */
    void openProductPage (const juce::String& productId) const;

    static bool isHttpUrl (const juce::String& text);

    /** The device identifier's first 12 characters upper-cased, or "UNAVAILABLE". */
    static juce::String deviceIdForDisplay();

    void copyDeviceId();
    void clearArtworkCache();
    static juce::String formatBytes (juce::int64 bytes);

    /** Shows the text as the status line for 2400 ms unless a newer one replaces it. */
    void showStatus (const juce::String& text);

    // The three folds of a round (message thread).
    void applyCachedShelf (std::vector<CatalogCard> cachedCards, int roundAuthStateVersion);
    void applyEarlyShelf (const OrvoCatalog::Shelf& shelf, int roundAuthStateVersion);
    void applyRound (const OrvoCatalog::Result& result);

    /** Puts the model into a chosen state. Tests only. */
    void setCardsForTesting (std::vector<CatalogCard> newCards, std::optional<CatalogCard> newTalmoCard = {});

    void timerCallback() override;

    //==============================================================================
    std::function<void()> onSessionRefused;
    juce::String email;
    juce::String token;
    const juce::String& sessionToken = token;
    std::atomic<int> authStateVersion { 0 };
    std::vector<CatalogCard> cards;
    std::optional<CatalogCard> talmoCard;
    bool catalogueLoading = false;
    bool catalogueLoadedOnce = false;
    bool earlyShelfShown = false;
    std::shared_ptr<std::atomic<int>> roundSteps;
    bool maxDeviceRunning = false;
    juce::String readyInstallerProductId;
    juce::String maxDeviceError;
    blog::Feed feed;
    juce::String catalogueError;
    juce::String statusText;
    juce::int32 statusStamp = 0;
    ContentDownloader downloader;
    ArtworkCache artwork;

private:
    bool isCurrentSession (int roundAuthStateVersion) const;

    juce::ListenerList<Listener> listeners;
    int roundAuthStateVersion = 0;      // the session the running round was started for
    bool roundForNewSession = false;    // a refresh arrived for another session while a round ran

public:
    std::shared_ptr<std::atomic<bool>> alive;
    std::shared_ptr<sorvik::Coordinator> maxDeviceCoordinator;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvoModel)
};

/** Opens a web address in the default browser; anything that fails isHttpUrl is ignored. */
void openWebLink (const juce::String& url);

} // namespace brisel::orvolite
