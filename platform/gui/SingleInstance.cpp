/*
 * Makes the first process of a start the listener on an abstract Unix socket and lets later ones
 * hand it their arguments. The sender connects, writes one length-prefixed frame and waits for a
 * one-byte answer. On the other side a background thread accepts one connection at a time, checks
 * the peer's user, collects the frame, posts the arguments to the message thread and then answers.
 * Connecting is tried before binding, so binding is only attempted when no running instance took
 * the arguments. Socket waits run against millisecond deadlines.
 */
#include "SingleInstance.h"

#include "platform/Crypto.h"
#include "platform/Text.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace brisel::orvolite::platform
{

namespace
{
    /** How long an accepted connection may take to deliver its frame before it is dropped. */
    static constexpr int frameReadTimeoutMs = 2000;

    static constexpr size_t lengthPrefixBytes = 4;

    /** The number of hexadecimal characters of the folder digest in the socket name. */
    static constexpr int folderHashChars = 12;

    // Owns one descriptor and closes it on scope exit, which covers the early returns below. The
    // value -1 means empty, and release hands the descriptor on without closing it.
    struct ScopedFd
    {
        explicit ScopedFd (int f = -1) noexcept : fd (f) {}
        ~ScopedFd()                               { reset(); }
        void reset() noexcept                     { if (fd >= 0) ::close (fd); fd = -1; }
        int release() noexcept                    { auto f = fd; fd = -1; return f; }
        int fd;
        JUCE_DECLARE_NON_COPYABLE (ScopedFd)
    };

    // Fails without setting the length when the name does not fit. The zeroed first byte of
    // sun_path is what selects the abstract namespace.
    bool makeAddress (const juce::String& name, sockaddr_un& address, socklen_t& length)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;

        const auto* utf8 = name.toRawUTF8();
        const auto nameBytes = std::strlen (utf8);

        // Abstract namespace: a leading NUL, then the name without a terminator.
        if (nameBytes + 1 > sizeof (address.sun_path))
            return false;

        std::memcpy (address.sun_path + 1, utf8, nameBytes);
        // The kernel compares each byte the length covers in an abstract name, so the unused tail
        // of sun_path must not be counted. A 29-byte name gives 2 + 1 + 29 = 32 on Linux.
        length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + nameBytes);
        return true;
    }

    int newSocket()
    {
        // Close-on-exec keeps a launched child program from inheriting the socket, which would
        // hold the name after this process ended.
        return ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }

    /** Waits until fd is ready for the events or the deadline passes; false on time-out or error. */
    bool waitFor (int fd, short events, juce::uint32 deadline)
    {
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
                return false;

            pollfd p { fd, events, 0 };
            // The remaining time is worked out anew on each pass, so a signal that interrupts poll
            // does not restart the full wait. A hang-up or error event also gives a positive
            // result; the caller then learns the cause from its own send or recv.
            const auto r = ::poll (&p, 1, (int) (deadline - now));

            if (r > 0)
                return true;

            if (r == 0 || errno != EINTR)
                return false;
        }
    }

    bool sendAll (int fd, const void* data, size_t numBytes, juce::uint32 deadline)
    {
        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            if (! waitFor (fd, POLLOUT, deadline))
                return false;

            // A send may take only part of the data, so the loop advances by what went out.
            // MSG_NOSIGNAL turns a closed peer into an error result; without it SIGPIPE would end
            // the process by default.
            const auto sent = ::send (fd, bytes, numBytes, MSG_NOSIGNAL);

            if (sent < 0)
            {
                if (errno == EINTR || errno == EAGAIN)
                    continue;

                return false;
            }

            bytes += sent;
            numBytes -= (size_t) sent;
        }

        return true;
    }
}

//==============================================================================
juce::MemoryBlock instanceframe::encode (const juce::StringArray& arguments)
{
    juce::MemoryOutputStream payload;

    for (auto& a : arguments)
    {
        // The terminator is written separately, so an empty argument still takes one byte and
        // survives the trip. The list "a", "bc" becomes a 5-byte payload and a 9-byte frame.
        payload.write (a.toRawUTF8(), std::strlen (a.toRawUTF8()));
        payload.writeByte (0);
    }

    juce::MemoryOutputStream frame;
    frame.writeInt ((int) payload.getDataSize()); // little-endian
    frame.write (payload.getData(), payload.getDataSize());
    return frame.getMemoryBlock();
}

