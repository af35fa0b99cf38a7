/*
 * Lists the demo packs and their sounds, hands out signed addresses that run out, and checks those
 * signatures when an archive is fetched. The costly work waits for the first need: prepare builds
 * absent archives, reads lengths and peaks back from them and then hosts them, so a handler calls
 * it before it touches facts or signs an address. A download takes two requests: downloadAddress
 * checks the account and redirects, and checkStorage recomputes the signature at the target. The
 * lock guards the accounts, scripted answers, storage modes and ledger; facts need none, being
 * written inside prepare's single run. The server must be set by install before the first prepare,
 * because a failure there is final.
 */
#include "devservice/api/DemoPacks.h"

#include "platform/Crypto.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <iostream>

namespace brisel::orvolite::devservice
{

namespace
{
    static constexpr size_t secretBytes = 32;
    static constexpr int maxPages = 1000;   // a page number past every pack's end

    juce::int64 nowSeconds()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    juce::var object()
    {
        return juce::var (new juce::DynamicObject());
    }

    // The var has to come from object(): for other values getDynamicObject returns null.
    void set (juce::var& o, const char* name, const juce::var& value)
    {
        o.getDynamicObject()->setProperty (name, value);
    }

    Reply refusal (int status, const juce::String& reason)
    {
        auto answer = object();
        set (answer, "ok", false);

        if (reason.isNotEmpty())
            set (answer, "reason", reason);

        return Reply::json (answer, status);
    }

    // Wraps the data for the listing endpoints; peaks answers without this wrapper.
    Reply okReply (const juce::var& data)
    {
        auto answer = object();
        set (answer, "ok", true);
        set (answer, "data", data);
        return Reply::json (answer);
    }

    // "Bearer abc" gives "abc"; "bearer abc" gives an empty token, as the scheme's case has to
    // match.
    juce::String bearerOf (const LoggedRequest& request)
    {
        const auto header = request.header ("Authorization").trim();
        return header.startsWith ("Bearer ") ? header.substring (7).trim() : juce::String();
    }

    juce::var textArray (const juce::StringArray& texts)
    {
        juce::Array<juce::var> list;

        for (const auto& t : texts)
            list.add (t);

        return list;
    }

    // There is no default case, so compilers can warn when a new mode is left out. For a value
    // outside the enum, setStorageMode leaves the file's fault as it was.
    std::optional<FileFault> faultFor (DemoPacks::StorageMode mode)
    {
        switch (mode)
        {
            case DemoPacks::StorageMode::normal:      return FileFault::none;
            case DemoPacks::StorageMode::ignoreRange: return FileFault::ignoreRange;
            case DemoPacks::StorageMode::cutShort:    return FileFault::shortBody;
            case DemoPacks::StorageMode::lengthen:    return FileFault::longBody;
            case DemoPacks::StorageMode::corrupt:     return FileFault::corruptBytes;
            case DemoPacks::StorageMode::expired:     return FileFault::none;   // refused by the signature check
        }

        return std::nullopt;
    }
} // namespace

DemoPacks::DemoPacks (juce::File folder)
    : cacheFolder (std::move (folder)), secret (secretBytes)
{
    // A fresh secret every run: addresses signed by an earlier run never verify.
    if (! platform::randomBytes (secret.getData(), secret.getSize()))
        jassertfalse;
}

DemoPacks::~DemoPacks()
{
    platform::wipe (secret.getData(), secret.getSize());
}

void DemoPacks::setAccounts (Accounts a)
{
    const std::lock_guard<std::mutex> guard (lock);
    accounts = std::move (a);
}

// Hands out a copy so that the callbacks run without the lock; one that called back into this
// class would otherwise block on it.
DemoPacks::Accounts DemoPacks::accountsNow() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return accounts;
}

void DemoPacks::install (DevService& service, const std::shared_ptr<DemoPacks>& packs)
{
    packs->server = &service;

    // The empty pack id makes downloadAddress take the pack from the product query.
    service.handle ("GET", "/api/downloadPack", [packs] (const LoggedRequest& r) { return packs->downloadAddress (r, {}); });
    service.handle ("GET", "/api/packDirectory", [packs] (const LoggedRequest& r) { return packs->packDirectory (r); });
    service.handle ("GET", "/api/packSamples", [packs] (const LoggedRequest& r) { return packs->packSamples (r); });
    service.handle ("GET", "/api/getPackDownloads", [packs] (const LoggedRequest& r) { return packs->packDownloads (r); });
    service.handle ("GET", "/api/peaks", [packs] (const LoggedRequest& r) { return packs->peaks (r); });

    // The path form of the endpoint: the pack id is the last segment.
    for (const auto& pack : definitions())
        service.handle ("GET", "/api/downloadPack/" + pack.id, [packs, id = pack.id] (const LoggedRequest& r)
        {
            return packs->downloadAddress (r, id);
        });
}

