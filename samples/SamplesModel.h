#pragma once

#include "platform/WorkerPool.h"
#include "samples/PackService.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::samples
{

class SampleFetcher;

/** The sample browser's view of the pack service: the pack directory, each pack's sample rows with
    their load state, and the pack ledger. Message thread only; each fetch runs on a short-lived
    thread of its own whose one posted answer is dropped once the model is gone. */
class SamplesModel
{
public:
    /** Told synchronously on the message thread after every change; listeners re-read the model. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void samplesModelChanged() = 0;
    };

    enum PackStatus
    {
        Unknown = 0,
        NotOnAccount = 1,
        OnThisComputer = 2,
        DownloadedBefore = 3,
        OnAccount = 4
    };

    /** Empty, with the fetcher (which must outlive the model) given this model's way to reach a
        pack's archive. */
    SamplesModel (OrvoModel& model, SampleFetcher& fetcherToUse);

    /** Drops every late answer, takes the archive access back from the fetcher and waits for the
        running fetches (each ends within its request time-out). */
    ~SamplesModel();

    /** The model of the registered SampleServices; the argument must be the catalogue model it was
        built with. */
    static SamplesModel& getInstance (OrvoModel& model);

    const OrvoModel& catalogueModel() const { return orvoModel; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Starts a directory-and-ledger refresh; unless forced, nothing while one runs. */
    void refresh (bool force);

    /** Starts fetching one pack's sample list; nothing while it is pending, nor (unforced) once loaded. */
    void requestPackSamples (const juce::String& packId, bool force);

    const Pack* findPack (const juce::String& packId) const;
    int packSamplesState (const juce::String& packId) const;
    const std::vector<Row>& rowsOf (const juce::String& packId) const;
    std::vector<const Row*> fileRows (const juce::String& packId) const;
    bool allPacksLoaded() const;
    bool isPackOnAccount (const juce::String& packId) const;
    /** A PackStatus; looks for the pack's zip on disk on every call. */
    int packStatus (const juce::String& packId) const;

    /** Changes whenever a pack's row list is replaced; a pointer into rowsOf or fileRows taken under
        another value may point at freed rows. The change is announced in the same call. */
    int rowsVersion() const { return rowsGeneration; }

    int pendingPackCount() const { return (int) pendingPacks.size(); }
    const std::map<juce::String, PackLedgerEntry>& packLedger() const { return ledger; }
    int packLedgerState() const { return ledgerState; }
    bool isLedgerRefused() const { return ledgerRefused; }

    /** Worker threads of every samples model that have not finished yet (tests wait for them). */
    static int runningWorkers();

private:
    struct RefreshAnswer;
    void applyRefresh (const RefreshAnswer& answer);
    void applyDirectory (std::vector<Pack> newPacks, bool ok, const juce::String& reasonText);
    void applyLedger (const std::vector<PackLedgerEntry>& entries, bool ok, bool refused, const juce::String& reasonText);
    void applyPackSamples (const juce::String& key, std::vector<Row> rows, const ApiResult& result);
    void notify();

    OrvoModel& orvoModel;
    SampleFetcher& fetcher;

public:
    std::vector<Pack> packs;
    int directoryState = 0;

private:
    std::map<juce::String, std::vector<Row>> rowsByPack;
    std::map<juce::String, int> listStateByPack;
    std::set<juce::String> pendingPacks;
    std::map<juce::String, PackLedgerEntry> ledger;
    int ledgerState = 0;
    bool ledgerRefused = false;
    int rowsGeneration = 0;

public:
    bool refreshing = false;

private:
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<std::atomic<bool>> alive;

    // Last, so the fetches are joined before anything they post to goes.
    platform::WorkerPool workers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplesModel)
};

} // namespace brisel::orvolite::samples