instanceframe::Reader::State instanceframe::Reader::feed (const void* data, size_t numBytes)
{
    // Both end states are final: more bytes turn either into invalid, while an empty feed changes
    // nothing.
    if (current != State::needMore)
    {
        if (numBytes > 0)
            current = State::invalid;

        return current;
    }

    received.append (data, numBytes);

    if (received.getSize() < lengthPrefixBytes)
        return current;

    const auto payloadBytes = (juce::uint32) juce::ByteOrder::littleEndianInt (received.getData());

    if (payloadBytes > maxPayloadBytes)
        return current = State::invalid;

    // The limit was checked first, so the total is at most 4 + 65536 = 65540 bytes. A payload
    // length of 0 is valid and completes a frame of just the prefix, meaning no arguments.
    const auto total = lengthPrefixBytes + payloadBytes;

    if (received.getSize() < total)
        return current;

    if (received.getSize() > total)
        return current = State::invalid;

    // Every argument ends with a NUL, so a non-empty payload must too.
    if (payloadBytes > 0 && static_cast<const char*> (received.getData())[total - 1] != 0)
        return current = State::invalid;

    return current = State::complete;
}

juce::StringArray instanceframe::Reader::arguments() const
{
    juce::StringArray result;

    if (current != State::complete)
        return result;

    auto* p = static_cast<const char*> (received.getData()) + lengthPrefixBytes;
    auto* end = static_cast<const char*> (received.getData()) + received.getSize();

    while (p < end)
    {
        // Finding a terminator inside the block is guaranteed, because feed only reports complete
        // when the last payload byte is NUL. That byte also makes p land exactly on end after the
        // last argument.
        const auto len = std::strlen (p);
        result.add (textFromBytes (p, len)); // not trusted to be UTF-8
        p += len + 1;
    }

    return result;
}

//==============================================================================
juce::String instanceSocketName (uid_t uid, const juce::File& dataFolder)
{
    // Hashing the path keeps the name short and of fixed length for a given uid, however deep the
    // folder lies. Starts with different data folders get different names and so do not forward to
    // each other.
    const auto path = dataFolder.getFullPathName();
    const auto digest = sha256Hex (path.toRawUTF8(), std::strlen (path.toRawUTF8()));
    return "brisel-orvo-" + juce::String ((juce::uint64) uid) + "-" + digest.substring (0, folderHashChars);
}

bool isForwardingPeerAllowed (uid_t peerUid, uid_t ownUid) noexcept
{
    return peerUid == ownUid;
}

//==============================================================================
struct InstanceListener::Worker
{
    // Takes ownership of the listening descriptor. The thread starts in the body, after the
    // members it uses have been initialised.
    Worker (int fd, Callback cb, uid_t uid)
        : listening (fd), callback (std::move (cb)), ownUid (uid)
    {
        int pipeFds[2] = { -1, -1 };

        if (::pipe2 (pipeFds, O_CLOEXEC) == 0)
        {
            wakeRead.fd = pipeFds[0];
            wakeWrite.fd = pipeFds[1];
        }

        thread = std::thread ([this] { run(); });
    }

    ~Worker()
    {
        // Drop anything posted but not yet delivered, then stop the thread.
        alive->store (false);
        // Set before the wake-up below, so the thread sees the flag as soon as poll returns.
        stopping.store (true);

        // The pipe is missing if pipe2 failed; the shutdown that follows is then what wakes the
        // thread. The join must finish before the members are destroyed, as run still uses the
        // descriptors.
        if (wakeWrite.fd >= 0)
        {
            const char b = 0;
            [[maybe_unused]] auto ignored = ::write (wakeWrite.fd, &b, 1);
        }

        ::shutdown (listening.fd, SHUT_RDWR);

        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        while (! stopping.load())
        {
            // Without a wake pipe only the first entry is passed to poll. The second entry's
            // result is not examined, since the stopping flag tells why the thread woke.
            pollfd fds[2] = { { listening.fd, POLLIN, 0 }, { wakeRead.fd, POLLIN, 0 } };
            const auto r = ::poll (fds, wakeRead.fd >= 0 ? 2 : 1, -1);

            if (stopping.load())
                return;

            if (r < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            if ((fds[0].revents & POLLIN) == 0)
            {
                if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                    return;

                continue;
            }

            // The connection is served on this same thread and closed at the end of the pass;
            // further callers wait in the listen backlog meanwhile.
            ScopedFd connection (::accept4 (listening.fd, nullptr, nullptr, SOCK_CLOEXEC));

            if (connection.fd >= 0)
                serve (connection.fd);
        }
    }

    void serve (int fd)
    {
        ucred peer {};
        socklen_t peerLength = sizeof (peer);

        // Abstract sockets have no file permissions, so this check of the kernel-reported user is
        // what limits who may forward. It comes before any byte is read.
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0
             || ! isForwardingPeerAllowed (peer.uid, ownUid))
        {
            juce::Logger::writeToLog ("[Instance] refused a forwarding connection from uid "
                                      + juce::String ((juce::int64) (peerLength == sizeof (peer) ? (juce::int64) peer.uid : -1)));
            return;
        }

        instanceframe::Reader reader;
        // One deadline covers the whole frame, so a peer sending single bytes cannot stretch it.
        // The largest frame, 65540 bytes, needs at least 17 reads of this buffer.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) frameReadTimeoutMs;
        char buffer[4096];

        while (reader.state() == instanceframe::Reader::State::needMore)
        {
            if (! waitFor (fd, POLLIN, deadline))
                return;

            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            // Zero means the peer closed before its frame was complete; nothing is posted then.
            if (got <= 0)
                return;

            reader.feed (buffer, (size_t) got);
        }

        if (reader.state() != instanceframe::Reader::State::complete)
            return;

        // Posting comes before the answer, because the sender may exit on receiving it. The answer
        // means queued, not yet handled by the callback.
        post (reader.arguments());

        const char ack = instanceframe::acknowledgement;
        sendAll (fd, &ack, 1, juce::Time::getMillisecondCounter() + (juce::uint32) frameReadTimeoutMs);
    }

