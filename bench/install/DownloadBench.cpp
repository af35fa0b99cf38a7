// Fetches a 1 GiB file from the stand-in on loopback into a tmpfs folder with the content
// downloader and with `curl -o`, and prints the times side by side, the cost of the digest
// check and the resident memory during the download. Beside them, in the same run, the parts a
// download is made of: writing 1 GiB alone and hashing 1 GiB alone, so a ratio above target can
// be told apart from the machine's own limits.
#include "base/FileDigest.h"
#include "devservice/DevService.h"
#include "install/ContentDownloader.h"
#include "platform/Crypto.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Writes a random 1 GiB file, serves it from a DevService inside this process and times six
// operations in interleaved rounds: curl, the downloader without and with a digest, a plain write,
// and hashing from cache and from the file. The timing functions share one convention, seconds or
// -1.0 for a failure, and main gathers them in one vector per operation. The source has to be
// written and hashed before the rounds, and the server has to stay up until the last one. Cleanup
// comes before the failure check, and the check before any median.
extern char** environ;

namespace
{
    using brisel::orvolite::ContentDownloader;

    // The 64-bit type matters beyond this value: the sampler multiplies it by up to 3, and
    // 3,221,225,472 would not fit in a 32-bit int.
    static constexpr juce::int64 fileBytes = (juce::int64) 1 << 30;
    // An odd count, so that the median is a time that was really measured: index 5 / 2 = 2 of the
    // sorted five.
    static constexpr int runsEach = 5;
    static constexpr int rssSampleMs = 10;
    static constexpr size_t pieceBytes = 128 * 1024;     // what one body callback hands over
    static constexpr size_t writeBufferBytes = 16384;   // the downloader's file stream buffer

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // The second field of statm is the resident size in pages, hence the multiplication by the
    // page size. An unreadable file counts as 0.
    juce::int64 residentBytes()
    {
        long pages = 0, resident = 0;

        if (auto* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;

            std::fclose (f);
        }

        return (juce::int64) resident * (juce::int64) sysconf (_SC_PAGESIZE);
    }

    bool writeSource (const juce::File& file)
    {
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        // JUCE opens an existing file for appending, so the old content has to be cut off before
        // writing.
        out.truncate();
        // The fixed seed gives the same bytes in each run of the bench, and random data leaves
        // nothing to gain from compression or from runs of zeros.
        std::mt19937_64 random (7);
        // 1,048,576 / 8 = 131,072 words make a block of 1 MiB, and 1024 blocks fill the file
        // exactly.
        std::vector<std::uint64_t> block ((1 << 20) / sizeof (std::uint64_t));

        for (juce::int64 done = 0; done < fileBytes; done += (juce::int64) (block.size() * sizeof (std::uint64_t)))
        {
            for (auto& w : block)
                w = random();

            if (! out.write (block.data(), block.size() * sizeof (std::uint64_t)))
                return false;
        }

        // The stream buffers its writes, so an error such as a full disk may show up as late as
        // this flush; the status is asked after it.
        out.flush();
        return out.getStatus().wasOk();
    }

    double timeCurl (const juce::String& url, const juce::File& out)
    {
        // argv needs writable, zero-terminated text, which data() of a local string gives. The
        // strings must outlive the spawn call.
        std::string curl ("/usr/bin/curl"), silent ("-s"), dashO ("-o"), path (out.getFullPathName().toStdString()), address (url.toStdString());
        char* argv[] = { curl.data(), silent.data(), dashO.data(), path.data(), address.data(), nullptr };

        // Covers starting the process and its exit as well as the transfer.
        auto start = Clock::now();
        pid_t pid = -1;

        if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
            return -1.0;

        int status = 0;
        waitpid (pid, &status, 0);
        auto elapsed = secondsSince (start);
        // Without -f, curl also exits with 0 after an HTTP error page, so the size of the file is
        // what proves that the content came.
        return WIFEXITED (status) && WEXITSTATUS (status) == 0 && out.getSize() == fileBytes ? elapsed : -1.0;
    }

    struct OurRun
    {
        // Stays at -1.0 unless the download succeeded with the full size.
        double seconds = -1.0;
        juce::int64 peakRssAboveIdle = 0;
        std::vector<juce::int64> rssAtQuarters;  // above idle, at 25, 50, 75 % of the bytes
    };

