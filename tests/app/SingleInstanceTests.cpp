/*
 * Checks how a second start hands its arguments to the program already running, over a local
 * socket whose name depends on user and data folder. The arguments travel as one length-prefixed
 * frame; the listener checks the peer's user, acknowledges, and posts the arguments to the message
 * thread, so a test must run the loop before it sees them. A claim either forwards or tries to
 * listen, and a name held by something that does not answer leads to a normal start without a
 * listener.
 */
#include "RecordingLogger.h"
#include "platform/gui/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::platform;
using testsupport::RecordingLogger;
using testsupport::pumpUntil;

namespace
{
    /** A fresh name per test so parallel runs never meet. */
    juce::String uniqueName()
    {
        // The process id separates parallel runs and the random part separates tests within one
        // run.
        return "brisel-orvo-test-" + juce::String (::getpid()) + "-" + juce::Uuid().toString().substring (0, 12);
    }

    /** A raw socket holding the name, listening or not: what a hung or half-started holder looks like. */
    struct RawHolder
    {
        RawHolder (const juce::String& name, bool listen)
        {
            fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a {};
            a.sun_family = AF_UNIX;
            const auto* n = name.toRawUTF8();
            // The name is written from the second byte on and the first stays zero, which on Linux
            // puts the socket in the abstract namespace: no file is created, and the name is free
            // again once the socket closes.
            std::memcpy (a.sun_path + 1, n, std::strlen (n));
            // Every byte counted in the length belongs to an abstract name, so it covers the
            // leading zero and the text and nothing after it. With the full structure size the
            // trailing zeros would make it a different name.
            bound = ::bind (fd, reinterpret_cast<sockaddr*> (&a), (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + std::strlen (n))) == 0;

            // Without this call a connection is refused at once. With it, the kernel accepts into
            // the backlog and the sender waits for an answer that never comes.
            if (listen)
                ::listen (fd, 4);
        }

        ~RawHolder() { ::close (fd); }

        int fd = -1;
        bool bound = false;
    };
}

TEST (InstanceFrame, RoundTripsArgumentsWhateverTheReadSizes)
{
    // No argument at all and one empty argument are different inputs and must stay so. The last
    // case adds text outside ASCII and an empty entry in the middle.
    const std::vector<juce::StringArray> cases {
        {},
        { "" },
        { "briselorvo://auth?code=x&state=y" },
        { juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x86\x92")), "", "two words" },
    };

    for (auto& arguments : cases)
    {
        const auto frame = instanceframe::encode (arguments);

        // A stream socket may deliver any split. One byte at a time cuts through the prefix and
        // through UTF-8 characters, three misaligns with both, and the last size is the whole
        // frame.
        for (size_t chunk : { (size_t) 1, (size_t) 3, frame.getSize() })
        {
            instanceframe::Reader reader;
            auto state = instanceframe::Reader::State::needMore;

            // The final piece may be shorter than the chunk, so it is cut to what is left. Only
            // the state after the last piece counts.
            for (size_t at = 0; at < frame.getSize(); at += chunk)
                state = reader.feed (static_cast<const char*> (frame.getData()) + at, juce::jmin (chunk, frame.getSize() - at));

            ASSERT_EQ (state, instanceframe::Reader::State::complete) << arguments.joinIntoString ("|") << " chunk " << chunk;
            EXPECT_EQ (reader.arguments(), arguments) << "chunk " << chunk;
        }
    }
}

TEST (InstanceFrame, RefusesMalformedFrames)
{
    struct Case { const char* what; juce::MemoryBlock bytes; instanceframe::Reader::State expected; };

    // Builds a frame by hand, with a length that need not match the payload, which encode() would
    // not produce.
    auto withPrefix = [] (juce::uint32 length, const juce::String& payload, bool terminate)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) length);
        out.write (payload.toRawUTF8(), payload.getNumBytesAsUTF8());
        if (terminate) out.writeByte (0);
        return out.getMemoryBlock();
    };

    auto trailing = instanceframe::encode ({ "a" });
    trailing.append ("x", 1);

    // Invalid means that no further bytes could repair the frame, needMore that the rest may still
    // come. A length over the cap is refused before any payload arrives. Ten bytes promised and
    // four received, "abc" and its zero, is merely incomplete.
    const std::vector<Case> cases {
        { "length over the cap, before the payload", withPrefix (instanceframe::maxPayloadBytes + 1, {}, false), instanceframe::Reader::State::invalid },
        { "payload without its terminating NUL", withPrefix (3, "abc", false), instanceframe::Reader::State::invalid },
        { "bytes after the frame", trailing, instanceframe::Reader::State::invalid },
        { "only half the prefix", juce::MemoryBlock ("\x05\x00", 2), instanceframe::Reader::State::needMore },
        { "prefix promising more than came", withPrefix (10, "abc", true), instanceframe::Reader::State::needMore },
    };

    for (auto& c : cases)
    {
        instanceframe::Reader reader;
        EXPECT_EQ (reader.feed (c.bytes.getData(), c.bytes.getSize()), c.expected) << c.what;
        // A frame that is not complete must not expose a partly read argument list.
        EXPECT_TRUE (reader.arguments().isEmpty()) << c.what;
    }
}

