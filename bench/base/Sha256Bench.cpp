// Hashes one 1 GiB file in tmpfs with sha256OfFile and with `openssl dgst -sha256`, a few times
// each in turn, and prints the best times side by side with their ratio (openssl / ours).
#include "base/FileDigest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    // A multiple of writeBlock: 2^30 / 2^20 gives exactly 1024 writes. Another size would be
    // rounded up to a whole block by writeSource.
    static constexpr juce::int64 fileBytes = (juce::int64) 1 << 30;
    static constexpr int runsEach = 3;
    static constexpr size_t writeBlock = 1 << 20; // bytes written per call while making the file

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // Prefers memory-backed storage so that disk speed stays out of the times; the other folders
    // may be on a disk.
    juce::File benchFolder()
    {
        const juce::File shm ("/dev/shm");
        if (shm.isDirectory() && shm.hasWriteAccess())
            return shm;

        if (auto* tmp = std::getenv ("TMPDIR"))
            return juce::File (juce::String (tmp));

        return juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    bool writeSource (const juce::File& file)
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;

        std::vector<char> block (writeBlock);
        // The fixed seed gives each run of the bench the same bytes.
        juce::Random random (42);

        for (juce::int64 written = 0; written < fileBytes; written += (juce::int64) block.size())
        {
            random.fillBitsRandomly (block.data(), block.size());
            if (! out.write (block.data(), block.size()))
                return false;
        }

        // The stream buffers its writes, so a full disk may show only at the flush; the status is
        // read after it.
        out.flush();
        return out.getStatus().wasOk();
    }

    /** Runs `openssl dgst -sha256 -r <file>` and gives its digest (empty on failure). */
    juce::String opensslDigest (const juce::File& file)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return {};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[0]);

        // Keeps the path's text alive while argv points into it.
        const auto path = file.getFullPathName();
        const char* argv[] = { "openssl", "dgst", "-sha256", "-r", path.toRawUTF8(), nullptr };

        pid_t pid = 0;
        // Returns an error number rather than setting errno; it is checked only after both pipe
        // ends are closed.
        const int spawned = posix_spawnp (&pid, "openssl", &actions, nullptr, const_cast<char**> (argv), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);

        std::string output;
        char buffer[256];

        // Reads until end of file, which comes only once no write end is open, hence the parent's
        // close above. Draining the pipe before waitpid also keeps the child from blocking on a
        // full one.
        for (ssize_t got; (got = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
            output.append (buffer, (size_t) got);

        ::close (fds[0]);

        // No child exists in this case, so there is nothing to wait for.
        if (spawned != 0)
            return {};

        int status = 0;
        ::waitpid (pid, &status, 0);

        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return {};

        // With -r the digest comes first, followed by a space and the file name.
        return juce::String (output).upToFirstOccurrenceOf (" ", false, false).trim();
    }
} // namespace

int main()
{
    const auto file = benchFolder().getNonexistentChildFile ("orvo-sha256-bench", ".bin", false);
    std::printf ("sha256 of a 1 GiB file: %s\n", file.getFullPathName().toRawUTF8());

    if (! writeSource (file))
    {
        std::fprintf (stderr, "could not write the bench file\n");
        file.deleteFile();
        return 1;
    }

    double bestOurs = 1.0e9, bestOpenssl = 1.0e9;
    juce::String ours, theirs;

    // Taking turns spreads any drift in machine load over both sides, and the best time drops runs
    // that were disturbed. The openssl time includes starting its process.
    for (int run = 0; run < runsEach; ++run)
    {
        auto start = Clock::now();
        ours = brisel::orvolite::sha256OfFile (file);
        bestOurs = std::min (bestOurs, secondsSince (start));

        start = Clock::now();
        theirs = opensslDigest (file);
        bestOpenssl = std::min (bestOpenssl, secondsSince (start));
    }

    file.deleteFile();

    const double gib = (double) fileBytes / (double) (1 << 30);
    std::printf ("  sha256OfFile         %.3f s  (%.2f GiB/s)  %s\n", bestOurs, gib / bestOurs, ours.toRawUTF8());
    std::printf ("  openssl dgst -sha256 %.3f s  (%.2f GiB/s)  %s\n", bestOpenssl, gib / bestOpenssl, theirs.toRawUTF8());
    // Above 1 means sha256OfFile was faster: 0.9 s for openssl against 1.0 s for ours gives 0.90.
    std::printf ("  ratio (openssl / ours) %.2f   target: at least 0.90   best of %d runs each\n",
                 bestOpenssl / bestOurs, runsEach);

    // Two empty digests would compare equal, so emptiness is tested first. The exit code depends
    // on the digests alone; a ratio below the target still returns 0.
    if (ours.isEmpty() || ours != theirs)
    {
        std::fprintf (stderr, "digests differ\n");
        return 1;
    }

    return 0;
}
