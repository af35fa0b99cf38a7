// Fetches a 1 GiB file from the stand-in on loopback into a tmpfs folder with the content
// downloader and with `curl -o`, and prints the times side by side, the cost of the digest
// check and the resident memory during the download.
#include "base/FileDigest.h"
#include "devservice/DevService.h"
#include "install/ContentDownloader.h"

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

extern char** environ;

namespace
{
    using brisel::orvolite::ContentDownloader;

    static constexpr juce::int64 fileBytes = (juce::int64) 1 << 30;
    static constexpr int runsEach = 5;
    static constexpr int rssSampleMs = 10;

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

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

        out.truncate();
        std::mt19937_64 random (7);
        std::vector<std::uint64_t> block ((1 << 20) / sizeof (std::uint64_t));

        for (juce::int64 done = 0; done < fileBytes; done += (juce::int64) (block.size() * sizeof (std::uint64_t)))
        {
            for (auto& w : block)
                w = random();

            if (! out.write (block.data(), block.size() * sizeof (std::uint64_t)))
                return false;
        }

        out.flush();
        return out.getStatus().wasOk();
    }

    double timeCurl (const juce::String& url, const juce::File& out)
    {
        std::string curl ("/usr/bin/curl"), silent ("-s"), dashO ("-o"), path (out.getFullPathName().toStdString()), address (url.toStdString());
        char* argv[] = { curl.data(), silent.data(), dashO.data(), path.data(), address.data(), nullptr };

        auto start = Clock::now();
        pid_t pid = -1;

        if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
            return -1.0;

        int status = 0;
        waitpid (pid, &status, 0);
        auto elapsed = secondsSince (start);
        return WIFEXITED (status) && WEXITSTATUS (status) == 0 && out.getSize() == fileBytes ? elapsed : -1.0;
    }

    struct OurRun
    {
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

        auto idle = residentBytes();
        std::atomic<bool> sampling { true };
        std::atomic<juce::int64> peak { 0 };
        std::vector<juce::int64> quarters (3, -1);

        std::thread sampler ([&]
        {
            while (sampling)
            {
                auto above = residentBytes() - idle;
                peak = std::max (peak.load(), above);
                auto done = downloader.snapshot().bytesDone;

                for (int q = 0; q < 3; ++q)
                    if (quarters[(size_t) q] < 0 && done >= fileBytes * (q + 1) / 4)
                        quarters[(size_t) q] = above;

                std::this_thread::sleep_for (std::chrono::milliseconds (rssSampleMs));
            }
        });

        auto start = Clock::now();
        downloader.startJobs ({ job });
        downloader.waitForThreadToExit (-1);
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
        out.deleteFile();
        return run;
    }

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
    auto base = shm.isDirectory() && shm.hasWriteAccess() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto root = base.getNonexistentChildFile ("orvo-dl-bench", "", false);
    root.createDirectory();
    auto source = root.getChildFile ("source.bin");
    auto folder = root.getChildFile ("downloads");
    folder.createDirectory();

    std::printf ("content downloader vs curl -o: 1 GiB from the stand-in on 127.0.0.1 into %s\n",
                 root.getFullPathName().toRawUTF8());

    if (! writeSource (source))
    {
        std::printf ("could not write the source file\n");
        return 1;
    }

    auto hashStart = Clock::now();
    auto digest = brisel::orvolite::sha256OfFile (source);
    auto hashSeconds = secondsSince (hashStart);

    brisel::orvolite::devservice::DevService server;

    if (! server.start (0))
        return 1;

    server.hostFile ("/bench.bin", source);
    auto url = server.baseUrl() + "/bench.bin";

    std::vector<double> curlTimes, plainTimes, digestTimes;
    OurRun lastDigestRun;
    auto curlOut = folder.getChildFile ("curl.bin");

    for (int i = 0; i < runsEach; ++i)
    {
        curlTimes.push_back (timeCurl (url, curlOut));
        curlOut.deleteFile();
        plainTimes.push_back (timeOurs (url, folder, {}).seconds);
        lastDigestRun = timeOurs (url, folder, digest);
        digestTimes.push_back (lastDigestRun.seconds);
    }

    server.stop();
    root.deleteRecursively();

    for (auto* v : { &curlTimes, &plainTimes, &digestTimes })
        if (std::find (v->begin(), v->end(), -1.0) != v->end())
        {
            std::printf ("a run failed\n");
            return 1;
        }

    auto curlS = median (curlTimes), plainS = median (plainTimes), digestS = median (digestTimes);

    std::printf ("\n%-34s %10s %10s\n", "", "seconds", "MiB/s");
    std::printf ("%-34s %10.3f %10.0f\n", "curl -o (reference)", curlS, 1024.0 / curlS);
    std::printf ("%-34s %10.3f %10.0f\n", "downloader, size check only", plainS, 1024.0 / plainS);
    std::printf ("%-34s %10.3f %10.0f\n", "downloader, size + SHA-256 check", digestS, 1024.0 / digestS);
    std::printf ("%-34s %10.3f %10.0f\n", "sha256OfFile of the source alone", hashSeconds, 1024.0 / hashSeconds);
    std::printf ("\nratio ours / curl (with digest):    %.2f x   (target at most 1.10 x)\n", digestS / curlS);
    std::printf ("ratio ours / curl (size only):      %.2f x\n", plainS / curlS);
    std::printf ("extra time of the digest check:     %+.1f %%  (target under 10 %%)\n", 100.0 * (digestS - plainS) / plainS);
    std::printf ("resident memory above idle, peak:   %.1f MiB (target under 64 MiB; includes the in-process stand-in)\n",
                 mib (lastDigestRun.peakRssAboveIdle));
    std::printf ("  at 25 / 50 / 75 %% of the bytes:   %.1f / %.1f / %.1f MiB\n",
                 mib (lastDigestRun.rssAtQuarters[0]), mib (lastDigestRun.rssAtQuarters[1]), mib (lastDigestRun.rssAtQuarters[2]));
    std::printf ("(medians of %d runs each)\n", runsEach);
    return 0;
}
