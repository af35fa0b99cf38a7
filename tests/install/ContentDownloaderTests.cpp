/*
 * Drives ContentDownloader against local servers and checks the files it leaves, the requests it
 * makes, the callbacks it sends and the wording of its failures. The fixture records callbacks as
 * strings in one list; jobFor builds a job, and runToEnd starts the list, waits for the worker
 * thread and pumps the message loop until the closing callback is in. Callbacks arrive through
 * that loop, so a test has to pump before it reads the events. Hooks for free space and renaming
 * are shared by the whole process and must be cleared after use. The last test checks the failure
 * texts without any transfer.
 */
#include "install/ContentDownloader.h"
#include "tests/TempFolder.h"

#include "devservice/DevService.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <optional>
#include <thread>

namespace juce
{
    // Readable failures for lists of events and log lines.
    inline void PrintTo (const StringArray& items, std::ostream* out)
    {
        *out << "[" << items.joinIntoString (" | ") << "]";
    }
}

namespace brisel::orvolite
{
namespace
{
    using devservice::DevService;
    using devservice::FileFault;
    using devservice::FileOptions;
    using Job = ContentDownloader::Job;

    // The bytes depend only on size and seed, so a test can make the same content again. They are
    // drawn in order, so a shorter pattern of the same seed is the start of a longer one.
    std::string patternBytes (size_t size, int seed = 1)
    {
        std::string bytes (size, '\0');
        juce::Random random (seed);

        for (auto& b : bytes)
            b = (char) random.nextInt (256);

        return bytes;
    }

    // Lets a braced list be compared with the recorded events in one expectation, order and count
    // included.
    juce::StringArray strings (const std::vector<juce::String>& items)
    {
        juce::StringArray result;

        for (auto& item : items)
            result.add (item);

        return result;
    }

    juce::String digestOf (const std::string& bytes)
    {
        return platform::sha256Hex (bytes.data(), bytes.size());
    }

    // A file that cannot be read gives an empty string, so comparing with content that is not
    // empty also proves that the file exists.
    std::string readAll (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string ((const char*) block.getData(), block.getSize());
    }

    // Creates the folder first, because tests lay down a .part before the downloader has had a
    // chance to make it. The ASSERT leaves this helper only; the calling test carries on.
    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    /** Collects log lines written from any thread. */
    class CapturingLogger final : public juce::Logger
    {
    public:
        // The current logger is one pointer for the whole process, so one of these should live at
        // a time. The destructor clears the pointer before the object is gone.
        CapturingLogger()  { juce::Logger::setCurrentLogger (this); }
        ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            // The download thread may log while the test thread is reading the lines.
            const juce::ScopedLock sl (lock);
            lines.add (message);
        }

        // Returns a copy made under the lock, so the caller can walk it while other threads go on
        // logging.
        juce::StringArray all() const
        {
            const juce::ScopedLock sl (lock);
            return lines;
        }

        // Counts lines, not occurrences: a line that holds the text twice adds one.
        int countContaining (const juce::String& text) const
        {
            int n = 0;

            for (auto& line : all())
                if (line.contains (text))
                    ++n;

            return n;
        }

    private:
        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    // Runs the message loop in short slices until the condition holds, and gives false once the
    // time is up. The condition is tested first, so one that already holds dispatches nothing. A
    // condition that stays false turns this into a pump of fixed length.
    template <typename Condition>
    bool pumpUntil (Condition condition, int timeoutMs = 20000)
    {
        auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }

        return true;
    }

    /** Answers every request with a 200 and a body that ends when the connection closes (no
        length announced), which the stand-in never does. */
    class CloseDelimitedServer
    {
    public:
        explicit CloseDelimitedServer (std::string bodyToSend) : body (std::move (bodyToSend))
        {
            // Port 0 lets the system choose a free one. The listener is bound before the thread
            // starts, so url() is right as soon as the constructor returns.
            listener.createListener (0, "127.0.0.1");
            thread = std::thread ([this] { serve(); });
        }

        // The order matters: the flag goes up first, closing the listener then wakes a thread that
        // waits for a connection, and only after that can the join return.
        ~CloseDelimitedServer()
        {
            stopping = true;
            listener.close();
            thread.join();
        }

        juce::String url() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/body"; }

    private:
        void serve()
        {
            while (! stopping)
            {
                // The socket returned belongs to the caller; the unique_ptr frees it at the end of
                // each round. Null means that the listener was closed or failed, and ends the
                // thread.
                std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

                if (client == nullptr)
                    return;

                std::string head;
                char c = 0;

                // Reads the request head byte by byte up to its blank line, or until the client
                // stops sending. The content is not looked at, since the answer is the same for
                // any request.
                while (head.find ("\r\n\r\n") == std::string::npos && client->read (&c, 1, true) == 1)
                    head += c;

                // There is no Content-Length, so the client cannot tell in advance how much will
                // come.
                const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n\r\n";
                client->write (answer.data(), (int) answer.size());

                for (size_t sent = 0; sent < body.size() && ! stopping;)
                {
                    // Pieces of at most 65,536 bytes let the loop look at the stop flag in
                    // between. A body of 5000 bytes is offered in one piece.
                    const auto piece = (int) std::min<size_t> (65536, body.size() - sent);
                    const auto written = client->write (body.data() + sent, piece);

                    // The client may hang up early, as a downloader does once it has reached its
                    // limit. The server then goes on to the next connection.
                    if (written <= 0)
                        break;

                    sent += (size_t) written;
                }

                // Closing is what marks the end of the body for the client.
                client->close();
            }
        }

