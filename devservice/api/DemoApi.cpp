/*
 * Answers the sign-in, legal, catalog, version and blog requests of a local service from JSON
 * files in a demo folder and account state in memory. install binds the handlers and passes token
 * and ownership checks on to the pack and content stores. Both sign-in routes end in signedIn,
 * whose signed token verifyToken later turns back into an email. One mutex guards the account
 * state and is not recursive: signedIn, issueToken, verifyToken and ownsProduct take it
 * themselves, while console, consentSatisfied and ownedBy expect the caller to hold it.
 */
#include "devservice/api/DemoApi.h"

#include "devservice/api/DemoContent.h"
#include "devservice/api/DemoPictures.h"
#include "platform/Crypto.h"
#include "platform/Json.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <iostream>

namespace brisel::orvolite::devservice
{

namespace
{
    static constexpr size_t secretBytes = 32;
    // In seconds: the time between googleStart handing out a code and googleFinish having to
    // redeem it.
    static constexpr juce::int64 googleGrantLifetime = 5 * 60;
    static constexpr const char* blogFeedFile = "catalog/blog.json";

    // Token and Google grant times come from here, not from the login codes' clock, so
    // setLoginCodeClock moves neither of them.
    juce::int64 nowSeconds()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    // The URL alphabet without padding, as JWT parts and the Google challenge need it: 32 bytes
    // give 44 Base64 characters ending in one "=", so 43 remain.
    juce::String base64Url (const void* data, size_t size)
    {
        auto text = juce::Base64::toBase64 (data, size).replaceCharacter ('+', '-').replaceCharacter ('/', '_');

        while (text.endsWithChar ('='))
            text = text.dropLastCharacters (1);

        return text;
    }

    bool fromBase64Url (const juce::String& text, juce::MemoryOutputStream& out)
    {
        auto standard = text.replaceCharacter ('-', '+').replaceCharacter ('_', '/');

        // The decoder expects whole groups of four, so the padding that base64Url cut off is put
        // back: 43 characters get one "=".
        while (standard.length() % 4 != 0)
            standard << '=';

        return juce::Base64::convertFromBase64 (out, standard);
    }

    juce::var object()
    {
        return juce::var (new juce::DynamicObject());
    }

    Reply refusal (int status, const juce::String& reason)
    {
        auto answer = object();
        answer.getDynamicObject()->setProperty ("ok", false);
        answer.getDynamicObject()->setProperty ("reason", reason);
        return Reply::json (answer, status);
    }

    Reply okReply (const juce::var& data = {})
    {
        auto answer = object();
        answer.getDynamicObject()->setProperty ("ok", true);

        // Without data the answer is just {"ok": true}, which is what sendLoginCode returns.
        if (! data.isVoid())
            answer.getDynamicObject()->setProperty ("data", data);

        return Reply::json (answer);
    }

