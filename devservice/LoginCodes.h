#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

namespace brisel::orvolite::devservice
{

/** The stand-in's login codes per address, guarded so that resending cannot buy more guesses:
    wrong tries count per address across new codes, sends are limited per address and per client,
    and the lock that wrong tries set ends after a short cool-down, so a stranger cannot keep the
    owner out for long. Not thread-safe: the owner holds its own lock around every call. */
class LoginCodes
{
public:
    /** Unix seconds. */
    using Clock = std::function<juce::int64()>;

    struct Limits
    {
        int wrongTriesPerAddress = 5;          // then the address is locked
        juce::int64 lockSeconds = 5 * 60;      // for this long, then its tries start again
        int sendsPerAddress = 5;               // within addressWindowSeconds
        juce::int64 addressWindowSeconds = 60;
        int sendsPerClient = 30;               // within clientWindowSeconds, whatever the addresses
        juce::int64 clientWindowSeconds = 10 * 60;
        juce::int64 codeLifetimeSeconds = 10 * 60;
    };

    enum class Sent { sent, tooMany, locked, failed };
    enum class Check { accepted, unknown, wrong, locked, expired };

    LoginCodes();

    void setClock (Clock clock);
    void setLimits (const Limits& limits);
    const Limits& limits() const { return current; }

    /** A new code for this address (already trimmed and lower case), asked by client; the code is
        empty unless the outcome is sent. An earlier code of the address no longer counts. */
    Sent send (const juce::String& address, const juce::String& client, juce::String& code);

    /** Checks a code; a wrong one counts against the address. accepted leaves the code usable
        until consume(), so an answer that asks for consent can be followed by the same code. */
    Check check (const juce::String& address, const juce::String& code);
    /** The accepted code is used up and the address's wrong tries are forgiven. */
    void consume (const juce::String& address);

    /** The last code sent to this address, or empty. */
    juce::String lastCode (const juce::String& address) const;

private:
    struct Address
    {
        juce::String code;
        juce::int64 expiresAt = 0;
        bool used = true;            // no code until one is sent
        int wrongTries = 0;
        juce::int64 lockedUntil = 0;
        std::vector<juce::int64> sends;
    };

    juce::int64 now() const;
    /** Ends a lock whose time is over (its tries start again). */
    void unlockIfDue (Address& entry, juce::int64 at) const;
    static bool withinLimit (std::vector<juce::int64>& times, juce::int64 at, juce::int64 window, int limit);

    Clock clock;
    Limits current;
    std::map<juce::String, Address> addresses;
    std::map<juce::String, std::vector<juce::int64>> clientSends;

    JUCE_DECLARE_NON_COPYABLE (LoginCodes)
};

} // namespace brisel::orvolite::devservice