juce::File DemoPacks::archiveFile (const juce::String& packId) const
{
    return cacheFolder.getChildFile (packId.toLowerCase() + ".zip");
}

juce::String DemoPacks::baseUrl() const
{
    // Without a server the addresses come out relative instead of dereferencing null.
    return server != nullptr ? server->baseUrl() : juce::String();
}

juce::String DemoPacks::storagePath (const juce::String& packId) const
{
    // This path goes into the signature, so hosting, signing and fault setting all have to take it
    // from here.
    return "/storage/" + packId.toLowerCase() + ".zip";
}

// Only the request's side is lower-cased, so the ids in definitions() have to be lower case
// already. The result points into that list, which must stay in place while a caller uses it.
const DemoPackDefinition* DemoPacks::find (const juce::String& packId) const
{
    const auto key = packId.trim().toLowerCase();

    for (const auto& pack : definitions())
        if (pack.id == key)
            return &pack;

    return nullptr;
}

//==============================================================================
juce::Result DemoPacks::prepare()
{
    // Requests that arrive during the first run wait for it to end. The early returns below count
    // as a finished run too, so a failure is not tried again but handed to all later callers.
    std::call_once (prepared, [this]
    {
        if (server == nullptr)
        {
            preparedResult = juce::Result::fail ("the packs are not installed on a server");
            return;
        }

        for (const auto& pack : definitions())
        {
            const auto file = archiveFile (pack.id);

            // A file with any content is reused unchanged; a missing or empty one has size 0 and
            // is built.
            if (file.getSize() > 0)
                continue;

            if (auto built = buildDemoPackZip (pack, file); built.failed())
            {
                preparedResult = built;
                return;
            }

            std::cerr << "[devservice] built demo pack " << file.getFullPathName() << std::endl;
        }

        // Comes before the hosting, so no archive is served unless the sounds of all packs could
        // be read.
        if (preparedResult = readFacts(); preparedResult.failed())
            return;

        for (const auto& pack : definitions())
        {
            FileOptions options;
            options.contentType = "application/zip";
            // The check shares ownership of this object, which therefore has to be held by a
            // shared_ptr.
            server->hostFile (storagePath (pack.id), archiveFile (pack.id), options,
                              [self = shared_from_this(), id = pack.id] (const LoggedRequest& r) { return self->checkStorage (id, r); });
        }
    });

    // No lock is needed: call_once makes the finished run's writes visible to whoever returns from
    // it.
    return preparedResult;
}

// Stores one entry per sound in the order of pack.sounds. packSamples and peaks look facts up by
// that position, so an unreadable sound ends the run instead of being skipped.
juce::Result DemoPacks::readFacts()
{
    juce::WavAudioFormat wav;

    for (const auto& pack : definitions())
    {
        // Read back from the archive itself, so the lists and peaks describe what storage serves.
        juce::ZipFile zip (archiveFile (pack.id));
        auto& list = facts[pack.id];

        for (const auto& sound : pack.sounds)
        {
            // The name has to match in case. A missing one gives index -1, for which getEntry
            // returns null, and that leaves the reader empty.
            const auto index = zip.getIndexOfFileName (sound.path, false);
            const auto* entry = zip.getEntry (index);
            std::unique_ptr<juce::AudioFormatReader> reader;

            if (entry != nullptr)
                reader.reset (wav.createReaderFor (zip.createStreamForEntry (index), true));

            // The rate is a divisor below, and a sound without samples would leave the buckets
            // nothing to read.
            if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0)
                return juce::Result::fail (archiveFile (pack.id).getFullPathName() + ": unreadable " + sound.path
                                           + " (delete the file to build it again)");

            juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);

            SoundFacts f;
            // The size of the wav itself, not the space it takes in the archive.
            f.bytes = entry->uncompressedSize;
            // For example, 66150 samples at 44100 per second give 1500 ms.
            f.durationMs = (juce::int64) std::llround ((double) reader->lengthInSamples * 1000.0 / reader->sampleRate);

            const auto length = samples.getNumSamples();

            for (int bucket = 0; bucket < peaksPerSound; ++bucket)
            {
                // The product is taken in 64 bits, as length times bucket could overflow an int.
                // With 10 samples in 4 buckets the starts are 0, 2, 5 and 7, and each bucket ends
                // where the next begins.
                const auto start = (int) ((juce::int64) length * bucket / peaksPerSound);
                // A sound with fewer samples than buckets would give empty ranges, so a bucket
                // holds at least one sample. With 2 samples in 4 buckets, the first two read
                // sample 0 and the last two sample 1.
                const auto end = std::max (start + 1, (int) ((juce::int64) length * (bucket + 1) / peaksPerSound));
                float peak = 0.0f;

                // Keeps the loudest channel; the magnitude is absolute, so negative swings count
                // as well.
                for (int channel = 0; channel < samples.getNumChannels(); ++channel)
                    peak = std::max (peak, samples.getMagnitude (channel, start, std::min (end, length) - start));

                f.peaks.add (std::round ((double) peak * 10000.0) / 10000.0);   // four places are plenty for a drawing
            }

            list.push_back (std::move (f));
        }
    }

    return juce::Result::ok();
}