        // Read by the server thread without a lock, which holds because it is set before that
        // thread starts and is not changed afterwards.
        std::string body;
        juce::StreamingSocket listener;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    /** Pretends the downloads' file system has this much room while it lives. */
    struct ScopedFreeSpace
    {
        // The answer is installed for the whole process; the destructor takes it out again so that
        // later tests see the real disk.
        explicit ScopedFreeSpace (std::function<juce::int64 (const juce::File&)> answer) { platform::setFreeSpaceForTesting (std::move (answer)); }
        ~ScopedFreeSpace() { platform::setFreeSpaceForTesting ({}); }
    };

    class ContentDownloaderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.start (0));
            root = brisel::orvolite::testing::makeUniqueTempFolder ("dl-tests");
            folder = root.getChildFile ("content");

            downloader = std::make_unique<ContentDownloader>();
            downloader->onItemReady = [this] (const juce::String& product, const juce::String& item) { events.add ("ready " + product + "/" + item); };
            downloader->onAllDone   = [this] { events.add ("all done"); };
            downloader->onFailed    = [this] (const ContentDownloader::Failure& failure)
            {
                // The event keeps the sentence a user would read, while the whole Failure is kept
                // beside it for checks of its kind and file.
                events.add ("failed " + downloadFailureText (failure));
                lastFailure = failure;
            };
        }

        // The downloader goes first: its thread may still be reading from the server and writing
        // to the folder, and its callbacks capture this fixture.
        void TearDown() override
        {
            downloader.reset();
            server.stop();
            root.deleteRecursively();
        }

        // The item id is the last part of the path, and file names follow from it: "/files/a"
        // gives item "a", file "a.bin" and part "a.bin.part". An expectedBytes of 0 stands for a
        // size that is not known.
        Job jobFor (const juce::String& path, juce::int64 expectedBytes, const juce::String& sha = {})
        {
            Job job;
            job.productId = "glima";
            job.itemId = path.fromLastOccurrenceOf ("/", false, false);
            job.title = "ITEM";
            job.folder = folder;
            job.fileName = job.itemId + ".bin";
            job.url = server.baseUrl() + path;
            job.expectedBytes = expectedBytes;
            job.sha256 = sha;
            return job;
        }

        juce::File finalFile (const Job& job) const { return job.folder.getChildFile (job.fileName); }
        // The suffix must match the one the downloader uses, because tests both plant parts here
        // and look for what is left.
        juce::File partFile (const Job& job) const  { return job.folder.getChildFile (job.fileName + ".part"); }

        /** Runs a list to its end and pumps until its last callback (if any) has arrived. */
        void runToEnd (std::vector<Job> jobs)
        {
            downloader->startJobs (std::move (jobs));
            ASSERT_TRUE (pumpUntil ([this] { return ! downloader->snapshot().active; }));
            // An inactive snapshot does not by itself show that the thread has ended, and the next
            // list must not be started on a thread still running.
            ASSERT_TRUE (downloader->waitForThreadToExit (10000));
            // Everything the thread posted is queued by now; one more round delivers it.
            pumpUntil ([this] { return events.size() > 0 && (events[events.size() - 1] == "all done" || events[events.size() - 1].startsWith ("failed")); }, 300);
        }

        juce::File root;
        DevService server;
        CapturingLogger log;
        std::unique_ptr<ContentDownloader> downloader;
        juce::File folder;
        juce::StringArray events;
        // Not reset between cases, so it says something about a run only when that run's events
        // show a failure.
        ContentDownloader::Failure lastFailure;
    };

    //==============================================================================
    TEST_F (ContentDownloaderTest, ResumeAndExistingFilesTable)
    {
        const auto content = patternBytes (100);
        const auto garbage = patternBytes (100, 99);

        // In part and finished, nullopt means that the file is not there at all before the run.
        struct Case
        {
            const char* name;
            std::optional<std::string> part;
            std::optional<std::string> finished;
            bool withDigest;
            FileFault fault;
            int expectedRequests;
            juce::String expectedRange;   // of the first request; empty: none sent
        };

        // The garbage parts show where old bytes must not survive: if the 200 were appended to the
        // 50 garbage bytes, the file would have 150 bytes and a wrong start. A part of 150 bytes
        // against an expected 100 is dropped, so its request carries no range.
        const Case cases[] = {
            { "50-byte part resumes with a range and appends", content.substr (0, 50), {}, false, FileFault::none, 1, "bytes=50-" },
            { "a 200 to the range restarts from zero",        garbage.substr (0, 50), {}, false, FileFault::ignoreRange, 1, "bytes=50-" },
            { "a part longer than expected is dropped",       garbage + garbage.substr (0, 50), {}, false, FileFault::none, 1, "" },
            { "a part of exactly the size makes no request",  content, {}, false, FileFault::none, 0, "" },
            { "a resumed part is hashed whole",               content.substr (0, 50), {}, true, FileFault::none, 1, "bytes=50-" },
            { "a finished file with its digest is kept",      {}, content, true, FileFault::none, 0, "" },
            { "a finished file with a wrong digest is fetched again", {}, garbage, true, FileFault::none, 1, "" },
            { "a finished file of the size without a digest is kept", {}, content, false, FileFault::none, 0, "" },
            { "a finished file of the wrong size is fetched again", {}, content.substr (0, 60), false, FileFault::none, 1, "" },
        };

        int index = 0;

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // A path for each case keeps its request count and its files apart from those of the
            // others.
            auto path = "/files/resume" + juce::String (index++);
            server.hostBytes (path, content, FileOptions { c.fault });

            // The digest is given in upper case: it is compared ignoring case.
            auto job = jobFor (path, 100, c.withDigest ? digestOf (content).toUpperCase() : juce::String());
            if (c.part)     writeBytes (partFile (job), *c.part);
            if (c.finished) writeBytes (finalFile (job), *c.finished);

            events.clear();
            runToEnd ({ job });

            auto requests = server.requestsTo (path);
            // Fatal, so that a wrong count is reported once, before the requests are looked into.
            ASSERT_EQ ((int) requests.size(), c.expectedRequests);

            if (! requests.empty())
            {
                // A header that was not sent reads as an empty string, which is how the table
                // writes "none sent".
                EXPECT_EQ (requests.front().header ("Range"), c.expectedRange);
            }

            EXPECT_EQ (readAll (finalFile (job)), content);
            EXPECT_FALSE (partFile (job).exists());
            // An item kept without any request is still announced as ready, and the list still
            // ends with "all done".
            EXPECT_EQ (events, strings ({ "ready glima/" + job.itemId, "all done" }));
            EXPECT_FALSE (downloader->snapshot().failed);
        }
    }

    TEST_F (ContentDownloaderTest, RangeNotSatisfiablePaths)
    {
        const auto content = patternBytes (100);

        // The part is whole but the job gives no size, so a range for its end is asked for.
        {
            SCOPED_TRACE ("416 with a part that passes its digest");
            server.hostBytes ("/files/a", content, FileOptions { FileFault::alwaysRangeNotSatisfiable });
            // With a size of 0 the 100 bytes on disk cannot be recognised as complete, so the
            // range is asked for. After the 416 only the digest can settle that the part is whole.
            auto job = jobFor ("/files/a", 0, digestOf (content));
            writeBytes (partFile (job), content);

            runToEnd ({ job });
            EXPECT_EQ (server.requestsTo ("/files/a").size(), 1u);
            EXPECT_EQ (readAll (finalFile (job)), content);
            EXPECT_EQ (log.countContaining ("[Content] a: server said 416 but the local .part passed its integrity gate - installed without re-downloading"), 1);
            EXPECT_EQ (events, strings ({ "ready glima/a", "all done" }));
        }

        {
            SCOPED_TRACE ("416 with a stale part wipes it and fetches once from zero");
            events.clear();
            server.hostBytes ("/files/b", content, FileOptions { FileFault::alwaysRangeNotSatisfiable });
            auto job = jobFor ("/files/b", 0, digestOf (content));
            // Fifty bytes of another pattern cannot pass the digest. The first request asks for
            // "bytes=50-", gets the 416, and the second goes out without a range and is served in
            // full.
            writeBytes (partFile (job), patternBytes (50, 7));

            runToEnd ({ job });
            auto requests = server.requestsTo ("/files/b");
            // Fatal, because the lines below index both requests.
            ASSERT_EQ (requests.size(), 2u);
            EXPECT_EQ (requests[0].header ("Range"), "bytes=50-");
            EXPECT_EQ (requests[1].header ("Range"), "");
            EXPECT_EQ (readAll (finalFile (job)), content);
            EXPECT_EQ (log.countContaining ("[Content] b: server said 416 for our resume offset - wiping the stale .part and restarting once from zero"), 1);
            EXPECT_EQ (events, strings ({ "ready glima/b", "all done" }));
        }

        {
            SCOPED_TRACE ("a second 416 fails");
            events.clear();
            // This handler says 416 even to a request without a range, so it shows that the
            // restart happens once: two requests, then failure, and no loop.
            server.handle ("GET", "/files/c", [] (const devservice::LoggedRequest&) { return devservice::Reply::text ("", 416); });
            auto job = jobFor ("/files/c", 100);
            writeBytes (partFile (job), content.substr (0, 50));

            runToEnd ({ job });
            EXPECT_EQ (server.requestsTo ("/files/c").size(), 2u);
            EXPECT_EQ (events, strings ({ "failed Download failed (server said 416)." }));
            // The stale part was wiped for the restart, and the second answer brought nothing to
            // put in its place.
            EXPECT_FALSE (partFile (job).exists());
            EXPECT_FALSE (finalFile (job).exists());
            // The snapshot must tell the same story as the callback, for a reader that polls
            // instead of listening.
            auto snap = downloader->snapshot();
            EXPECT_TRUE (snap.failed);
            EXPECT_EQ (downloadFailureText (snap.failure), "Download failed (server said 416).");
        }
    }

    TEST_F (ContentDownloaderTest, IncompleteDownloadsKeepThePartAndSayWhy)
    {
        struct Case
        {
            const char* name;
            // The real length of the hosted file, which may differ from the size the job expects.
            size_t servedBytes;
            FileFault fault;
            juce::int64 expectedBytes;
            juce::String error;
            juce::int64 partAfter;
        };

        // Sizes are normally worded as descriptions. 1,572,864 and 1,600,000 bytes both read as
        // "1.5 MB", which would make a senseless sentence, so plain integers are used there. Plain
        // integers also appear when the job gave no size and the announced length is the measure:
        // 100 announced, 50 received.
        const Case cases[] = {
            { "sizes as descriptions", 70, FileFault::none, 100,
              "Download incomplete (70 bytes of 100 bytes). Retry to resume.", 70 },
            { "plain integers when both read the same", 1572864, FileFault::none, 1600000,
              "Download incomplete (1572864 of 1600000 bytes). Retry to resume.", 1572864 },
            { "a body shorter than announced, no size given", 100, FileFault::shortBody, 0,
              "Download incomplete (50 of 100 bytes). Retry to resume.", 50 },
            { "a body shorter than announced, size given", 100, FileFault::shortBody, 100,
              "Download incomplete (50 bytes of 100 bytes). Retry to resume.", 50 },
        };

        int index = 0;

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto path = "/files/short" + juce::String (index++);
            server.hostBytes (path, patternBytes (c.servedBytes), FileOptions { c.fault });
            auto job = jobFor (path, c.expectedBytes);

            events.clear();
            runToEnd ({ job });
            EXPECT_EQ (events, strings ({ "failed " + c.error }));
            EXPECT_EQ (lastFailure.kind, ContentDownloader::ErrorKind::incomplete);
            EXPECT_EQ (face::downloadErrorReason (lastFailure), "THE DOWNLOAD DID NOT FINISH");
            EXPECT_FALSE (finalFile (job).exists());
            // What arrived stays on disk, since the message promises that a retry will resume from
            // it.
            EXPECT_EQ (partFile (job).getSize(), c.partAfter);
        }
    }

    TEST_F (ContentDownloaderTest, AnAnswerWithNoBytesIsNotAFinishedFile)
    {
        server.hostBytes ("/files/empty", {});
        CloseDelimitedServer emptyUntilClosed ({});

        // The two ways to send nothing: a hosted file of length zero, and a connection that closes
        // right after the head with no length given.
        for (const auto& url : { server.baseUrl() + "/files/empty", emptyUntilClosed.url() })
        {
            SCOPED_TRACE (url);
            // With no expected size, a comparison of lengths could not show that anything is
            // missing.
            auto job = jobFor ("/files/empty", 0);
            job.url = url;

            events.clear();
            runToEnd ({ job });
            EXPECT_EQ (events, strings ({ "failed Download interrupted. Check your connection." }));
            EXPECT_EQ (lastFailure.kind, ContentDownloader::ErrorKind::interrupted);
            // The failure names the finished file, not the .part.
            EXPECT_EQ (lastFailure.file, finalFile (job));
            EXPECT_FALSE (finalFile (job).exists());
            EXPECT_FALSE (partFile (job).exists());
        }
    }

    TEST_F (ContentDownloaderTest, NeverMoreBytesThanTheJobTakes)
    {
        const auto bytes = patternBytes (5000);
        server.hostBytes ("/files/big", bytes);
        CloseDelimitedServer unannounced (bytes);

        // expected and cap are two separate limits of a job; a 0 leaves that one unset. partAtMost
        // is the largest .part that may remain.
        struct Case { const char* name; bool announced; juce::int64 expected, cap; juce::int64 partAtMost; };
        // An announced 5000 can be refused before a byte is written, so the part stays at 0.
        // Without an announcement the excess shows only as bytes arrive, and up to 1000 of them
        // are already on disk by then.
        const Case cases[] = {
            { "expects 1000, 5000 announced",           true,  1000, 0,    0 },
            { "expects 1000, 5000 sent unannounced",    false, 1000, 0,    1000 },
            { "cap 1000, 5000 announced",               true,  0,    1000, 0 },
            { "cap 1000, 5000 sent unannounced",        false, 0,    1000, 1000 },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto job = jobFor ("/files/big", c.expected);
            job.maxBytes = c.cap;
            job.url = c.announced ? server.baseUrl() + "/files/big" : unannounced.url();
            // The four cases use the same file name, and a part left by one would turn the next
            // into a resume.
            partFile (job).deleteFile();

            events.clear();
            runToEnd ({ job });
            // The sentence speaks of status 200 because the server's answer was in order; the kind
            // is what tells this failure apart.
            EXPECT_EQ (events, strings ({ "failed Download failed (server said 200)." }));
            EXPECT_EQ (lastFailure.kind, ContentDownloader::ErrorKind::tooLarge);
            EXPECT_FALSE (finalFile (job).exists());
            // A missing file has size 0, so this also holds when no part was made.
            EXPECT_LE (partFile (job).getSize(), c.partAtMost) << "the .part holds no byte past the limit";

            if (c.partAtMost > 0)
            {
                // Makes the limit exact for these cases: the part has to be the first 1000 bytes,
                // neither fewer nor altered.
                EXPECT_EQ (readAll (partFile (job)), bytes.substr (0, (size_t) c.partAtMost));
            }
        }
    }

    TEST_F (ContentDownloaderTest, AFullFileSystemEndsTheTransferBeforeAndDuring)
    {
        {
            // 100 bytes of room against an expected 5000, so the shortage is known before the
            // transfer begins.
            ScopedFreeSpace nearlyFull ([] (const juce::File&) { return (juce::int64) 100; });
            server.hostBytes ("/files/room", patternBytes (5000));
            auto job = jobFor ("/files/room", 5000);

            runToEnd ({ job });
            EXPECT_EQ (events, strings ({ "failed Disk write failed (out of space?)." }));
            EXPECT_EQ (lastFailure.kind, ContentDownloader::ErrorKind::diskWrite);
            EXPECT_LE (partFile (job).getSize(), 0) << "nothing is written when the room is known to be missing";
        }

        {
            // Room at the start, none once the first few megabytes are down.
            std::atomic<int> asked { 0 };
            // The first question is answered with 1 << 40 bytes (1 TiB), and later ones with 0.
            // The counter is atomic because the download thread asks while the test thread reads
            // it.
            ScopedFreeSpace fillingUp ([&] (const juce::File&) { return ++asked == 1 ? (juce::int64) 1 << 40 : (juce::int64) 0; });
            // 12 MiB, long enough for the downloader to ask about the room again before the body
            // ends.
            const auto bytes = patternBytes (12 << 20);
            CloseDelimitedServer unannounced (bytes);
            // Neither the job nor the server gives a size, so the check at the start cannot
            // foresee the shortage.
            auto job = jobFor ("/files/filling", 0);
            job.url = unannounced.url();

            events.clear();
            runToEnd ({ job });
            EXPECT_EQ (events, strings ({ "failed Disk write failed (out of space?)." }));
            EXPECT_GE (asked.load(), 2) << "asked before and during the transfer";
            EXPECT_LT (partFile (job).getSize(), (juce::int64) bytes.size());
            EXPECT_FALSE (finalFile (job).exists());
        }
    }

    TEST_F (ContentDownloaderTest, UnusableAnswersFailWithoutWriting)
    {
        const auto content = patternBytes (100);

        server.handle ("GET", "/answers/503", [] (const devservice::LoggedRequest&) { return devservice::Reply::text ("busy", 503); });
        // Redirects to itself, so following it could go on for ever. Giving up is reported with
        // the last status, 302.
        server.handle ("GET", "/answers/loop", [] (const devservice::LoggedRequest&) { return devservice::Reply::redirect ("/answers/loop"); });
        server.handle ("GET", "/answers/206", [content] (const devservice::LoggedRequest&)
        {
            auto reply = devservice::Reply::text (content, 206, "application/octet-stream");
            // The range covers the whole file, but the first request for it carries no Range
            // header, and a 206 nobody asked for is refused.
            reply.headers.emplace_back ("Content-Range", "bytes 0-99/100");
            return reply;
        });
        server.handle ("GET", "/answers/wrongrange", [content] (const devservice::LoggedRequest&)
        {
            auto reply = devservice::Reply::text (content.substr (0, 50), 206, "application/octet-stream");
            // The case has a 30-byte part, while this range starts at 0. Appending it would put
            // the file's first bytes at offset 30.
            reply.headers.emplace_back ("Content-Range", "bytes 0-49/100");
            return reply;
        });

        // Starting a service and stopping it again yields an address with a valid port on which
        // nothing listens any more.
        DevService closed;
        ASSERT_TRUE (closed.start (0));
        auto deadUrl = closed.baseUrl() + "/nothing";
        closed.stop();

        struct Case
        {
            const char* name;
            juce::String path;
            std::optional<std::string> part;
            juce::String error;
            bool partKept;
        };

        // A 503 says nothing about the bytes already on disk, so that part stays for a retry. A
        // 206 that does not fit the part leaves nothing to continue from, and the part goes.
        const Case cases[] = {
            { "a server error", "/answers/503", {}, "Download failed (server said 503).", false },
            { "a server error leaves the part", "/answers/503", content.substr (0, 30), "Download failed (server said 503).", true },
            { "redirects past the limit", "/answers/loop", {}, "Download failed (server said 302).", false },
            { "a 206 to a request without a range", "/answers/206", {}, "Download failed (server said 206).", false },
            { "a 206 that does not continue the part", "/answers/wrongrange", content.substr (0, 30), "Download failed (server said 206).", false },
            { "no server", "", {}, "Couldn't reach the download server. Check your connection.", false },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto job = jobFor (c.path.isEmpty() ? "/nothing" : c.path, 100);
            if (c.path.isEmpty()) job.url = deadUrl;
            // "/answers/503" appears twice, so the file is cleared before each case and written
            // only where the table gives one.
            partFile (job).deleteFile();
            if (c.part) writeBytes (partFile (job), *c.part);

            events.clear();
            runToEnd ({ job });
            EXPECT_EQ (events, strings ({ "failed " + c.error }));
            EXPECT_FALSE (finalFile (job).exists());
            EXPECT_EQ (partFile (job).exists(), c.partKept);
            if (c.partKept)
            {
                // Kept means untouched: the body "busy" must not have been added to it.
                EXPECT_EQ (readAll (partFile (job)), *c.part);
            }
        }
    }

    TEST_F (ContentDownloaderTest, ADifferentFileOnResumeFailsTheDigestAndDropsThePart)
    {
        const auto content = patternBytes (100);
        server.hostBytes ("/files/changing", content, FileOptions { FileFault::changesBetweenRequests });

        // The stand-in changes its bytes after the first request: take that one here.
        auto first = platform::http::send (platform::http::Request().withUrl (server.baseUrl() + "/files/changing"));
        ASSERT_EQ (first.status, 200);

        // The digest and the planted 50 bytes belong to the original content, while the resumed
        // half comes from the changed file. The length adds up to 100, so only the digest can
        // reveal the mixture.
        auto job = jobFor ("/files/changing", 100, digestOf (content));
        job.integrityFailureText = "Download check failed. Please try again or contact support.";
        writeBytes (partFile (job), content.substr (0, 50));

        runToEnd ({ job });
        // back() is the downloader's request; the one made above to trigger the change is in the
        // list as well.
        EXPECT_EQ (server.requestsTo ("/files/changing").back().header ("Range"), "bytes=50-");
        // The job's own integrity text takes the place of the general sentence.
        EXPECT_EQ (events, strings ({ "failed Download check failed. Please try again or contact support." }));
        EXPECT_FALSE (finalFile (job).exists());
        // Resuming from this part would only fail the digest again, so it is not kept.
        EXPECT_FALSE (partFile (job).exists());
        EXPECT_EQ (log.countContaining ("[Content] changing sha256 mismatch: got "), 1);
        EXPECT_EQ (log.countContaining (" want " + digestOf (content)), 1);
    }

    TEST_F (ContentDownloaderTest, FinishAndMoveIntoPlace)
    {
        const auto content = patternBytes (100);
        server.hostBytes ("/files/move", content);

        {
            SCOPED_TRACE ("the move into place fails");
            auto job = jobFor ("/files/move", 100);
            // Returning true makes the rename fail, whatever the two files are.
            platform::setRenameFaultForTesting ([] (const juce::File&, const juce::File&) { return true; });
            runToEnd ({ job });
            // Cleared straight after the run; the next block depends on a move that works.
            platform::setRenameFaultForTesting ({});

            EXPECT_EQ (events, strings ({ "failed Couldn't finalise move.bin. Close the plugin (or your DAW) and retry." }));
            // The download itself was complete, so the part holds all 100 bytes and a retry has
            // only the move left to do.
            EXPECT_EQ (readAll (partFile (job)), content);
            EXPECT_FALSE (finalFile (job).exists());
        }

        {
            SCOPED_TRACE ("the next list moves the kept part without a request");
            events.clear();
            // Forgets the earlier request, so that an empty list below speaks for this run alone.
            server.clearRequests();
            auto job = jobFor ("/files/move", 100);
            runToEnd ({ job });
            EXPECT_TRUE (server.requestsTo ("/files/move").empty());
            EXPECT_EQ (readAll (finalFile (job)), content);
            EXPECT_EQ (log.countContaining ("[Content] move ready (100 bytes)"), 1);
        }

        {
            SCOPED_TRACE ("a file name that leaves the folder is refused");
            events.clear();
            auto job = jobFor ("/files/move", 100);
            // Joined to the folder, this name would land beside it, which is why both checks below
            // look at siblings.
            job.fileName = "../escaped.bin";
            runToEnd ({ job });
            EXPECT_EQ (events, strings ({ "failed Download refused (unsafe file name)." }));
            EXPECT_FALSE (folder.getSiblingFile ("escaped.bin").exists());
            EXPECT_FALSE (folder.getSiblingFile ("escaped.bin.part").exists());
        }

        {
            SCOPED_TRACE ("the folder is created with its parents; no size given takes the announced one");
            events.clear();
            auto job = jobFor ("/files/move", 0);
            job.folder = folder.getChildFile ("deep").getChildFile ("er");
            // A nominal size does not count as an expected one: the run succeeds with 100 bytes,
            // and the total ends as the announced 100 rather than 5000.
            job.nominalBytes = 5000;
            runToEnd ({ job });
            EXPECT_EQ (readAll (finalFile (job)), content);
            EXPECT_EQ (downloader->snapshot().bytesTotal, 100);
            EXPECT_EQ (downloader->snapshot().bytesDone, 100);
        }
    }

    TEST_F (ContentDownloaderTest, JobsRunSmallestFirst)
    {
        std::vector<Job> jobs;

        // The order given is 300, 0, 100, so neither keeping it nor reversing it would pass the
        // test.
        for (auto size : { 300, 0, 100 })
        {
            auto path = "/files/size" + juce::String (size);
            // The job of unknown size still gets 10 bytes to fetch, because an empty body counts
            // as a failure.
            server.hostBytes (path, patternBytes ((size_t) juce::jmax (size, 10)));
            jobs.push_back (jobFor (path, size));
        }

        runToEnd (jobs);
        // An unknown size is 0 and sorts as the smallest, so that job comes first.
        EXPECT_EQ (events, strings ({ "ready glima/size0", "ready glima/size100", "ready glima/size300", "all done" }));

        auto requests = server.requests();
        ASSERT_EQ (requests.size(), 3u);
        EXPECT_EQ (requests[0].pathOnly(), "/files/size0");
        EXPECT_EQ (requests[1].pathOnly(), "/files/size100");
        EXPECT_EQ (requests[2].pathOnly(), "/files/size300");

        auto snap = downloader->snapshot();
        EXPECT_EQ (snap.jobsDone, 3);
        EXPECT_EQ (snap.jobsTotal, 3);
        EXPECT_EQ (snap.currentProductId, "glima");
        // The title belongs to a running item and is empty after the list, while the product id
        // stays.
        EXPECT_EQ (snap.currentTitle, "");
    }

    //==============================================================================
    TEST_F (ContentDownloaderTest, PauseKeepsThePartCancelDeletesIt)
    {
        const auto content = patternBytes (1 << 20);
        // The slow body keeps the 1 MiB transfer going long enough to be stopped in the middle.
        server.hostBytes ("/files/slow", content, FileOptions { FileFault::slowBody, 128 * 1024 });

        // The pause comes first, so the cancel starts from the part it left and has to delete that
        // as well.
        for (bool cancel : { false, true })
        {
            SCOPED_TRACE (cancel ? "cancel" : "pause");
            events.clear();
            auto job = jobFor ("/files/slow", (juce::int64) content.size(), digestOf (content));
            downloader->startJobs ({ job });

            // Wait for a rate sample: the transfer is well under way then.
            ASSERT_TRUE (pumpUntil ([this] { return downloader->snapshot().bytesPerSecond > 0.0; }));
            auto during = downloader->snapshot();
            EXPECT_TRUE (during.active);
            EXPECT_EQ (during.bytesTotal, (juce::int64) content.size());
            EXPECT_GT (during.secondsLeft, 0);

            // Set before the signal, because the thread may decide about the part as soon as it
            // sees that it should stop.
            downloader->discardPartial = cancel;
            downloader->signalThreadShouldExit();
            ASSERT_TRUE (downloader->waitForThreadToExit (10000));
            // Pumps for a fixed 50 ms, so that a callback posted by mistake would show up in
            // events.
            pumpUntil ([] { return false; }, 50);

            auto after = downloader->snapshot();
            EXPECT_FALSE (after.active);
            // Stopping is not a failure: failed stays false and no callback is made, though the
            // snapshot does carry the kind cancelled.
            EXPECT_FALSE (after.failed);
            EXPECT_EQ (after.failure.kind, ContentDownloader::ErrorKind::cancelled);
            EXPECT_EQ (downloadFailureText (after.failure), "Download cancelled.");
            EXPECT_TRUE (events.isEmpty());
            EXPECT_FALSE (finalFile (job).exists());
            EXPECT_EQ (partFile (job).exists(), ! cancel);
            // The log runs on through both rounds: 0 after the pause, then 1 after the cancel.
            EXPECT_EQ (log.countContaining ("[Content] slow: cancelled - partial file deleted"), cancel ? 1 : 0);
        }

        // After the pause and the cancel, a fresh list fetches the whole file.
        server.setFileFault ("/files/slow", FileFault::none);
        events.clear();
        // Neither the earlier stop nor the discardPartial left set by the cancel round may spoil a
        // new list.
        runToEnd ({ jobFor ("/files/slow", (juce::int64) content.size(), digestOf (content)) });
        EXPECT_EQ (events, strings ({ "ready glima/slow", "all done" }));
    }

    TEST_F (ContentDownloaderTest, PauseThenResumeContinuesFromThePart)
    {
        const auto content = patternBytes (1 << 20, 3);
        server.hostBytes ("/files/resumable", content, FileOptions { FileFault::slowBody, 256 * 1024 });
        auto job = jobFor ("/files/resumable", (juce::int64) content.size(), digestOf (content));

        downloader->startJobs ({ job });
        ASSERT_TRUE (pumpUntil ([this] { return downloader->snapshot().bytesDone > 0; }));
        downloader->signalThreadShouldExit();
        ASSERT_TRUE (downloader->waitForThreadToExit (10000));
        // How much arrived depends on timing, so the expected range and log line are built from
        // the real size of the part.
        auto kept = partFile (job).getSize();
        // With an empty part there would be nothing to resume, and the range check would lose its
        // point.
        ASSERT_GT (kept, 0);

        server.setFileFault ("/files/resumable", FileFault::none);
        runToEnd ({ job });
        EXPECT_EQ (server.requestsTo ("/files/resumable").back().header ("Range"), "bytes=" + juce::String (kept) + "-");
        // The digest and this comparison both cover the joined file, so a gap or overlap at the
        // seam would show.
        EXPECT_EQ (readAll (finalFile (job)), content);
        EXPECT_EQ (log.countContaining ("[Content] resumable resuming at " + juce::File::descriptionOfSizeInBytes (kept) + " (http 206)"), 1);
        EXPECT_EQ (events, strings ({ "ready glima/resumable", "all done" }));
    }

    TEST_F (ContentDownloaderTest, AStalledTransferIsInterruptedAndKeepsThePart)
    {
        server.hostBytes ("/files/stall", patternBytes (1 << 20), FileOptions { FileFault::slowBody, 1 });
        // Shortened before the list starts, so that the very slow body counts as stalled after 300
        // ms and the test stays quick.
        downloader->setStallTimeoutMs (300);
        auto job = jobFor ("/files/stall", 1 << 20);

        runToEnd ({ job });
        EXPECT_EQ (events, strings ({ "failed Download interrupted. Check your connection." }));
        EXPECT_FALSE (finalFile (job).exists());
    }

    TEST_F (ContentDownloaderTest, StartJobsWhileAListRunsIsIgnored)
    {
        server.hostBytes ("/files/running", patternBytes (1 << 20), FileOptions { FileFault::slowBody, 128 * 1024 });
        server.hostBytes ("/files/other", patternBytes (10));

        downloader->startJobs ({ jobFor ("/files/running", 1 << 20) });
        ASSERT_TRUE (pumpUntil ([this] { return downloader->snapshot().bytesDone > 0; }));

        // The refused list has two jobs, so a total still at 1 shows that it neither replaced the
        // running list nor was added to it.
        downloader->startJobs ({ jobFor ("/files/other", 10), jobFor ("/files/other", 10) });
        auto snap = downloader->snapshot();
        EXPECT_TRUE (snap.active);
        EXPECT_EQ (snap.jobsTotal, 1);
        EXPECT_EQ (snap.currentTitle, "ITEM");

        downloader->signalThreadShouldExit();
        ASSERT_TRUE (downloader->waitForThreadToExit (10000));
        // Checked after the thread has ended, when no late request can follow.
        EXPECT_TRUE (server.requestsTo ("/files/other").empty());
        EXPECT_EQ (server.requestsTo ("/files/running").size(), 1u);
    }

    TEST_F (ContentDownloaderTest, CallbacksQueuedWhenTheOwnerDiesAreDropped)
    {
        server.hostBytes ("/files/tiny", patternBytes (10));
        // The callbacks hold the counter by value through a shared_ptr, so it outlives the
        // downloader and can be read after it is gone.
        auto calls = std::make_shared<int> (0);

        downloader->onItemReady = [calls] (const juce::String&, const juce::String&) { ++*calls; };
        downloader->onAllDone = [calls] { ++*calls; };
        downloader->startJobs ({ jobFor ("/files/tiny", 10) });

        // N.B. the message loop is not run until the downloader is gone, so both callbacks are
        // still queued when it dies; this only passes if the queued messages check the flag.
        ASSERT_TRUE (downloader->waitForThreadToExit (10000));
        // Confirms that the work was finished, so the callbacks had been posted and were not
        // merely skipped by an early stop.
        ASSERT_FALSE (downloader->snapshot().active);
        downloader.reset();

        // Gives the queued messages their chance to run; the count must still be 0 afterwards.
        pumpUntil ([] { return false; }, 100);
        EXPECT_EQ (*calls, 0);
    }

    //==============================================================================
    TEST (DownloadErrorReason, EachKindHasItsSentenceAndItsShortReason)
    {
        CapturingLogger log;
        using Kind = ContentDownloader::ErrorKind;
        // The finished file's path. cannotOpen adds ".part" to it in its sentence, while finalise
        // shows only the name "a.exe".
        const juce::File file ("/home/u/Downloads/a.exe");

        // got, want and announced feed the incomplete sentence, and status the server ones. logged
        // says whether asking for the short reason writes a log line.
        struct Case { Kind kind; int status; juce::int64 got, want; bool announced; juce::String integrity, text, reason; bool logged; };
        // The two incomplete rows show the wording switch: 70 and 100 against the job's size read
        // "70 bytes of 100 bytes", while 50 and 100 against an announced size read "50 of 100
        // bytes". Kinds without a short reason of their own share the general one, and those are
        // the rows that log.
        const Case cases[] = {
            { Kind::none, 0, 0, 0, false, {}, "", "", false },
            { Kind::cancelled, 0, 0, 0, false, {}, "Download cancelled.", "", false },
            { Kind::unreachable, 0, 0, 0, false, {}, "Couldn't reach the download server. Check your connection.", "BRISEL SERVICES COULD NOT BE REACHED", false },
            { Kind::interrupted, 0, 0, 0, false, {}, "Download interrupted. Check your connection.", "BRISEL SERVICES COULD NOT BE REACHED", false },
            { Kind::diskWrite, 0, 0, 0, false, {}, "Disk write failed (out of space?).", "COULD NOT WRITE TO YOUR DOWNLOADS FOLDER", false },
            { Kind::cannotOpen, 0, 0, 0, false, {}, "Couldn't write to /home/u/Downloads/a.exe.part", "COULD NOT WRITE TO YOUR DOWNLOADS FOLDER", false },
            { Kind::incomplete, 0, 70, 100, false, {}, "Download incomplete (70 bytes of 100 bytes). Retry to resume.", "THE DOWNLOAD DID NOT FINISH", false },
            { Kind::incomplete, 0, 50, 100, true, {}, "Download incomplete (50 of 100 bytes). Retry to resume.", "THE DOWNLOAD DID NOT FINISH", false },
            { Kind::serverStatus, 503, 0, 0, false, {}, "Download failed (server said 503).", "TRY AGAIN IN A MOMENT", true },
            { Kind::tooLarge, 200, 0, 0, false, {}, "Download failed (server said 200).", "TRY AGAIN IN A MOMENT", true },
            { Kind::integrity, 0, 0, 0, false, {}, "Downloaded file failed its integrity check. Retry to download again.", "TRY AGAIN IN A MOMENT", true },
            { Kind::integrity, 0, 0, 0, false, "Download check failed. Please try again or contact support.",
              "Download check failed. Please try again or contact support.", "TRY AGAIN IN A MOMENT", true },
            { Kind::finalise, 0, 0, 0, false, {}, "Couldn't finalise a.exe. Close the plugin (or your DAW) and retry.", "TRY AGAIN IN A MOMENT", true },
            { Kind::unsafeName, 0, 0, 0, false, {}, "Download refused (unsafe file name).", "TRY AGAIN IN A MOMENT", true },
        };

        for (auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            ContentDownloader::Failure failure;
            failure.kind = c.kind;
            failure.file = file;
            failure.status = c.status;
            failure.bytesReceived = c.got;
            failure.bytesExpected = c.want;
            failure.againstAnnouncedSize = c.announced;
            failure.integrityText = c.integrity;

            EXPECT_EQ (downloadFailureText (failure), c.text);

            // One log serves the whole table, so the check counts the lines added by this call. It
            // is taken after the sentence was made, which leaves the reason as the source of any
            // new line.
            auto before = log.all().size();
            EXPECT_EQ (face::downloadErrorReason (failure), c.reason);

            auto lines = log.all();
            // Fatal, because the last line is read below and would belong to an earlier row if
            // none had been added.
            ASSERT_EQ (lines.size() - before, c.logged ? 1 : 0);

            if (c.logged)
            {
                // The short reason hides the detail from the user, so the log line must carry the
                // full sentence.
                EXPECT_EQ (lines[lines.size() - 1], "[Update] unrecognised download error '" + c.text + "' -> generic reason shown");
            }
        }
    }
}
} // namespace brisel::orvolite
