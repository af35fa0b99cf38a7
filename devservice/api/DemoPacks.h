#pragma once

#include "devservice/DevService.h"
#include "devservice/api/DemoSounds.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace brisel::orvolite::devservice
{

/** The stand-in's sample packs: the pack directory, the per-pack sample lists, the download
    ledger, the pack download address endpoint, the storage at its signed addresses and the
    peaks of every sound. The archives are built into a cache folder the first time anything needs
    them. Handlers run on the server's threads; every member here is thread-safe. */
class DemoPacks : public std::enable_shared_from_this<DemoPacks>
{
public:
    /** What the packs need of the accounts: the e-mail of a valid token (empty when it is not),
        and whether an account owns a product. Both are called on the server's threads. */
    struct Accounts
    {
        std::function<juce::String (const juce::String& token)> verifyToken;
        std::function<bool (const juce::String& email, const juce::String& productId)> owns;
    };

    /** How the storage of one pack answers. */
    enum class StorageMode
    {
        normal,
        ignoreRange,  // 200 with the whole archive
        cutShort,     // announces the whole range, closes halfway
        lengthen,     // sends more bytes than the range holds
        corrupt,      // flips a byte inside every answered range
        expired       // every signed address of the pack is refused with 403
    };

    /** Signed addresses live a little longer than the client trusts them (225 s and 2,700 s). */
    static constexpr juce::int64 previewAddressSeconds = 300;
    static constexpr juce::int64 downloadAddressSeconds = 3000;
    static constexpr int samplesPerPage = 20;
    static constexpr int peaksPerSound = 128;

    explicit DemoPacks (juce::File cacheFolder);

    /** Until this is called every token is refused. */
    void setAccounts (Accounts accounts);
    ~DemoPacks();

    /** Registers the pack endpoints on the server; the handlers share ownership of packs. */
    static void install (DevService& service, const std::shared_ptr<DemoPacks>& packs);

    /** Builds the archives that are not in the cache folder yet and reads every sound's length and
        peaks back from them; then serves the storage. Blocks; runs once, later calls give the
        first outcome. Needs install() first, and the object owned by a shared pointer. */
    juce::Result prepare();

    /** The pack's archive in the cache folder (it may not be built yet). */
    juce::File archiveFile (const juce::String& packId) const;

    /** The storage address of a pack's archive signed to expire at this Unix time. */
    juce::String signStorageAddress (const juce::String& packId, juce::int64 expiresAt) const;

    /** Makes the address endpoint refuse a pack ("*": every pack) with this status and reason
        word (empty: none); status 0 answers normally again. */
    void setAddressAnswer (const juce::String& packId, int status, const juce::String& reason = {});

    void setStorageMode (const juce::String& packId, StorageMode mode);

    /** The demo packs, as the directory lists them. */
    static const std::vector<DemoPackDefinition>& definitions() { return demoPackDefinitions(); }

private:
    struct SoundFacts
    {
        juce::int64 bytes = 0, durationMs = 0;
        juce::Array<juce::var> peaks;
    };

    struct LedgerEntry
    {
        juce::String first, last;
        int count = 0;
    };

    struct Scripted
    {
        int status = 0;
        juce::String reason;
    };

    Reply downloadAddress (const LoggedRequest&, const juce::String& pathPackId);
    Reply packDirectory (const LoggedRequest&);
    Reply packSamples (const LoggedRequest&);
    Reply packDownloads (const LoggedRequest&);
    Reply peaks (const LoggedRequest&);
    std::optional<Reply> checkStorage (const juce::String& packId, const LoggedRequest&) const;

    const DemoPackDefinition* find (const juce::String& packId) const;
    juce::String storagePath (const juce::String& packId) const;
    juce::String signature (const juce::String& path, juce::int64 expiresAt) const;
    juce::String baseUrl() const;
    juce::Result readFacts();

    const juce::File cacheFolder;
    Accounts accountsNow() const;

    Accounts accounts;   // guarded by lock
    DevService* server = nullptr;   // set by install; outlives its handlers
    juce::MemoryBlock secret;

    std::once_flag prepared;
    juce::Result preparedResult { juce::Result::ok() };
    std::map<juce::String, std::vector<SoundFacts>> facts;   // written once by prepare

    mutable std::mutex lock;
    std::map<juce::String, Scripted> scripted;
    std::map<juce::String, StorageMode> modes;
    std::map<juce::String, std::map<juce::String, LedgerEntry>> ledger;   // e-mail -> pack id -> entry

    JUCE_DECLARE_NON_COPYABLE (DemoPacks)
};

} // namespace brisel::orvolite::devservice