    OurRun timeOurs (const juce::String& url, const juce::File& folder, const juce::String& digest)
    {
        OurRun run;
        ContentDownloader downloader;

        ContentDownloader::Job job;
        job.productId = "bench";
        job.itemId = "bench";
        job.folder = folder;
        job.fileName = "ours.bin";
        job.url = url;
        job.expectedBytes = fileBytes;
        job.sha256 = digest;

        // Taken after the downloader exists and before its job starts, so what is measured above
        // it is the transfer, on both the client's and the server's side.
        auto idle = residentBytes();
        std::atomic<bool> sampling { true };
        std::atomic<juce::int64> peak { 0 };
        // Written by the sampler thread alone and read here after the join, so it needs no lock.
        // -1 marks a quarter that has not been reached.
        std::vector<juce::int64> quarters (3, -1);

        std::thread sampler ([&]
        {
            while (sampling)
            {
                auto above = residentBytes() - idle;
                // Loading and then storing is enough, as no other thread writes peak while the
                // sampler runs.
                peak = std::max (peak.load(), above);
                auto done = downloader.snapshot().bytesDone;

                // Keeps the first sample at or past each mark; the first mark is 268,435,456
                // bytes. If the transfer passes two marks between samples, both get the same
                // figure.
                for (int q = 0; q < 3; ++q)
                    if (quarters[(size_t) q] < 0 && done >= fileBytes * (q + 1) / 4)
                        quarters[(size_t) q] = above;

                std::this_thread::sleep_for (std::chrono::milliseconds (rssSampleMs));
            }
        });

        auto start = Clock::now();
        downloader.startJobs ({ job });
        // -1 waits without a time limit; the downloader's thread ends when its jobs are done.
        downloader.waitForThreadToExit (-1);
        // Read before the sampler is stopped, so that its last sleep of up to 10 ms or so is not
        // added to the download.
        auto elapsed = secondsSince (start);

        sampling = false;
        sampler.join();

        auto state = downloader.snapshot();
        auto out = folder.getChildFile ("ours.bin");

        if (! state.failed && out.getSize() == fileBytes)
            run.seconds = elapsed;
        else
            std::printf ("  our run failed: %s\n", downloadFailureText (state.failure).toRawUTF8());

        run.peakRssAboveIdle = peak;
        run.rssAtQuarters = quarters;
        // Removed after its size was checked, so the next run begins without a file and the folder
        // does not fill up with copies.
        out.deleteFile();
        return run;
    }

    /** 1 GiB of in-memory pieces through the downloader's kind of file stream, flushed. */
    double timeWriteAlone (const juce::File& out, const std::vector<char>& piece)
    {
        auto start = Clock::now();

        {
            // The inner block closes the stream before the clock is read and before the file is
            // deleted, so closing is part of the time.
            juce::FileOutputStream stream (out, writeBufferBytes);

            if (! stream.openedOk())
                return -1.0;

            stream.truncate();

            // 1 GiB / 128 KiB = 8192 writes. The piece size must divide fileBytes, or the last
            // write would go past it.
            for (juce::int64 done = 0; done < fileBytes; done += (juce::int64) piece.size())
                if (! stream.write (piece.data(), piece.size()))
                    return -1.0;

            stream.flush();

            if (stream.getStatus().failed())
                return -1.0;
        }

        auto elapsed = secondsSince (start);
        out.deleteFile();
        return elapsed;
    }

    /** SHA-256 of 1 GiB fed as one piece over and over: the bytes are in cache, as they are
        inside a body callback, so this is the hash's own speed. */
    double timeHashHot (const std::vector<char>& piece)
    {
        auto start = Clock::now();
        brisel::orvolite::platform::Sha256 hash;

        for (juce::int64 done = 0; done < fileBytes; done += (juce::int64) piece.size())
            hash.update (piece.data(), piece.size());

        // Finishing the digest belongs to the timed work; an empty text counts as a failed hash.
        auto hex = hash.finishHex();
        return hex.isNotEmpty() ? secondsSince (start) : -1.0;
    }

    /** sha256OfFile of a file in the page cache: the hash plus reading memory that is cold. */
    double timeHashFile (const juce::File& file)
    {
        auto start = Clock::now();
        auto hex = brisel::orvolite::sha256OfFile (file);
        return hex.isNotEmpty() ? secondsSince (start) : -1.0;
    }

