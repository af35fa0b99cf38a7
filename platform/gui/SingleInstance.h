#pragma once

#include <juce_events/juce_events.h>
#include <sys/types.h>
#include <functional>
#include <memory>
#include <optional>

namespace brisel::orvolite::platform
{

/** The wire form of a forwarded command line: a 4-byte little-endian payload length, then each
    argument as UTF-8 followed by a NUL. The listener answers one acknowledgement byte once the
    arguments are safely posted, so a second start never exits before its argument arrived. */
namespace instanceframe
{
    /** The largest payload accepted; a longer frame is refused before anything is allocated. */
    static constexpr juce::uint32 maxPayloadBytes = 64 * 1024;

    /** The byte the listener sends back after it took the arguments. */
    static constexpr char acknowledgement = 'A';

    juce::MemoryBlock encode (const juce::StringArray& arguments);

    /** Collects a frame from reads of any size. */
    class Reader
    {
    public:
        enum class State { needMore, complete, invalid };

        /** Feeds received bytes; bytes after a complete frame make it invalid. */
        State feed (const void* data, size_t numBytes);

        State state() const noexcept { return current; }

        /** The arguments of a complete frame (empty otherwise). */
        juce::StringArray arguments() const;

    private:
        juce::MemoryBlock received;
        State current = State::needMore;
    };
}

/** The per-user, per-data-folder socket name (without the leading NUL of the abstract namespace):
    "brisel-orvo-<uid>-<12 hex characters of the SHA-256 of the data folder path>". */
juce::String instanceSocketName (uid_t uid, const juce::File& dataFolder);

/** Whether a forwarding connection from peerUid may be taken by a listener running as ownUid.
    Only the same user may forward. */
bool isForwardingPeerAllowed (uid_t peerUid, uid_t ownUid) noexcept;

/** Listens on the abstract socket on a background thread and posts every accepted command line to
    the message thread. Connections from other users are closed and logged. */
class InstanceListener
{
public:
    using Callback = std::function<void (const juce::StringArray& arguments)>;

    /** Binds and starts listening; nullptr when the name is taken (another listener holds it) or
        the socket cannot be made. The callback runs on the message thread, never after this object
        is gone. ownUid is the user allowed to forward (the real user id by default; tests pass
        another to see the refusal). */
    static std::unique_ptr<InstanceListener> start (const juce::String& socketName, Callback callback,
                                                    std::optional<uid_t> ownUid = {});

    /** Stops the thread and closes the socket; posted messages not yet delivered are dropped. */
    ~InstanceListener();

private:
    InstanceListener (int listeningSocket, Callback, uid_t ownUid);

    struct Worker;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceListener)
};

/** Sends the arguments to the instance listening on socketName and waits (at most timeoutMs) for its
    acknowledgement. Blocks; call before the message loop runs. */
enum class ForwardResult
{
    forwarded,   ///< the running instance took the arguments
    nobodyThere, ///< nobody holds the name, or its holder does not listen
    noAnswer,    ///< a connection was made but no acknowledgement came in time (stale holder)
};

ForwardResult forwardToRunningInstance (const juce::String& socketName, const juce::StringArray& arguments,
                                        int timeoutMs = 5000);

/** The single-instance rule of a start: either this process became the first (it holds the listener,
    or runs without one when a stale holder keeps the name) or its arguments went to the first. */
class SingleInstance
{
public:
    struct Claim
    {
        bool forwarded = false;                      ///< true: exit, the running instance has the arguments
        std::unique_ptr<InstanceListener> listener;  ///< set when this process is the first and listens
    };

    /** Forwards when another instance answers; otherwise tries to become the listener. */
    static Claim claim (const juce::String& socketName, const juce::StringArray& arguments,
                        InstanceListener::Callback onArguments, int timeoutMs = 5000);
};

} // namespace brisel::orvolite::platform