TEST (InstanceSocketName, IsPerUserAndPerDataFolder)
{
    const juce::File a ("/home/one/.config/Brisel"), b ("/tmp/other/config/Brisel");
    const auto name = instanceSocketName (1000, a);

    EXPECT_TRUE (name.startsWith ("brisel-orvo-1000-"));
    // The part after the last dash is twelve hexadecimal digits that change with the data folder,
    // so two folders of one user can each have their own running program.
    EXPECT_EQ (name.fromLastOccurrenceOf ("-", false, false).length(), 12);
    EXPECT_TRUE (name.fromLastOccurrenceOf ("-", false, false).containsOnly ("0123456789abcdef"));
    EXPECT_EQ (name, instanceSocketName (1000, a));
    EXPECT_NE (name, instanceSocketName (1000, b));
    EXPECT_NE (name, instanceSocketName (1001, a));
}

TEST (InstanceForwarding, OnlyTheSameUserMayForward)
{
    struct Case { uid_t peer, own; bool allowed; };
    // Only equality counts. Root gets no exception in either direction: user 0 may not forward to
    // 1000, nor 1000 to 0.
    const Case cases[] { { 1000, 1000, true }, { 0, 1000, false }, { 1001, 1000, false }, { 0, 0, true }, { 1000, 0, false } };

    for (auto& c : cases)
        EXPECT_EQ (isForwardingPeerAllowed (c.peer, c.own), c.allowed) << c.peer << " -> " << c.own;
}

