#pragma once

#include "devservice/DevService.h"
#include "devservice/LoginCodes.h"
#include "devservice/api/DemoPacks.h"

#include <map>
#include <mutex>

namespace brisel::orvolite::devservice
{

class DemoContent;

/** The stand-in's account and catalogue endpoints with their state: login codes per e-mail,
    HS256 tokens signed with a secret made fresh for every run, consent, the Google sign-in and the
    demo catalogue. Handlers run on the server's threads; every member here is thread-safe.
    Tests script it through the setters and may still replace any answer with DevService::handle. */
class DemoApi
{
public:
    /** demoFolder holds catalog/products.json, catalog/versions.json and catalog/blog.json; installer files named by
        versions.json are looked for in demoFolder/files to publish their SHA-256. The demo pack
        archives go to a temporary folder of this process, removed when it exits. */
    explicit DemoApi (juce::File demoFolder);
    /** The same, with the demo pack archives built into (and reused from) packCache. */
    DemoApi (juce::File demoFolder, juce::File packCache);
    ~DemoApi();

    /** Registers every endpoint of api, its packs and the generated demo pictures on the server;
        the handlers share ownership of api. */
    static void install (DevService& service, const std::shared_ptr<DemoApi>& api);

    /** The last login code sent to this e-mail (any case), or empty. */
    juce::String lastLoginCode (const juce::String& email) const;

    /** Lines the stand-in wrote to its console (login codes, sign-ins), in order. */
    juce::StringArray consoleLines() const;

    void setGoogleEnabled (bool enabled);
    void setGoogleAccountEmail (const juce::String& email);
    void setTokenLifetimeSeconds (juce::int64 seconds);
    void setCodeLifetimeSeconds (juce::int64 seconds);
    /** The clock and limits of the login codes (tries, lock, sends). */
    void setLoginCodeClock (LoginCodes::Clock clock);
    void setLoginCodeLimits (const LoginCodes::Limits& limits);
    void setTermsVersion (const juce::String& stamp);
    /** Refuses every token issued so far (as if their time had run out). */
    void expireIssuedTokens();
    /** Product ids (with their status, "active" when empty) an account owns. */
    void setOwnedProducts (const juce::String& email, const juce::StringArray& productIds,
                           const juce::String& status = "active");

    /** A token as the service issues it, with a chosen expiry (Unix seconds). */
    juce::String issueToken (const juce::String& email, juce::int64 expiresAt) const;
    /** The e-mail of a token whose signature and expiry hold; empty otherwise. */
    juce::String verifyToken (const juce::String& token) const;

    /** Whether the account owns the product with an active (or unstated) status. */
    bool ownsProduct (const juce::String& email, const juce::String& productId) const;

    /** The demo packs: their endpoints, storage and scripting. */
    DemoPacks& packs() const { return *packStore; }

    /** The sound banks, the de-reverb model and the device package; set by install. */
    DemoContent& content() const { return *contentStore; }

    static constexpr int maxCodeFailures = 5;

private:
    struct GoogleGrant
    {
        juce::String challenge, email;
        juce::int64 expiresAt = 0;
    };

    Reply sendLoginCode (const LoggedRequest&);
    Reply verifyLoginCode (const LoggedRequest&);
    Reply legalVersions (const LoggedRequest&) const;
    Reply googleStart (const LoggedRequest&);
    Reply googleFinish (const LoggedRequest&);
    Reply productsManifest (const LoggedRequest&) const;
    Reply blogFeed (const LoggedRequest&) const;
    Reply ownedProducts (const LoggedRequest&) const;
    Reply versionRow (const LoggedRequest&) const;

    Reply signedIn (const juce::String& email);
    juce::String withBase (const juce::String& text) const;
    bool consentSatisfied (const juce::String& email, const juce::var& body);
    void console (const juce::String& line);
    std::vector<std::pair<juce::String, juce::String>> ownedBy (const juce::String& email) const; // lock held

    juce::File demoFolder;
    const DevService* server = nullptr;            // set by install; outlives its handlers
    juce::MemoryBlock secret;
    mutable std::mutex lock;
    LoginCodes loginCodes;
    std::map<juce::String, juce::String> acceptedTerms;
    std::map<juce::String, GoogleGrant> googleGrants;
    std::map<juce::String, std::vector<std::pair<juce::String, juce::String>>> owned;
    juce::StringArray lines;
    bool googleEnabled = true;
    juce::String googleEmail { "google.user@brisel.example" };
    juce::String termsVersion { "2024-05-01" };
    juce::int64 tokenLifetime = 30 * 24 * 3600;   // a month, like a real session
    juce::var versionRows;                         // product id -> row, download names resolved
    juce::int64 revokedUpTo = 0;                   // tokens with a serial up to this are refused
    mutable juce::int64 tokenSerial = 0;
    std::shared_ptr<DemoPacks> packStore;
    std::shared_ptr<DemoContent> contentStore;
    std::vector<std::pair<juce::String, juce::File>> hostedInstallers; // built installers named by the rows

    JUCE_DECLARE_NON_COPYABLE (DemoApi)
};

/** Makes a DemoApi, installs it on the server and hands it back for scripting. The server's
    handlers keep it alive. */
std::shared_ptr<DemoApi> installDemoApi (DevService& service, const juce::File& demoFolder);
/** The same, with the demo pack archives built into (and reused from) packCache. */
std::shared_ptr<DemoApi> installDemoApi (DevService& service, const juce::File& demoFolder, const juce::File& packCache);

} // namespace brisel::orvolite::devservice
