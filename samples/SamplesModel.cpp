/*
 * Keeps the pack directory, the account's ledger and the sample rows of each pack, and works out a
 * pack's status from them and from its zip on disk. Fetches run on workers and post their answers
 * to the message thread, where the apply methods fold them in and notify listeners. A successful
 * directory in turn requests the rows of its packs. In the state fields 0 means not settled yet, 1
 * settled and 2 failed, and a failure keeps the data already held. Pack ids are lower-cased before
 * they serve as map keys.
 */
#include "samples/SamplesModel.h"

#include "base/LogRedaction.h"
#include "model/OrvoModel.h"
#include "samples/PackFolders.h"
#include "samples/SampleFetcher.h"

namespace brisel::orvolite::samples
{

namespace
{
    // One count for the whole process, so it adds up the workers of all models alive at the time.
    std::atomic<int> workersRunning { 0 };

    // A directory refresh and a few pack lists at once; more wait their turn.
    static constexpr int workerThreads = 4;
    // Longer than one request's time-out, so a running fetch is waited for rather than killed.
    static constexpr int workersStopWaitMs = 60000;

    /** Counted from its queueing until the pool deletes it (run and posted, or taken off the queue). */
    class Worker final : public juce::ThreadPoolJob
    {
    public:
        explicit Worker (std::function<void()> workToRun) : juce::ThreadPoolJob ("samples model"), work (std::move (workToRun))
        {
            ++workersRunning;
        }

        ~Worker() override { --workersRunning; }

        JobStatus runJob() override
        {
            work();
            return jobHasFinished;
        }

    private:
        std::function<void()> work;
    };

    void launchWorker (platform::WorkerPool& pool, std::function<void()> work)
    {
        pool.addJob (new Worker (std::move (work)), true);
    }

    // The status number stands in when no reason came, so a status of 503 without a reason reads
    // "503".
    juce::String reasonTextOf (const ApiResult& result)
    {
        return result.reason.isNotEmpty() ? result.reason : juce::String (result.status);
    }