TEST (InstanceForwarding, ArgumentsReachTheListenerOnTheMessageThread)
{
    const auto name = uniqueName();
    std::vector<juce::StringArray> received;
    bool onMessageThread = false;

    auto listener = InstanceListener::start (name, [&] (const juce::StringArray& args)
    {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.push_back (args);
    });
    ASSERT_NE (listener, nullptr);

    // The acknowledgement comes before delivery, so this returns although the loop is not running yet.
    EXPECT_EQ (forwardToRunningInstance (name, { "briselorvo://auth?code=x&state=y" }), ForwardResult::forwarded);
    // A start without arguments is forwarded too, and reaches the callback as an empty list.
    EXPECT_EQ (forwardToRunningInstance (name, {}), ForwardResult::forwarded);

    ASSERT_TRUE (pumpUntil ([&] { return received.size() == 2; }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (received[0], juce::StringArray ("briselorvo://auth?code=x&state=y"));
    EXPECT_TRUE (received[1].isEmpty());
}

TEST (InstanceForwarding, NothingIsDeliveredAfterTheListenerIsGone)
{
    const auto name = uniqueName();
    int calls = 0;
    auto listener = InstanceListener::start (name, [&] (const juce::StringArray&) { ++calls; });
    ASSERT_NE (listener, nullptr);

    ASSERT_EQ (forwardToRunningInstance (name, { "late" }), ForwardResult::forwarded);
    listener.reset(); // N.B. the message loop has not run, so the posted call is still queued

    // The loop now gets its chance to run the queued call, which must notice that its listener is
    // gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 0);
}

TEST (InstanceForwarding, OneListenerPerNameAndTheNameIsFreedWithIt)
{
    const auto name = uniqueName();
    auto first = InstanceListener::start (name, {});
    ASSERT_NE (first, nullptr);
    // A name in use yields null instead of a second listener.
    EXPECT_EQ (InstanceListener::start (name, {}), nullptr);

    // Destroying the listener releases the name at once, so the next start needs no waiting or
    // cleaning up.
    first.reset();
    EXPECT_NE (InstanceListener::start (name, {}), nullptr);
}

TEST (InstanceForwarding, RefusesAnotherUserAndLogsIt)
{
    RecordingLogger log;
    const auto name = uniqueName();
    int calls = 0;

    // The listener believes it runs as another user, so this process is the foreign peer.
    auto listener = InstanceListener::start (name, [&] (const juce::StringArray&) { ++calls; }, ::getuid() + 1);
    ASSERT_NE (listener, nullptr);

    // The refused sender is told nothing: it sees the connection end without an acknowledgement,
    // the same result as with a holder that hangs.
    EXPECT_EQ (forwardToRunningInstance (name, { "briselorvo://auth?code=x" }, 2000), ForwardResult::noAnswer);
    EXPECT_TRUE (log.contains ("[Instance] refused a forwarding connection from uid " + juce::String ((int) ::getuid())));

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 0);
}

TEST (SingleInstanceClaim, FirstListensLaterForwards)
{
    const auto name = uniqueName();
    juce::StringArray got;

    auto first = SingleInstance::claim (name, { "" }, [&] (const juce::StringArray& a) { got = a; });
    EXPECT_FALSE (first.forwarded);
    ASSERT_NE (first.listener, nullptr);

    // The second claim gets no callback because it never listens. Its arguments go to the first
    // one's.
    auto second = SingleInstance::claim (name, { "briselorvo://auth?code=x&state=y" }, {});
    EXPECT_TRUE (second.forwarded);
    EXPECT_EQ (second.listener, nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return ! got.isEmpty(); }));
    EXPECT_EQ (got, juce::StringArray ("briselorvo://auth?code=x&state=y"));
}

TEST (SingleInstanceClaim, AStaleHolderDoesNotStopTheStart)
{
    struct Case { const char* what; bool holderListens; ForwardResult forward; };
    // The sender can tell the two apart, a refused connection from one that is never answered, but
    // the claim below treats them alike.
    const Case cases[] {
        { "bound, not listening", false, ForwardResult::nobodyThere },
        { "listening, never answering", true, ForwardResult::noAnswer },
    };

    for (auto& c : cases)
    {
        const auto name = uniqueName();
        RawHolder holder (name, c.holderListens);
        ASSERT_TRUE (holder.bound) << c.what;

        EXPECT_EQ (forwardToRunningInstance (name, { "x" }, 200), c.forward) << c.what;

        // Neither forwarded nor listening is a valid result: the name is still held, so no
        // listener can be made. Callers must go on starting and cope with a null listener.
        const auto claim = SingleInstance::claim (name, { "x" }, {}, 200);
        EXPECT_FALSE (claim.forwarded) << c.what << ": the start goes on as the first";
        EXPECT_EQ (claim.listener, nullptr) << c.what;
    }
}

TEST (SingleInstanceClaim, NoHolderAtAll)
{
    // A name nobody has bound gives the same answer as one that is bound without listening.
    EXPECT_EQ (forwardToRunningInstance (uniqueName(), { "x" }, 200), ForwardResult::nobodyThere);
}