//==============================================================================
juce::String DemoPacks::signature (const juce::String& path, juce::int64 expiresAt) const
{
    // Path and expiry are both signed, so an address cannot be moved to another pack or given a
    // later expiry without a new signature.
    const auto message = path + "\n" + juce::String (expiresAt);
    // Has room for the largest digest; SHA-256 fills 32 bytes, and macLength passes that on.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC (EVP_sha256(), secret.getData(), (int) secret.getSize(),
          reinterpret_cast<const unsigned char*> (message.toRawUTF8()), message.getNumBytesAsUTF8(), mac, &macLength);
    // checkStorage lower-cases the signature it is given, so these digits have to be lower case
    // too.
    return platform::toHex (mac, macLength);
}

juce::String DemoPacks::signStorageAddress (const juce::String& packId, juce::int64 expiresAt) const
{
    const auto path = storagePath (packId);
    // The host is not part of the signature; only the path and the expiry have to come back
    // unchanged.
    return baseUrl() + path + "?exp=" + juce::String (expiresAt) + "&sig=" + signature (path, expiresAt);
}

// No value means that there is no objection to serving the file; a Reply is the refusal to send.
std::optional<Reply> DemoPacks::checkStorage (const juce::String& packId, const LoggedRequest& request) const
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // This mode refuses before the signature is looked at, so a newly issued address fails as
        // well.
        if (auto mode = modes.find (packId); mode != modes.end() && mode->second == StorageMode::expired)
            return refusal (403, "expired");
    }

    const auto expText = request.query ("exp");
    const auto given = request.query ("sig").toLowerCase();

    if (expText.isEmpty() || ! expText.containsOnly ("0123456789") || given.isEmpty())
        return refusal (403, "missing_signature");

    // The signature is computed over the number printed anew, so leading zeros do not matter:
    // "0123" is checked as 123.
    const auto expiresAt = expText.getLargeIntValue();
    const auto expected = signature (request.pathOnly(), expiresAt);

    // The lengths are compared first because CRYPTO_memcmp reads the full expected length from
    // both sides. Its running time does not show where the first difference lies.
    if (given.length() != expected.length()
        || CRYPTO_memcmp (given.toRawUTF8(), expected.toRawUTF8(), (size_t) expected.length()) != 0)
        return refusal (403, "bad_signature");

    // Checked after the signature, so the expiry is known to be one issued here. The limit itself
    // is already too late: an expiry of 1000 works up to second 999.
    if (expiresAt <= nowSeconds())
        return refusal (403, "expired");

    return std::nullopt;
}

// A status of 0 takes the scripted answer away again. The id "*" sets the answer for packs that
// have none of their own.
void DemoPacks::setAddressAnswer (const juce::String& packId, int status, const juce::String& reason)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto key = packId.trim().toLowerCase();

    if (status == 0)
        scripted.erase (key);
    else
        scripted[key] = { status, reason };
}

void DemoPacks::setStorageMode (const juce::String& packId, StorageMode mode)
{
    const auto key = packId.trim().toLowerCase();

    // Prepares first so that the archive is hosted before its fault is set. An unknown pack or a
    // failed preparation leaves everything unchanged, without telling the caller.
    if (prepare().failed() || find (key) == nullptr)
        return;

    {
        // Released before the server is called: checkStorage takes this lock on the server's
        // threads, so holding both could end in a deadlock.
        const std::lock_guard<std::mutex> guard (lock);
        modes[key] = mode;
    }

    // The modes normal and expired both map to no fault, which also clears one set earlier.
    if (auto fault = faultFor (mode))
        server->setFileFault (storagePath (key), *fault);
}