    juce::String loadAverage()
    {
        // A line such as "0.52 0.40 0.35 1/812 4711" is cut down to its first three fields, the
        // averages.
        auto fields = juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " ", "");
        fields.removeRange (3, fields.size());
        return fields.joinIntoString (" ");
    }

    // Sorts its own copy, so the caller's vector keeps the order of the runs for the table at the
    // end. The vector must not be empty.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    double mib (juce::int64 bytes) { return (double) bytes / (1024.0 * 1024.0); }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;

    juce::File shm ("/dev/shm");
    // /dev/shm is held in memory, which keeps disk speed out of the comparison. Where it is
    // missing or not writable, the temporary folder is used and the disk takes part.
    auto base = shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto root = base.getNonexistentChildFile ("orvo-dl-bench", "", false);
    root.createDirectory();
    auto source = root.getChildFile ("source.bin");
    auto folder = root.getChildFile ("downloads");
    folder.createDirectory();

    std::printf ("content downloader vs curl -o: 1 GiB from the stand-in on 127.0.0.1 into %s\n",
                 root.getFullPathName().toRawUTF8());
    std::printf ("load average (1, 5, 15 min) at the start: %s; %d cores\n",
                 loadAverage().toRawUTF8(), juce::SystemStats::getNumCpus());

    if (! writeSource (source))
    {
        std::printf ("could not write the source file\n");
        return 1;
    }

    // Worked out once, outside all timings.
    auto digest = brisel::orvolite::sha256OfFile (source);

    brisel::orvolite::devservice::DevService server;

    if (! server.start (0))
        return 1;

    server.hostFile ("/bench.bin", source);
    auto url = server.baseUrl() + "/bench.bin";

    std::vector<double> curlTimes, plainTimes, digestTimes, writeTimes, hashHotTimes, hashFileTimes;
    OurRun lastDigestRun;
    auto curlOut = folder.getChildFile ("curl.bin");
    std::vector<char> piece (pieceBytes);
    std::mt19937 pieceRandom (11);

    for (auto& c : piece)
        c = (char) pieceRandom();

    // Interleaved, so a burst of load from elsewhere falls on every figure alike.
    for (int i = 0; i < runsEach; ++i)
    {
        curlTimes.push_back (timeCurl (url, curlOut));
        curlOut.deleteFile();
        plainTimes.push_back (timeOurs (url, folder, {}).seconds);
        // The whole result is kept, not just the seconds: the memory figures printed at the end
        // come from the last digest run and are not medians.
        lastDigestRun = timeOurs (url, folder, digest);
        digestTimes.push_back (lastDigestRun.seconds);
        writeTimes.push_back (timeWriteAlone (folder.getChildFile ("write.bin"), piece));
        hashHotTimes.push_back (timeHashHot (piece));
        hashFileTimes.push_back (timeHashFile (source));
    }

    auto loadAtEnd = loadAverage();

    // The server stops before the file it hosts is deleted.
    server.stop();
    root.deleteRecursively();

    // Comparing exactly with -1.0 works because the functions return that very literal. It must
    // come before the medians, where a -1.0 would sort first and shift the middle.
    for (auto* v : { &curlTimes, &plainTimes, &digestTimes, &writeTimes, &hashHotTimes, &hashFileTimes })
        if (std::find (v->begin(), v->end(), -1.0) != v->end())
        {
            std::printf ("a run failed\n");
            return 1;
        }

    auto curlS = median (curlTimes), plainS = median (plainTimes), digestS = median (digestTimes);
    auto writeS = median (writeTimes), hashHotS = median (hashHotTimes), hashSeconds = median (hashFileTimes);

    std::printf ("\n%-34s %10s %10s\n", "", "seconds", "MiB/s");
    // The file is 1024 MiB, so 1024 divided by the seconds is the rate: 0.5 s gives 2048 MiB/s.
    std::printf ("%-34s %10.3f %10.0f\n", "curl -o (reference)", curlS, 1024.0 / curlS);
    std::printf ("%-34s %10.3f %10.0f\n", "downloader, size check only", plainS, 1024.0 / plainS);
    std::printf ("%-34s %10.3f %10.0f\n", "downloader, size + SHA-256 check", digestS, 1024.0 / digestS);
    std::printf ("%-34s %10.3f %10.0f\n", "writing alone (file stream)", writeS, 1024.0 / writeS);
    std::printf ("%-34s %10.3f %10.0f\n", "hashing alone, bytes in cache", hashHotS, 1024.0 / hashHotS);
    std::printf ("%-34s %10.3f %10.0f\n", "hashing alone, sha256OfFile", hashSeconds, 1024.0 / hashSeconds);
    // Two bounds for judging the digest run. With curl at 0.6 s and the hash at 0.5 s, work done
    // side by side takes at least 0.6 s (1.00 x), and work done in turn 1.1 s (1.83 x).
    std::printf ("\nfloor of a digest checked beside the transfer:  max (curl, hash) = %.3f s = %.2f x curl\n",
                 std::max (curlS, hashHotS), std::max (curlS, hashHotS) / curlS);
    std::printf ("cost of a digest checked inside the write:     curl + hash     = %.3f s = %.2f x curl\n",
                 curlS + hashHotS, (curlS + hashHotS) / curlS);
    std::printf ("\nratio ours / curl (with digest):    %.2f x   (target at most 1.10 x)\n", digestS / curlS);
    std::printf ("ratio ours / curl (size only):      %.2f x\n", plainS / curlS);
    // Relative to the run without a digest: 0.60 s against 0.63 s prints +5.0 %.
    std::printf ("extra time of the digest check:     %+.1f %%  (target under 10 %%)\n", 100.0 * (digestS - plainS) / plainS);
    std::printf ("resident memory above idle, peak:   %.1f MiB (target under 64 MiB; includes the in-process stand-in)\n",
                 mib (lastDigestRun.peakRssAboveIdle));
    std::printf ("  at 25 / 50 / 75 %% of the bytes:   %.1f / %.1f / %.1f MiB\n",
                 mib (lastDigestRun.rssAtQuarters[0]), mib (lastDigestRun.rssAtQuarters[1]), mib (lastDigestRun.rssAtQuarters[2]));
    std::printf ("(medians of %d runs each, interleaved; load average at the end: %s)\n", runsEach, loadAtEnd.toRawUTF8());
    std::printf ("runs in seconds, curl / plain / digest:\n");

    for (size_t i = 0; i < curlTimes.size(); ++i)
        std::printf ("  %.3f / %.3f / %.3f\n", curlTimes[i], plainTimes[i], digestTimes[i]);

    return 0;
}