    void post (juce::StringArray arguments)
    {
        // The lambda holds copies of the flag and callback and does not capture this, so it may
        // run after the worker is gone; a cleared flag makes it do nothing.
        juce::MessageManager::callAsync ([flag = alive, cb = callback, args = std::move (arguments)]
        {
            if (flag->load() && cb != nullptr)
                cb (args);
        });
    }

    ScopedFd listening;
    ScopedFd wakeRead, wakeWrite;
    Callback callback;
    uid_t ownUid;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<bool> stopping { false };
    std::thread thread;
};

InstanceListener::InstanceListener (int fd, Callback cb, uid_t uid)
    : worker (std::make_unique<Worker> (fd, std::move (cb), uid))
{
}

// Defined here because the unique_ptr can only delete Worker where that type is complete.
InstanceListener::~InstanceListener() = default;

std::unique_ptr<InstanceListener> InstanceListener::start (const juce::String& socketName, Callback callback,
                                                           std::optional<uid_t> ownUid)
{
    sockaddr_un address;
    socklen_t length = 0;

    if (! makeAddress (socketName, address, length))
        return {};

    ScopedFd fd (newSocket());

    if (fd.fd < 0)
        return {};

    // The kernel lets only one socket hold the name, which decides between two simultaneous
    // starts. An abstract name vanishes with its last descriptor, so there is no file to remove
    // after a crash.
    if (::bind (fd.fd, reinterpret_cast<sockaddr*> (&address), length) != 0)
        return {};

    if (::listen (fd.fd, 8) != 0)
        return {};

    // release passes the descriptor to the worker; otherwise the local owner would close it on
    // return. The constructor is private, which rules out make_unique.
    return std::unique_ptr<InstanceListener> (new InstanceListener (fd.release(), std::move (callback),
                                                                    ownUid.value_or (::getuid())));
}

//==============================================================================
ForwardResult forwardToRunningInstance (const juce::String& socketName, const juce::StringArray& arguments,
                                        int timeoutMs)
{
    sockaddr_un address;
    socklen_t length = 0;

    if (! makeAddress (socketName, address, length))
        return ForwardResult::nobodyThere;

    ScopedFd fd (newSocket());

    if (fd.fd < 0)
        return ForwardResult::nobodyThere;

    // A Unix-socket connect completes at once or fails at once (no holder, or the holder does not listen).
    if (::connect (fd.fd, reinterpret_cast<sockaddr*> (&address), length) != 0)
        return ForwardResult::nobodyThere;

    // Sending and waiting for the answer share this deadline. A negative timeout counts as 0.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    const auto frame = instanceframe::encode (arguments);

    if (! sendAll (fd.fd, frame.getData(), frame.getSize(), deadline))
        return ForwardResult::noAnswer;

    for (;;)
    {
        if (! waitFor (fd.fd, POLLIN, deadline))
            return ForwardResult::noAnswer;

        char ack = 0;
        const auto got = ::recv (fd.fd, &ack, 1, 0);

        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        // A holder that closes without answering gives got == 0, which counts as noAnswer just
        // like a wrong byte.
        return got == 1 && ack == instanceframe::acknowledgement ? ForwardResult::forwarded
                                                                 : ForwardResult::noAnswer;
    }
}

SingleInstance::Claim SingleInstance::claim (const juce::String& socketName, const juce::StringArray& arguments,
                                             InstanceListener::Callback onArguments, int timeoutMs)
{
    Claim result;
    auto first = forwardToRunningInstance (socketName, arguments, timeoutMs);

    if (first == ForwardResult::forwarded)
    {
        result.forwarded = true;
        return result;
    }

    // Also tried after noAnswer: if the silent holder has gone in the meantime, the name is free
    // and this process becomes the listener. The callback is copied into it.
    result.listener = InstanceListener::start (socketName, onArguments);

    if (result.listener != nullptr)
        return result;

    // Another start may have bound the name between our connect and bind: it answers now.
    if (first == ForwardResult::nobodyThere
         && forwardToRunningInstance (socketName, arguments, timeoutMs) == ForwardResult::forwarded)
    {
        result.forwarded = true;
        return result;
    }

    // A stale holder keeps the name but does not answer: this start runs as the first without forwarding.
    return result;
}

} // namespace brisel::orvolite::platform