    // Returned by reference, so the empty list has to outlive the call.
    const std::vector<Row>& noRows()
    {
        static const std::vector<Row> empty;
        return empty;
    }
} // namespace

// Filled on the worker, then moved into the posted message. tokenSent tells a ledger that was
// never asked for from one whose fetch failed.
struct SamplesModel::RefreshAnswer
{
    std::vector<Pack> packs;
    ApiResult directory, ledger;
    std::vector<PackLedgerEntry> entries;
    bool tokenSent = false;
};

SamplesModel::SamplesModel (OrvoModel& model, SampleFetcher& fetcherToUse)
    : orvoModel (model), fetcher (fetcherToUse), alive (std::make_shared<std::atomic<bool>> (true)),
      workers (workerThreads, "Orvo samples model")
{
    fetcher.setArchiveAccess ([this] (const juce::String& packId)
    {
        RemoteArchive::Access access;

        if (auto* pack = findPack (packId))
            access.downloadEndpoint = pack->downloadEndpoint;

        // Read at each call, so a session token that changes later is picked up without setting
        // the callback again.
        access.token = orvoModel.sessionToken;
        return access;
    });
}

SamplesModel::~SamplesModel()
{
    // Cleared first, so answers already posted, or posted while the pool is being stopped, are
    // dropped. The callback goes next because it captures this.
    alive->store (false);
    fetcher.setArchiveAccess ({});
    workers.removeAllJobs (true, workersStopWaitMs);
}

int SamplesModel::runningWorkers() { return workersRunning.load(); }

void SamplesModel::addListener (Listener* listener)    { listeners.add (listener); }
void SamplesModel::removeListener (Listener* listener) { listeners.remove (listener); }

// g++ 12 takes the framework's on-stack iterator, which the list unlinks before returning, for a
// dangling pointer (a false report seen only with optimisation).
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ == 12
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void SamplesModel::notify()
{
    listeners.call ([] (Listener& l) { l.samplesModelChanged(); });
}
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ == 12
 #pragma GCC diagnostic pop
#endif

void SamplesModel::refresh (bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (refreshing && ! force)
        return;

    refreshing = true;

    // Falls back to 0 only when there is nothing to show. With packs on hand the state stays as it
    // was, so packStatus does not drop to Unknown during a refresh.
    if (packs.empty())
        directoryState = 0;

    if (ledger.empty() && ! ledgerRefused)
        ledgerState = 0;

    notify();

    // Copied here so the worker never reads the catalogue model.
    const auto token = orvoModel.sessionToken;

    launchWorker (workers, [this, token, flag = alive]
    {
        RefreshAnswer answer;
        answer.directory = fetchPackDirectory (answer.packs);
        answer.tokenSent = token.isNotEmpty();

        if (answer.tokenSent)
            answer.ledger = fetchPackLedger (token, answer.entries);

        juce::MessageManager::callAsync ([this, answer = std::move (answer), flag]
        {
            if (flag->load())
                applyRefresh (answer);
        });
    });
}

void SamplesModel::applyRefresh (const RefreshAnswer& answer)
{
    refreshing = false;
    applyDirectory (answer.packs, answer.directory.ok, reasonTextOf (answer.directory));

    if (answer.tokenSent)
    {
        // A refusal is a settled answer, not a failure: the ledger is emptied and its state
        // becomes 1, whereas other errors keep the old entries with state 2.
        const bool refused = answer.ledger.status == 401 || answer.ledger.reason == "unauthorized";
        applyLedger (answer.entries, answer.ledger.ok, refused, reasonTextOf (answer.ledger));
        return;
    }

    // Without a token the outcome is the same as a refusal, so packStatus is not held at Unknown
    // by a ledger that will not come.
    ledger.clear();
    ledgerRefused = true;
    ledgerState = 1;
    notify();
}

void SamplesModel::applyDirectory (std::vector<Pack> newPacks, bool ok, const juce::String& reasonText)
{
    if (! ok)
    {
        directoryState = 2;
        logRedacted ("[PackDirectory] okunamadi (" + juce::String ((int) packs.size()) + " pack elde): " + reasonText);
        notify();
        return;
    }

    packs = std::move (newPacks);
    directoryState = 1;

    for (const auto& pack : packs)
    {
        const auto key = pack.id.toLowerCase();

        // Rows that came with the directory only fill a gap and never replace a list already held.
        // The state stays 0, so the request below still fetches the pack's own list.
        if (rowsByPack.count (key) == 0 && ! pack.samples.empty())
        {
            rowsByPack[key] = pack.samples;
            ++rowsGeneration;
            listStateByPack[key] = 0;
        }
    }

    notify();

    // Copied: a listener may cause a new directory to be folded in while this runs.
    juce::StringArray ids;

    for (const auto& pack : packs)
        ids.add (pack.id);

    // Unforced, so packs whose list is loaded or on its way are skipped, while a list that failed
    // earlier is tried again.
    for (const auto& id : ids)
        requestPackSamples (id, false);
}

void SamplesModel::applyLedger (const std::vector<PackLedgerEntry>& entries, bool ok, bool refused,
                                const juce::String& reasonText)
{
    if (refused)
    {
        ledger.clear();
        ledgerRefused = true;
        ledgerState = 1;
        notify();
        return;
    }

    if (ok)
    {
        ledger.clear();

        // Entries for single samples are left out. Ids differing only in case share one key, and
        // the last entry wins.
        for (const auto& entry : entries)
            if (entry.sampleId.isEmpty())
                ledger[entry.product.toLowerCase()] = entry;

        ledgerRefused = false;
        ledgerState = 1;

        juce::StringArray ids;

        for (const auto& [id, entry] : ledger)
            ids.add (id);

        logRedacted ("[PackLedger] " + juce::String ((int) ledger.size()) + " satir: " + ids.joinIntoString (", "));
        notify();
        return;
    }

    ledgerState = 2;
    logRedacted ("[PackLedger] okunamadi (" + juce::String ((int) ledger.size()) + " satir elde): " + reasonText);
    notify();
}

void SamplesModel::requestPackSamples (const juce::String& packId, bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto key = packId.toLowerCase();

    // Even a forced request does not start a second fetch for a pack that has one pending.
    if (key.isEmpty() || pendingPacks.count (key) > 0)
        return;

    if (! force && packSamplesState (key) == 1)
        return;

    pendingPacks.insert (key);

    // A pack that already has rows keeps its state during a reload, so a loaded one still reads 1.
    if (rowsByPack.count (key) == 0)
        listStateByPack[key] = 0;

    notify();

    launchWorker (workers, [this, key, flag = alive]
    {
        std::vector<Row> rows;
        auto result = fetchPackSamples (key, rows);

        juce::MessageManager::callAsync ([this, key, rows = std::move (rows), result = std::move (result), flag]() mutable
        {
            if (flag->load())
                applyPackSamples (key, std::move (rows), result);
        });
    });
}

void SamplesModel::applyPackSamples (const juce::String& key, std::vector<Row> rows, const ApiResult& result)
{
    // Erased before listeners are told, so they see the pack as no longer pending and may request
    // it again.
    pendingPacks.erase (key);

    // A successful answer without rows is treated as a failure: earlier rows stay, and state 2
    // lets an unforced request try again.
    if (result.ok && ! rows.empty())
    {
        int withFile = 0;

        for (const auto& row : rows)
            if (row.file.isNotEmpty())
                ++withFile;

        // Taken before the move empties the vector. With 10 rows of which 7 have a file, the log
        // line gives 10, 7 and 3.
        const auto count = (int) rows.size();
        rowsByPack[key] = std::move (rows);
        ++rowsGeneration;
        listStateByPack[key] = 1;
        logRedacted ("[PackSamples] " + key + ": " + juce::String (count) + " satir (packSamples), " + juce::String (withFile)
                     + " tanesi arsiv dosyasi, " + juce::String (count - withFile) + " magaza render'i listelenmiyor");
        notify();
        return;
    }

    listStateByPack[key] = 2;
    logRedacted ("[PackSamples] " + key + ": liste okunamadi (" + juce::String ((int) rowsOf (key).size()) + " satir elde): "
                 + reasonTextOf (result));
    notify();
}

// The pointer leads into the pack list and is good only until applyDirectory replaces that list.
const Pack* SamplesModel::findPack (const juce::String& packId) const
{
    const auto wanted = packId.toLowerCase();

    for (const auto& pack : packs)
        if (pack.id.toLowerCase() == wanted)
            return &pack;

    return nullptr;
}

int SamplesModel::packSamplesState (const juce::String& packId) const
{
    if (auto found = listStateByPack.find (packId.toLowerCase()); found != listStateByPack.end())
        return found->second;

    return 0;
}

const std::vector<Row>& SamplesModel::rowsOf (const juce::String& packId) const
{
    if (auto found = rowsByPack.find (packId.toLowerCase()); found != rowsByPack.end())
        return found->second;

    return noRows();
}

// The pointers lead into the held rows, so they must not be kept past the next applyPackSamples
// for this pack.
std::vector<const Row*> SamplesModel::fileRows (const juce::String& packId) const
{
    std::vector<const Row*> result;

    for (const auto& row : rowsOf (packId))
        if (row.file.isNotEmpty())
            result.push_back (&row);

    return result;
}

// Failed lists count as done, so one pack that cannot be read does not hold this at false. A pack
// in state 0 does, even when no fetch is pending for it.
bool SamplesModel::allPacksLoaded() const
{
    if (refreshing || directoryState == 0 || ! pendingPacks.empty())
        return false;

    for (const auto& pack : packs)
        if (packSamplesState (pack.id) == 0)
            return false;

    return true;
}

bool SamplesModel::isPackOnAccount (const juce::String& packId) const
{
    if (ledger.count (packId.toLowerCase()) > 0)
        return true;

    // Catalogue ids are lower-cased; the directory may spell a pack "MyPack".
    if (auto* card = orvoModel.findProduct (packId.toLowerCase()))
        return card->free || card->owned;

    return false;
}

int SamplesModel::packStatus (const juce::String& packId) const
{
    // A failed fetch (2) passes here, and the status then rests on whatever was kept from before.
    if (directoryState == 0 || ledgerState == 0)
        return Unknown;

    const auto zip = packZipFile (packId);
    // A missing or zero-byte zip counts as absent.
    const bool zipPresent = zip != juce::File() && zip.getSize() > 0;

    // The ledger is asked before the catalogue: a pack listed there without a zip is
    // DownloadedBefore, while an owned one not listed is OnAccount.
    if (ledger.count (packId.toLowerCase()) > 0)
        return zipPresent ? OnThisComputer : DownloadedBefore;

    auto* card = orvoModel.findProduct (packId.toLowerCase());

    // Decided before the zip is considered, so a zip on disk alone does not make a pack
    // OnThisComputer.
    if (card == nullptr || ! (card->free || card->owned))
        return NotOnAccount;

    return zipPresent ? OnThisComputer : OnAccount;
}

} // namespace brisel::orvolite::samples