    juce::var bodyOf (const LoggedRequest& request)
    {
        return parseJsonAnswer (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
    }

    // A number, object or missing member reads as an empty string, so the handlers need only one
    // test for absent and ill-typed input.
    juce::String member (const juce::var& json, const char* name)
    {
        const auto value = json.getProperty (name, {});
        return value.isString() ? value.toString() : juce::String();
    }

    juce::String bearerOf (const LoggedRequest& request)
    {
        // Trimming comes first, so a header with the scheme but no token no longer matches "Bearer
        // " and gives an empty string, which verifyToken turns down.
        const auto header = request.header ("Authorization").trim();
        return header.startsWith ("Bearer ") ? header.substring (7).trim() : juce::String();
    }

    // Reads in blocks of 64 KiB so that a large installer is never held in memory whole. An empty
    // result means the file could not be opened; the constructor then leaves the digest out of the
    // row.
    juce::String sha256OfFile (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        platform::Sha256 hash;
        juce::HeapBlock<char> buffer (65536);

        for (;;)
        {
            const auto got = in.read (buffer.get(), 65536);

            if (got <= 0)
                break;

            hash.update (buffer.get(), (size_t) got);
        }

        return hash.finishHex();
    }

    juce::String htmlEscape (const juce::String& text)
    {
        // The ampersand has to go first: replaced last, it would turn the "&lt;" made from "<"
        // into "&amp;lt;".
        return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
    }

    /** One folder per process for the pack archives of DemoApis made without a cache folder. */
    juce::File processPackCache()
    {
        struct Folder
        {
            juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("orvo-devservice-packs-" + juce::String (juce::Time::currentTimeMillis())
                                                + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            ~Folder() { dir.deleteRecursively(); }
        };

        // Built on the first call and destroyed at normal program exit, which deletes the folder;
        // each DemoApi made without a cache folder shares it.
        static const Folder holder;
        return holder.dir;
    }

    bool looksLikeEmail (const juce::String& email)
    {
        const int at = email.indexOfChar ('@');
        return at > 0 && email.indexOfChar (at + 1, '.') > at + 1 && ! email.containsAnyOf (" \t\r\n");
    }
} // namespace

DemoApi::DemoApi (juce::File folder)
    : DemoApi (std::move (folder), processPackCache())
{
}

// Builds the version rows once, digests included, so versionRow only has to look them up. Changes
// to versions.json or to an installer therefore show only in a new DemoApi.
DemoApi::DemoApi (juce::File folder, juce::File packCache)
    : demoFolder (std::move (folder)), secret (secretBytes)
{
    packStore = std::make_shared<DemoPacks> (std::move (packCache));

    // A fresh secret every run: tokens of an earlier run never verify.
    if (! platform::randomBytes (secret.getData(), secret.getSize()))
        jassertfalse;

    versionRows = object();
    const auto rows = parseJsonAnswer (demoFolder.getChildFile ("catalog/versions.json").loadFileAsString());

    if (auto* entries = rows.getDynamicObject())
    {
        for (const auto& entry : entries->getProperties())
        {
            auto row = parseJsonAnswer (juce::JSON::toString (entry.value)); // a deep copy
            // A row may hold its fields directly or under "version". Either way fields points into
            // row, so the edits below change what is stored at the end.
            auto* fields = (row.hasProperty ("version") ? row["version"] : row).getDynamicObject();

            if (fields != nullptr && fields->hasProperty ("windows_file"))
            {
                const auto name = fields->getProperty ("windows_file").toString();
                const bool wrongDigest = fields->getProperty ("demo_digest").toString() == "wrong";
                // Both members are instructions for this constructor and must not reach the
                // client.
                fields->removeProperty ("windows_file");
                fields->removeProperty ("demo_digest");
                // The base address is not known until install sets the server, so the placeholder
                // stays in the row and withBase fills it in for each answer.
                fields->setProperty ("windows_download_url", "{{BASE}}/files/" + name);

                // A file of the demo folder first, else the signed installer built with the program.
                auto file = demoFolder.getChildFile ("files").getChildFile (name);

                // A name that createLegalFileName would change, such as one with a slash, is not
                // looked up among the installers, so the lookup stays with plain file names.
                if (! file.existsAsFile() && juce::File::createLegalFileName (name) == name)
                {
                    file = demoInstallersFolder().getChildFile (name);

                    // Remembered for install, which hosts the file under the same /files/ path
                    // that the download URL above names.
                    if (file.existsAsFile())
                        hostedInstallers.emplace_back (name, file);
                }

                auto digest = sha256OfFile (file);

                // One product publishes the digest of other bytes, so the digest gate refuses it.
                if (wrongDigest && digest.isNotEmpty())
                {
                    const juce::String other ("not the bytes of " + name);
                    platform::Sha256 hash;
                    hash.update (other.toRawUTF8(), other.getNumBytesAsUTF8());
                    digest = hash.finishHex();
                }

                // With no file there is no digest, and the row goes out without windows_sha256
                // rather than with an empty one.
                if (digest.isNotEmpty())
                    fields->setProperty ("windows_sha256", digest);
            }

            // Rows without windows_file also land here, just as they were read.
            versionRows.getDynamicObject()->setProperty (entry.name, row);
        }
    }
}

DemoApi::~DemoApi()
{
    platform::wipe (secret.getData(), secret.getSize());
}

// Call this before any request is answered: it sets the server that withBase needs and connects
// the stores to the accounts. Demo pages and pictures are worked out here once, from the catalog
// files as they are now.
void DemoApi::install (DevService& service, const std::shared_ptr<DemoApi>& api)
{
    // A plain pointer that withBase follows on later requests, so the service must still exist
    // whenever an answer is built.
    api->server = &service;

    auto bind = [&service, api] (const char* method, const char* path, Reply (DemoApi::*answer) (const LoggedRequest&))
    {
        // Each handler holds its own shared_ptr, so the DemoApi lives at least as long as any
        // handler that calls into it.
        service.handle (method, path, [api, answer] (const LoggedRequest& request) { return ((*api).*answer) (request); });
    };

    // A pointer to a const method has another type, hence a second helper for the handlers that
    // leave the account state alone.
    auto bindConst = [&service, api] (const char* method, const char* path, Reply (DemoApi::*answer) (const LoggedRequest&) const)
    {
        service.handle (method, path, [api, answer] (const LoggedRequest& request) { return ((*api).*answer) (request); });
    };

    bind ("POST", "/api/sendOrvoLoginCode", &DemoApi::sendLoginCode);
    bind ("POST", "/api/verifyOrvoLoginCode", &DemoApi::verifyLoginCode);
    bind ("POST", "/api/googleFinish", &DemoApi::googleFinish);
    bind ("GET", "/api/googleStart", &DemoApi::googleStart);
    bindConst ("GET", "/api/legalVersions", &DemoApi::legalVersions);
    bindConst ("GET", "/api/productsManifest", &DemoApi::productsManifest);
    bindConst ("GET", "/api/getOwnedProducts", &DemoApi::ownedProducts);
    bindConst ("GET", "/api/getVersion", &DemoApi::versionRow);
    // The packs' handlers may outlive the account handlers that a test replaced.
    const std::weak_ptr<DemoApi> accounts = api;
    api->packStore->setAccounts ({
        [accounts] (const juce::String& token) { auto a = accounts.lock(); return a != nullptr ? a->verifyToken (token) : juce::String(); },
        [accounts] (const juce::String& email, const juce::String& id) { auto a = accounts.lock(); return a != nullptr && a->ownsProduct (email, id); } });
    DemoPacks::install (service, api->packStore);

    for (const auto& [name, file] : api->hostedInstallers)
        service.hostFile ("/files/" + name, file);

    // api owns this store, so a shared_ptr kept in its callbacks would form a cycle and neither
    // would be freed. Once api is gone, the weak pointer makes the callbacks report no email and
    // no ownership.
    api->contentStore = std::make_shared<DemoContent> (DemoContent::Accounts {
        [accounts] (const juce::String& token) { auto a = accounts.lock(); return a != nullptr ? a->verifyToken (token) : juce::String(); },
        [accounts] (const juce::String& email, const juce::String& id) { auto a = accounts.lock(); return a != nullptr && a->ownsProduct (email, id); } },
        demoInstallersFolder());
    DemoContent::install (service, api->contentStore);

    // The handlers capture page as a bare pointer, which works because string literals last for
    // the whole program.
    for (const auto& page : { "terms", "privacy-policy" })
        service.handle ("GET", juce::String ("/legal/") + page, [page] (const LoggedRequest&)
        {
            return Reply::text ("<html><body><h1>Brisel " + juce::String (page) + " (demo)</h1></body></html>", 200, "text/html");
        });

    bindConst ("GET", "/api/orvo-feed.json", &DemoApi::blogFeed);

    // Each post's page and cover; "accent" is ours, the program ignores it.
    const auto feed = parseJsonAnswer (api->demoFolder.getChildFile (blogFeedFile).loadFileAsString());

    if (auto* posts = feed["posts"].getArray())
    {
        for (const auto& post : *posts)
        {
            // The last part of the post's URL names its local page: a URL ending in
            // "/blog/new-sounds" gives "new-sounds".
            const auto slug = post["url"].toString().fromLastOccurrenceOf ("/", false, false);

            // The slug becomes part of two routes, so only plain lower-case slugs are taken. A
            // skipped post still appears in the feed, since blogFeed sends the file's text.
            if (slug.isEmpty() || ! slug.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-"))
                continue;

            const auto pictures = demoPictures ("blog-" + slug, post["accent"].toString());
            // The index relies on demoPictures returning at least three pictures, with the cover
            // size third.
            service.hostBytes ("/demo/blog/" + slug + ".png", pictures[2].png, { FileFault::none, 0, "image/png" });   // 640 x 360
            // The title is copied into the handler because feed is gone once install returns.
            service.handle ("GET", "/demo/blog/" + slug, [title = post["title"].toString()] (const LoggedRequest&)
            {
                return Reply::text ("<html><body><h1>" + htmlEscape (title) + " (demo)</h1></body></html>", 200, "text/html");
            });
        }
    }

    const auto manifest = parseJsonAnswer (api->demoFolder.getChildFile ("catalog/products.json").loadFileAsString());

    // If the manifest has no such array, the product art and pages are left out and install still
    // completes.
    if (auto* products = manifest["data"]["products"].getArray())
    {
        for (const auto& product : *products)
        {
            const auto id = product["id"].toString();
            const auto accent = product["accent"].toString();

            for (const auto& picture : demoPictures (id, accent))
                service.hostBytes ("/demo/art/" + picture.name, picture.png, { FileFault::none, 0, "image/png" });

            for (const auto& kind : { "video", "page" })
                service.handle ("GET", "/demo/" + juce::String (kind) + "/" + id, [id, kind] (const LoggedRequest&)
                {
                    return Reply::text ("<html><body><h1>" + htmlEscape (id) + " " + kind + " (demo)</h1></body></html>", 200, "text/html");
                });
        }
    }
}

Reply DemoApi::blogFeed (const LoggedRequest&) const
{
    // Read again for each request, so an edited feed shows at once, while the pages and covers
    // stay as install made them. A missing file and an empty one both read as empty text and are
    // refused below.
    const auto text = demoFolder.getChildFile (blogFeedFile).loadFileAsString();

    if (text.isEmpty())
        return refusal (500, "feed_missing");

    return Reply::text (withBase (text), 200, "application/json");
}

juce::String DemoApi::withBase (const juce::String& text) const
{
    // Before install there is no server and the placeholder becomes nothing: "{{BASE}}/files/x"
    // turns into "/files/x".
    return text.replace ("{{BASE}}", server != nullptr ? server->baseUrl() : juce::String());
}

// Call with the lock held: lines is shared with consoleLines, which copies it under the same lock.
void DemoApi::console (const juce::String& line)
{
    std::cerr << "[devservice] " << line << std::endl;
    lines.add (line);
}

juce::String DemoApi::lastLoginCode (const juce::String& email) const
{
    std::lock_guard<std::mutex> guard (lock);
    // Trimmed and lower-cased like the address in sendLoginCode; otherwise the lookup would miss
    // the entry.
    return loginCodes.lastCode (email.trim().toLowerCase());
}

juce::StringArray DemoApi::consoleLines() const
{
    std::lock_guard<std::mutex> guard (lock);
    return lines;
}

void DemoApi::setGoogleEnabled (bool enabled)                  { std::lock_guard<std::mutex> g (lock); googleEnabled = enabled; }
// Kept as given: googleStart shows this spelling on its page but trims and lower-cases the address
// for the grant.
void DemoApi::setGoogleAccountEmail (const juce::String& email) { std::lock_guard<std::mutex> g (lock); googleEmail = email; }
// Applies to tokens issued from now on, since the expiry is written into each token when it is
// made.
void DemoApi::setTokenLifetimeSeconds (juce::int64 seconds)    { std::lock_guard<std::mutex> g (lock); tokenLifetime = seconds; }
void DemoApi::setCodeLifetimeSeconds (juce::int64 seconds)
{
    std::lock_guard<std::mutex> g (lock);
    // Changes a copy of the present limits so that the others keep their values. Codes already
    // sent keep the expiry they got.
    auto limits = loginCodes.limits();
    limits.codeLifetimeSeconds = seconds;
    loginCodes.setLimits (limits);
}

void DemoApi::setLoginCodeClock (LoginCodes::Clock clock)         { std::lock_guard<std::mutex> g (lock); loginCodes.setClock (std::move (clock)); }
void DemoApi::setLoginCodeLimits (const LoginCodes::Limits& limits) { std::lock_guard<std::mutex> g (lock); loginCodes.setLimits (limits); }
// Consent is compared with this stamp, so a new one makes an address that accepted an earlier
// stamp agree again at its next sign-in.
void DemoApi::setTermsVersion (const juce::String& stamp)      { std::lock_guard<std::mutex> g (lock); termsVersion = stamp; }
// Revokes by serial number, without a list of tokens: if the last one issued was 3, then 1 to 3
// are refused from here on and the next, 4, is accepted.
void DemoApi::expireIssuedTokens()                             { std::lock_guard<std::mutex> g (lock); revokedUpTo = tokenSerial; }

void DemoApi::setOwnedProducts (const juce::String& email, const juce::StringArray& productIds, const juce::String& status)
{
    std::lock_guard<std::mutex> guard (lock);
    auto& list = owned[email.trim().toLowerCase()];
    // The new list replaces the old one. An empty productIds leaves an empty entry behind, which
    // means the account owns nothing; an address with no entry gets the demo list from ownedBy.
    list.clear();

    for (const auto& id : productIds)
        list.emplace_back (id, status);
}

// Makes a JWT signed with HMAC-SHA256 under this run's secret. It takes the lock for the serial,
// so calling it with the lock held would deadlock.
juce::String DemoApi::issueToken (const juce::String& email, juce::int64 expiresAt) const
{
    auto header = object();
    header.getDynamicObject()->setProperty ("alg", "HS256");
    header.getDynamicObject()->setProperty ("typ", "JWT");

    auto payload = object();
    payload.getDynamicObject()->setProperty ("sub", email);
    payload.getDynamicObject()->setProperty ("email", email);
    payload.getDynamicObject()->setProperty ("iat", nowSeconds());
    payload.getDynamicObject()->setProperty ("exp", expiresAt);
    juce::int64 serial;

    {
        std::lock_guard<std::mutex> guard (lock);
        // Serials only rise, which lets expireIssuedTokens cover all earlier tokens with one
        // number.
        serial = ++tokenSerial;
    }

    payload.getDynamicObject()->setProperty ("jti", serial);

    const auto headerText = juce::JSON::toString (header, true);
    const auto payloadText = juce::JSON::toString (payload, true);
    // The signature covers the encoded text itself, so verifyToken can check the received
    // characters without having to rebuild the same JSON.
    const auto signingInput = base64Url (headerText.toRawUTF8(), headerText.getNumBytesAsUTF8()) + "."
                              + base64Url (payloadText.toRawUTF8(), payloadText.getNumBytesAsUTF8());

    // Sized for the largest digest OpenSSL offers; SHA-256 fills 32 bytes and macLength reports
    // that.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC (EVP_sha256(), secret.getData(), (int) secret.getSize(),
          reinterpret_cast<const unsigned char*> (signingInput.toRawUTF8()), signingInput.getNumBytesAsUTF8(), mac, &macLength);

    return signingInput + "." + base64Url (mac, macLength);
}

// Returns the token's email, or an empty string for any refusal. The signature is checked before
// the header and payload are decoded, so JSON is parsed only from text signed with this secret.
// Must be called without the lock.
juce::String DemoApi::verifyToken (const juce::String& token) const
{
    juce::StringArray parts;
    parts.addTokens (token, ".", {});

    if (parts.size() != 3)
        return {};

    const auto signingInput = parts[0] + "." + parts[1];
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    HMAC (EVP_sha256(), secret.getData(), (int) secret.getSize(),
          reinterpret_cast<const unsigned char*> (signingInput.toRawUTF8()), signingInput.getNumBytesAsUTF8(), mac, &macLength);

    juce::MemoryOutputStream signature, payloadBytes, headerBytes;

    // The length test has to come first, because CRYPTO_memcmp reads macLength bytes from both
    // sides. It is used instead of memcmp because its time does not depend on where the bytes
    // differ.
    if (! fromBase64Url (parts[2], signature) || signature.getDataSize() != macLength
        || CRYPTO_memcmp (signature.getData(), mac, macLength) != 0)
        return {};

    if (! fromBase64Url (parts[0], headerBytes) || ! fromBase64Url (parts[1], payloadBytes))
        return {};

    const auto header = parseJsonAnswer (headerBytes.toString());
    const auto payload = parseJsonAnswer (payloadBytes.toString());

    if (header["alg"].toString() != "HS256" || payload.getDynamicObject() == nullptr)
        return {};

    const auto exp = static_cast<juce::int64> (payload["exp"]);
    const auto serial = static_cast<juce::int64> (payload["jti"]);

    {
        std::lock_guard<std::mutex> guard (lock);

        if (serial <= revokedUpTo)
            return {};
    }

    // The expiry second itself is already too late: with exp = 1000 a token passes at 999 and
    // fails at 1000. A payload without exp reads as 0 and is refused here.
    if (exp <= nowSeconds())
        return {};

    return payload["email"].toString();
}

bool DemoApi::consentSatisfied (const juce::String& email, const juce::var& body)
{
    // lock held by the caller
    if (acceptedTerms[email] == termsVersion)
        return true;

    // Only the exact current stamp counts as consent. It is stored per email, so accepting it in
    // one sign-in route also serves the other.
    if (member (body, "accept_terms_version").trim() == termsVersion)
    {
        acceptedTerms[email] = termsVersion;
        return true;
    }

    return false;
}

// The last step of both sign-in routes, to be called after the caller has released the lock.
Reply DemoApi::signedIn (const juce::String& email)
{
    juce::int64 lifetime;

    {
        std::lock_guard<std::mutex> guard (lock);
        // Copied out in a scope of its own, because issueToken takes the same mutex and would
        // deadlock inside this one.
        lifetime = tokenLifetime;
    }

    auto data = object();
    data.getDynamicObject()->setProperty ("token", issueToken (email, nowSeconds() + lifetime));
    data.getDynamicObject()->setProperty ("email", email);

    {
        std::lock_guard<std::mutex> guard (lock);
        console ("signed in: " + email);
    }

    return okReply (data);
}

Reply DemoApi::sendLoginCode (const LoggedRequest& request)
{
    const auto email = member (bodyOf (request), "email").trim().toLowerCase();

    if (! looksLikeEmail (email))
        return refusal (400, "invalid_email");

    // Held across send because LoginCodes has no lock of its own, and across console, which needs
    // it too.
    std::lock_guard<std::mutex> guard (lock);
    juce::String code;

    const auto sent = loginCodes.send (email, request.client, code);

    if (sent == LoginCodes::Sent::failed)
        return refusal (503, "unavailable");

    // A locked address gets no code until its cool-down ends; the client reads both as "wait".
    if (sent != LoginCodes::Sent::sent)
        return refusal (429, "too_many_requests");

    // The console is where the code is delivered; the reply to the client says only that it was
    // sent.
    console ("login code for " + email + ": " + code);
    return okReply();
}

Reply DemoApi::verifyLoginCode (const LoggedRequest& request)
{
    const auto body = bodyOf (request);
    const auto email = member (body, "email").trim().toLowerCase();
    const auto code = member (body, "code").trim();

    {
        // check and consume happen under one hold of the lock, so two requests with the same code
        // cannot both be accepted.
        std::lock_guard<std::mutex> guard (lock);

        switch (loginCodes.check (email, code))
        {
            case LoginCodes::Check::unknown: return refusal (401, "invalid_email_or_code");
            case LoginCodes::Check::locked:  return refusal (410, "code_locked");
            case LoginCodes::Check::expired: return refusal (410, "code_expired");
            case LoginCodes::Check::wrong:   return refusal (401, "invalid_code");
            case LoginCodes::Check::accepted: break;
        }

        // Comes before consume, so a client refused here can repeat the same code together with
        // accept_terms_version.
        if (! consentSatisfied (email, body))
            return refusal (403, "consent_required");

        loginCodes.consume (email);
    }

    // The scope above has ended and released the lock, which signedIn takes again.
    return signedIn (email);
}

Reply DemoApi::legalVersions (const LoggedRequest&) const
{
    std::lock_guard<std::mutex> guard (lock);
    auto data = object();
    auto terms = object();
    auto privacy = object();
    terms.getDynamicObject()->setProperty ("url", withBase ("{{BASE}}/legal/terms"));
    privacy.getDynamicObject()->setProperty ("url", withBase ("{{BASE}}/legal/privacy-policy"));
    data.getDynamicObject()->setProperty ("terms_privacy_version", termsVersion);
    data.getDynamicObject()->setProperty ("terms", terms);
    data.getDynamicObject()->setProperty ("privacy", privacy);
    return okReply (data);
}

Reply DemoApi::googleStart (const LoggedRequest& request)
{
    const auto challenge = request.query ("challenge");
    const auto state = request.query ("state");
    std::lock_guard<std::mutex> guard (lock);

    if (! googleEnabled)
        return refusal (503, "google_not_configured");

    if (challenge.isEmpty() || state.isEmpty())
        return refusal (400, "invalid_request");

    juce::uint8 raw[24];
    platform::randomBytes (raw, sizeof (raw));
    const auto code = base64Url (raw, sizeof (raw));
    // The grant keeps what googleFinish must compare: the challenge and the expiry, 300 seconds
    // from now. The state is not stored, only handed back in the link.
    googleGrants[code] = { challenge, googleEmail.trim().toLowerCase(), nowSeconds() + googleGrantLifetime };

    // Code and state are escaped here as URL parameters; the page then escapes the whole link
    // again as an HTML attribute, where its "&" has to become "&amp;".
    const auto link = "briselorvo://auth?code=" + juce::URL::addEscapeChars (code, true)
                      + "&state=" + juce::URL::addEscapeChars (state, true);
    // The script reads the address back from the anchor instead of repeating it, so the link needs
    // no separate escaping for JavaScript.
    const auto page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Brisel sign-in (demo)</title></head>"
                      "<body><p>Signed in with Google as " + htmlEscape (googleEmail) + ". Returning to Brisel Orvo...</p>"
                      "<p><a id=\"open\" href=\"" + htmlEscape (link) + "\">Open Brisel Orvo</a></p>"
                      "<script>window.location.href = document.getElementById('open').href;</script></body></html>";
    console ("google sign-in page served");
    return Reply::text (page, 200, "text/html; charset=utf-8");
}

Reply DemoApi::googleFinish (const LoggedRequest& request)
{
    const auto body = bodyOf (request);
    const auto code = member (body, "code").trim();
    const auto verifier = member (body, "verifier");
    juce::String email;

    {
        std::lock_guard<std::mutex> guard (lock);
        const auto found = googleGrants.find (code);

        if (code.isEmpty() || found == googleGrants.end())
            return refusal (400, "invalid_code");

        // A copy, because the erase on the next line invalidates found.
        const auto grant = found->second;
        googleGrants.erase (found); // one use, right or wrong

        if (nowSeconds() >= grant.expiresAt)
            return refusal (400, "code_expired");

        const auto digest = platform::sha256 (verifier.toRawUTF8(), verifier.getNumBytesAsUTF8());

        // The PKCE check: the Base64url SHA-256 of the verifier must equal the challenge given to
        // googleStart, which ties the code to the client that began the sign-in.
        if (verifier.isEmpty() || base64Url (digest.getData(), digest.getSize()) != grant.challenge)
            return refusal (400, "invalid_verifier");

        // The grant is already erased at this point, so after this refusal the client needs a new
        // code from googleStart, unlike with an emailed code.
        if (! consentSatisfied (grant.email, body))
            return refusal (403, "consent_required");

        email = grant.email;
    }

    return signedIn (email);
}

Reply DemoApi::productsManifest (const LoggedRequest&) const
{
    const auto text = demoFolder.getChildFile ("catalog/products.json").loadFileAsString();

    if (text.isEmpty())
        return refusal (500, "catalog_missing");

    return Reply::text (withBase (text), 200, "application/json");
}

Reply DemoApi::ownedProducts (const LoggedRequest& request) const
{
    // Must run before the lock below is taken, as verifyToken locks the same mutex.
    const auto email = verifyToken (bearerOf (request)).toLowerCase();

    if (email.isEmpty())
        return refusal (401, "unauthorized");

    juce::Array<juce::var> list;

    {
        std::lock_guard<std::mutex> guard (lock);

        // Expired products are listed too, with their status; judging whether a status counts as
        // owned is left to ownsProduct.
        for (const auto& [id, status] : ownedBy (email))
        {
            auto entry = object();
            entry.getDynamicObject()->setProperty ("product_id", id);
            entry.getDynamicObject()->setProperty ("status", status);
            list.add (entry);
        }
    }

    auto answer = object();
    answer.getDynamicObject()->setProperty ("ok", true);
    answer.getDynamicObject()->setProperty ("email", email);
    answer.getDynamicObject()->setProperty ("owned_products", list);
    return Reply::json (answer);
}

Reply DemoApi::versionRow (const LoggedRequest& request) const
{
    const auto product = request.query ("product").trim().toLowerCase();

    // The empty test goes first because juce::Identifier asserts on an empty string.
    if (product.isEmpty() || ! versionRows.hasProperty (juce::Identifier (product)))
        return refusal (404, "unknown_product");

    const auto text = juce::JSON::toString (versionRows[juce::Identifier (product)], true);
    return Reply::text (withBase (text), 200, "application/json");
}

// Gives the list stored by setOwnedProducts if there is one, even an empty one, and otherwise a
// fixed demo list. Needs the lock held, since it reads owned.
std::vector<std::pair<juce::String, juce::String>> DemoApi::ownedBy (const juce::String& email) const
{
    const auto found = owned.find (email);

    if (found != owned.end())
        return found->second;

    // Both products with content (Glima's sound banks, Ostrel's de-reverb model) are on the demo account.
    return { { "braxo", "active" }, { "glima", "active" }, { "skarde", "expired" }, { "ostrel", "active" }, { "pack-lofi-keys", "" } };
}

bool DemoApi::ownsProduct (const juce::String& email, const juce::String& productId) const
{
    std::lock_guard<std::mutex> guard (lock);

    // An empty status counts as active: on the demo list "pack-lofi-keys" is owned, while
    // "skarde", marked expired, is not.
    for (const auto& [id, status] : ownedBy (email.trim().toLowerCase()))
        if (id.equalsIgnoreCase (productId.trim()) && (status.isEmpty() || status == "active"))
            return true;

    return false;
}

std::shared_ptr<DemoApi> installDemoApi (DevService& service, const juce::File& demoFolder, const juce::File& packCache)
{
    auto api = std::make_shared<DemoApi> (demoFolder, packCache);
    DemoApi::install (service, api);
    return api;
}

// The packs go to the temporary folder shared by the process, so nothing has to be cleaned up by
// the caller.
std::shared_ptr<DemoApi> installDemoApi (DevService& service, const juce::File& demoFolder)
{
    auto api = std::make_shared<DemoApi> (demoFolder);
    DemoApi::install (service, api);
    return api;
}

} // namespace brisel::orvolite::devservice