//==============================================================================
Reply DemoPacks::downloadAddress (const LoggedRequest& request, const juce::String& pathPackId)
{
    // An id from the path wins over the product query.
    const auto packId = (pathPackId.isNotEmpty() ? pathPackId : request.query ("product")).trim().toLowerCase();

    {
        // Scripted answers come before the token, intent and pack checks, so they also reach
        // callers who are not signed in. A pack's own answer goes before the one for "*".
        const std::lock_guard<std::mutex> guard (lock);
        auto found = scripted.find (packId);

        if (found == scripted.end())
            found = scripted.find ("*");

        if (found != scripted.end())
            return refusal (found->second.status, found->second.reason);
    }

    const auto intentText = request.query ("intent").trim().toLowerCase();
    // Stays -1 for a missing or unknown intent. That is refused only after the token check, so a
    // caller without a valid token gets 401 whatever the intent.
    int intent = -1;

    if (intentText == "download" || intentText == "0")
        intent = 0;
    else if (intentText == "preview" || intentText == "1")
        intent = 1;

    const auto known = accountsNow();
    // Lower case because the address is the ledger's key, and packDownloads looks it up in the
    // same form.
    const auto email = known.verifyToken ? known.verifyToken (bearerOf (request)).toLowerCase() : juce::String();

    if (email.isEmpty())
        return refusal (401, "unauthorized");

    if (intent < 0)
        return refusal (400, "invalid_intent");

    const auto* pack = find (packId);

    if (pack == nullptr)
        return refusal (404, "unknown_product");

    // A free pack still needs a valid token, but no ownership. Without an owns callback, the other
    // packs are refused.
    if (! pack->free && ! (known.owns && known.owns (email, pack->id)))
        return refusal (403, "not_owned");

    // Left until the request has passed all checks, since the first call may build the archives.
    if (prepare().failed())
        return refusal (503, "cdn_token_failed");

    // Counts when the address is issued, not when the archive is fetched; previews leave no entry.
    if (intent == 0)
    {
        const auto now = juce::Time::getCurrentTime().toISO8601 (true);
        const std::lock_guard<std::mutex> guard (lock);
        // Creates the entry on the first download. Its empty first time marks it as new, so that
        // time is set once while the last time and the count move on.
        auto& entry = ledger[email][pack->id];

        if (entry.first.isEmpty())
            entry.first = now;

        entry.last = now;
        ++entry.count;
    }

    const auto lifetime = intent == 1 ? previewAddressSeconds : downloadAddressSeconds;
    return Reply::redirect (signStorageAddress (pack->id, nowSeconds() + lifetime));
}

Reply DemoPacks::packDirectory (const LoggedRequest&)
{
    if (prepare().failed())
        return refusal (503, "packs_unavailable");

    juce::Array<juce::var> list;

    for (const auto& pack : definitions())
    {
        juce::int64 longestMs = 0;

        for (const auto& f : facts.at (pack.id))
            longestMs = std::max (longestMs, f.durationMs);

        auto entry = object();
        set (entry, "id", pack.id);
        set (entry, "name", pack.name);
        set (entry, "categories", textArray (pack.categories));
        set (entry, "format", pack.format);
        set (entry, "licence", pack.licence);
        set (entry, "coverURL", baseUrl() + "/demo/art/" + pack.id + ".png");
        set (entry, "bannerURL", baseUrl() + "/demo/art/" + pack.id + "-scene.png");
        set (entry, "downloadEndpoint", pack.downloadEndpoint);
        // The time is appended here, so releasedAt must hold a date alone.
        set (entry, "releasedAt", pack.releasedAt + "T09:00:00Z");
        set (entry, "sampleCount", (int) pack.sounds.size());
        // Rounds up to whole seconds: 1500 ms gives 2, and exactly 2000 ms also gives 2.
        set (entry, "longestSeconds", (int) ((longestMs + 999) / 1000));
        list.add (entry);
    }

    auto data = object();
    set (data, "packs", list);
    return okReply (data);
}

