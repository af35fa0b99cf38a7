#include "base/FileDigest.h"
#include "devservice/DevService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brisel::orvolite
{
namespace
{
    static constexpr juce::int64 sourceBytes = 256 * 1024 * 1024;
    static constexpr int rounds = 20;

    juce::File scratchRoot()
    {
        juce::File shm ("/dev/shm");

        if (shm.isDirectory() && shm.hasWriteAccess())
            return shm;

        return juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    bool writeSource (const juce::File& file)
    {
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        out.setPosition (0);
        out.truncate();

        std::mt19937_64 random (20260101);
        std::vector<std::uint64_t> block ((1 << 20) / sizeof (std::uint64_t));

        for (juce::int64 written = 0; written < sourceBytes; written += (juce::int64) (block.size() * sizeof (std::uint64_t)))
        {
            for (auto& word : block)
                word = random();

            if (! out.write (block.data(), block.size() * sizeof (std::uint64_t)))
                return false;
        }

        out.flush();
        return out.getStatus().wasOk();
    }

    pid_t startChild (const juce::StringArray& args)
    {
        std::vector<std::string> owned;
        owned.push_back (ORVO_CRASH_CHILD);

        for (auto& a : args)
            owned.push_back (a.toStdString());

        std::vector<char*> argv;

        for (auto& a : owned)
            argv.push_back (a.data());

        argv.push_back (nullptr);

        pid_t pid = -1;
        return posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }

    /** Exit code, or -signal when the child was killed. */
    int waitForChild (pid_t pid)
    {
        int status = 0;

        if (waitpid (pid, &status, 0) != pid)
            return -1000;

        return WIFSIGNALED (status) ? -WTERMSIG (status) : WEXITSTATUS (status);
    }

    // A child process downloads a large file and is killed with SIGKILL at a random moment, then
    // the download is resumed. What must hold after every kill: nothing under the final name that
    // is not the whole file; and after every resume: the whole file, digest equal to the source's.
    TEST (DownloadCrash, KilledAtRandomMomentsThenResumedAlwaysEndsWithTheWholeFile)
    {
        auto root = scratchRoot().getNonexistentChildFile ("orvo-dl-crash", "", false);
        ASSERT_TRUE (root.createDirectory());
        auto source = root.getChildFile ("source.bin");
        auto folder = root.getChildFile ("downloads");
        auto target = folder.getChildFile ("big.bin");
        auto part = folder.getChildFile ("big.bin.part");

        ASSERT_TRUE (writeSource (source));
        auto want = sha256OfFile (source);
        ASSERT_EQ (want.length(), 64);

        devservice::DevService server;
        ASSERT_TRUE (server.start (0));
        server.hostFile ("/big.bin", source);

        const juce::StringArray args { server.baseUrl() + "/big.bin", folder.getFullPathName(), "big.bin",
                                       juce::String (sourceBytes), want };

        // One whole run first: the resumed runs below must also work from a complete start.
        auto calibration = startChild (args);
        ASSERT_GT (calibration, 0);
        ASSERT_EQ (waitForChild (calibration), 0);
        ASSERT_EQ (sha256OfFile (target), want);

        // The kill moment is a random point in the transfer (how much of the ".part" is written),
        // not a random time, so that it lands inside the run however loaded the machine is.
        std::mt19937 random ((unsigned) std::random_device{}());
        std::uniform_int_distribution<juce::int64> killAtBytes (0, sourceBytes - sourceBytes / 20);
        int killedMidway = 0;

        for (int round = 0; round < rounds; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            target.deleteFile();
            part.deleteFile();

            auto pid = startChild (args);
            ASSERT_GT (pid, 0);

            const auto killAt = killAtBytes (random);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

            while (part.getSize() < killAt && ! target.exists() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::microseconds (200));  // polling the file, not waiting for time

            ::kill (pid, SIGKILL);
            auto code = waitForChild (pid);

            if (code == -SIGKILL)
                ++killedMidway;
            else
            {
                EXPECT_EQ (code, 0);
            }

            if (target.exists())
            {
                ASSERT_EQ (sha256OfFile (target), want) << "a file under the final name is not whole";
            }

            auto resumed = startChild (args);
            ASSERT_GT (resumed, 0);
            ASSERT_EQ (waitForChild (resumed), 0);
            ASSERT_EQ (sha256OfFile (target), want);
            EXPECT_FALSE (part.exists());
        }

        // Most kills must land inside a run, or the test shows nothing.
        EXPECT_GE (killedMidway, rounds / 2);

        server.stop();
        root.deleteRecursively();
    }
}
} // namespace brisel::orvolite
