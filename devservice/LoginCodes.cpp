/*
 * Keeps one current login code per address and decides whether a new one may be sent and whether
 * an entered one matches. A code passes through send, any number of check calls and then consume,
 * which is what ends it after a success. Both send and check first lift a lock whose time is over,
 * so nothing has to run in the background. Send times are pruned only when the next send looks at
 * them.
 */
#include "devservice/LoginCodes.h"

#include "platform/Crypto.h"

#include <algorithm>

namespace brisel::orvolite::devservice
{

namespace
{
    static constexpr uint32_t codeRange = 1000000; // six digits
}

LoginCodes::LoginCodes()
    : clock ([] { return juce::Time::currentTimeMillis() / 1000; })
{
}

void LoginCodes::setClock (Clock newClock)
{
    // An empty function is ignored, because calling one in now() would throw
    // std::bad_function_call.
    if (newClock)
        clock = std::move (newClock);
}

void LoginCodes::setLimits (const Limits& limits)
{
    current = limits;
}

juce::int64 LoginCodes::now() const
{
    return clock();
}

void LoginCodes::unlockIfDue (Address& entry, juce::int64 at) const
{
    if (entry.lockedUntil != 0 && at >= entry.lockedUntil)
    {
        entry.lockedUntil = 0;
        entry.wrongTries = 0;
    }
}

bool LoginCodes::withinLimit (std::vector<juce::int64>& times, juce::int64 at, juce::int64 window, int limit)
{
    // The window is half open: with at = 100 and window = 60, a send at 40 is dropped and one at
    // 41 still counts. The caller adds the new time itself, once its other checks have passed.
    times.erase (std::remove_if (times.begin(), times.end(), [at, window] (juce::int64 t) { return t <= at - window; }), times.end());
    return (int) times.size() < limit;
}

LoginCodes::Sent LoginCodes::send (const juce::String& address, const juce::String& client, juce::String& code)
{
    code = {};
    const auto at = now();
    auto found = addresses.find (address);

    if (found != addresses.end())
    {
        unlockIfDue (found->second, at);

        if (found->second.lockedUntil != 0)
            return Sent::locked;

        if (! withinLimit (found->second.sends, at, current.addressWindowSeconds, current.sendsPerAddress))
            return Sent::tooMany;
    }

    // Checked before the address is kept, so refused sends to made-up addresses cost nothing.
    auto& fromClient = clientSends[client];

    if (! withinLimit (fromClient, at, current.clientWindowSeconds, current.sendsPerClient))
        return Sent::tooMany;

    // Without a random source every code would be "000000".
    uint32_t random = 0;

    if (! platform::randomBytes (&random, sizeof (random)))
        return Sent::failed;

    // Nothing was added to addresses since the lookup, so found is still valid; a new address gets
    // its entry only here.
    auto& entry = found != addresses.end() ? found->second : addresses[address];
    entry.sends.push_back (at);
    fromClient.push_back (at);
    code = juce::String (random % codeRange).paddedLeft ('0', 6);

    // The wrong tries stay: a new code buys no new guesses.
    entry.code = code;
    entry.expiresAt = at + current.codeLifetimeSeconds;
    entry.used = false;
    return Sent::sent;
}

LoginCodes::Check LoginCodes::check (const juce::String& address, const juce::String& code)
{
    const auto found = addresses.find (address);

    if (found == addresses.end())
        return Check::unknown;

    auto& entry = found->second;
    const auto at = now();
    unlockIfDue (entry, at);

    if (entry.lockedUntil != 0)
        return Check::locked;

    if (entry.used)
        return Check::unknown;

    if (at >= entry.expiresAt)
        return Check::expired;

    if (code != entry.code)
    {
        // With a limit of 5, the fifth wrong code sets the lock but still answers wrong; the sixth
        // call answers locked.
        if (++entry.wrongTries >= current.wrongTriesPerAddress)
        {
            // The code is spent too, so the tries that start after the lock face a new one.
            entry.lockedUntil = at + current.lockSeconds;
            entry.used = true;
        }

        return Check::wrong;
    }

    return Check::accepted;
}

void LoginCodes::consume (const juce::String& address)
{
    if (auto found = addresses.find (address); found != addresses.end())
    {
        found->second.used = true;
        found->second.wrongTries = 0;
    }
}

juce::String LoginCodes::lastCode (const juce::String& address) const
{
    const auto found = addresses.find (address);
    return found != addresses.end() ? found->second.code : juce::String();
}

} // namespace brisel::orvolite::devservice