Reply DemoPacks::packSamples (const LoggedRequest& request)
{
    const auto* pack = find (request.query ("product"));

    if (pack == nullptr)
        return refusal (404, "unknown_product");

    const auto pageText = request.query ("page").trim();

    // Digits alone rule out signs, and at most four of them keep the number well within an int.
    if (pageText.isNotEmpty() && (! pageText.containsOnly ("0123456789") || pageText.length() > 4))
        return refusal (400, "invalid_page");

    // Larger numbers are lowered to maxPages, so 9999 is treated as 1000.
    const auto page = pageText.isEmpty() ? 1 : std::min (maxPages, pageText.getIntValue());

    // After the digit check only zero can get here, written as "0" or "000".
    if (page < 1)
        return refusal (400, "invalid_page");

    if (prepare().failed())
        return refusal (503, "packs_unavailable");

    const auto& soundFacts = facts.at (pack->id);
    const auto total = (int) pack->sounds.size();
    const auto first = (page - 1) * samplesPerPage;
    juce::Array<juce::var> rows;

    // A page past the end starts beyond total, so the loop does not run and the answer is an empty
    // list.
    for (int i = first; i < std::min (total, first + samplesPerPage); ++i)
    {
        const auto& sound = pack->sounds[(size_t) i];
        auto row = object();
        // Numbered from 1 across the whole pack, not per page; the first sound ends in "-001".
        set (row, "id", pack->id + "-" + juce::String (i + 1).paddedLeft ('0', 3));
        set (row, "index", i + 1);
        set (row, "title", sound.title);

        // A tempo of 0 means that none is stated, and the field is left out; an empty key is
        // treated the same way.
        if (sound.bpm > 0)
            set (row, "bpm", sound.bpm);

        if (sound.key.isNotEmpty())
            set (row, "key", sound.key);

        set (row, "durationMs", soundFacts[(size_t) i].durationMs);
        set (row, "category", sound.category);
        set (row, "tags", textArray (sound.tags));
        set (row, "format", "wav");
        set (row, "file", sound.path);
        // Both values are escaped so that they come back as the same text; peaks compares the file
        // with sound.path exactly.
        set (row, "peaksURL", baseUrl() + "/api/peaks?product=" + juce::URL::addEscapeChars (pack->id, true)
                                  + "&file=" + juce::URL::addEscapeChars (sound.path, true));
        set (row, "bytes", soundFacts[(size_t) i].bytes);
        set (row, "browseCategory", sound.browseCategory);
        set (row, "form", sound.loop ? "loop" : "one_shot");
        rows.add (row);
    }

    auto data = object();
    set (data, "samples", rows);
    // With 45 sounds and 20 to a page, page 2 names 3 as the next, since 40 is below 45; page 3
    // gives null, which ends the listing.
    set (data, "next", first + samplesPerPage < total ? juce::var (page + 1) : juce::var());
    return okReply (data);
}

Reply DemoPacks::packDownloads (const LoggedRequest& request)
{
    const auto known = accountsNow();
    const auto email = known.verifyToken ? known.verifyToken (bearerOf (request)).toLowerCase() : juce::String();

    if (email.isEmpty())
        return refusal (401, "unauthorized");

    juce::Array<juce::var> list;

    {
        // Held over the whole loop, as downloadAddress may change the ledger on another thread.
        const std::lock_guard<std::mutex> guard (lock);

        // Uses find rather than an index, so that asking does not create an entry; an account
        // without downloads gets an empty list.
        if (auto found = ledger.find (email); found != ledger.end())
        {
            for (const auto& [id, entry] : found->second)
            {
                auto row = object();
                set (row, "product", id);
                set (row, "firstDownloadedAt", entry.first);
                set (row, "lastDownloadedAt", entry.last);
                set (row, "downloadCount", entry.count);
                list.add (row);
            }
        }
    }

    auto data = object();
    set (data, "downloads", list);
    return okReply (data);
}

Reply DemoPacks::peaks (const LoggedRequest& request)
{
    const auto* pack = find (request.query ("product"));

    if (pack == nullptr)
        return refusal (404, "unknown_product");

    if (prepare().failed())
        return refusal (503, "packs_unavailable");

    const auto file = request.query ("file");

    for (size_t i = 0; i < pack->sounds.size(); ++i)
    {
        // An exact comparison, case included; the position found also selects the entry in facts.
        if (pack->sounds[i].path == file)
        {
            auto answer = object();
            set (answer, "peaks", facts.at (pack->id)[i].peaks);
            return Reply::json (answer);
        }
    }

    return refusal (404, "unknown_sample");
}

} // namespace brisel::orvolite::devservice
