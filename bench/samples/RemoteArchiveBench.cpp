// Reads the first sound of a 2,000-sound pack (about 200 MiB) and the next nine through range
// requests on the stand-in, and fetches the whole archive with curl, printing both side by side.
#include "devservice/DevService.h"
#include "platform/Folders.h"
#include "samples/RemoteArchive.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

using namespace brisel::orvolite;

namespace
{
    static constexpr int soundCount = 2000;
    static constexpr int soundBytes = 100 * 1024;   // 2,000 x 100 KiB: about 200 MiB

    // Takes the zip path, the sound count and the bytes per sound. Entries are stored
    // uncompressed, so a sound occupies exactly its own size in the archive. Folders repeat every
    // four sounds, and the path built in main relies on that cycle.
    const char* const makePack = R"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for i in range(int(sys.argv[2])):
        folder = ("Kicks", "Snares", "Loops/120", "FX")[i % 4]
        z.writestr("%s/Sound %04d.wav" % (folder, i), os.urandom(int(sys.argv[3])))
)";

    // Bytes a request asked for, read from its Range header and not from the reply. A suffix such
    // as "bytes=-500" asks for the last 500, capped at the archive size. Otherwise both ends must
    // be given and are inclusive: "bytes=100-199" is 199 - 100 + 1 = 100.
    juce::int64 rangeBytes (const devservice::LoggedRequest& r, juce::int64 archiveSize)
    {
        const auto range = r.header ("Range").fromFirstOccurrenceOf ("bytes=", false, false);

        if (range.startsWithChar ('-'))
            return juce::jmin (archiveSize, range.substring (1).getLargeIntValue());

        return range.fromFirstOccurrenceOf ("-", false, false).getLargeIntValue()
             - range.upToFirstOccurrenceOf ("-", false, false).getLargeIntValue() + 1;
    }
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto work = juce::File::createTempFile ("orvo-bench-pack");
    work.createDirectory();
    const auto zip = work.getChildFile ("pack.zip");
    const auto script = work.getChildFile ("make.py");
    script.replaceWithText (makePack);

    juce::ChildProcess python;
    python.start (juce::StringArray { "python3", script.getFullPathName(), zip.getFullPathName(),
                                      juce::String (soundCount), juce::String (soundBytes) });
    // Reads until the script has ended, so the archive is complete before it is looked at.
    python.readAllProcessOutput();

    if (! zip.existsAsFile())
    {
        std::fprintf (stderr, "could not generate the pack (python3 needed)\n");
        return 1;
    }

    platform::installFolders (std::make_unique<platform::FixedFolders> (work));
    devservice::DevService service;
    service.start();
    ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);
    service.hostFile ("/storage/pack.zip", zip);
    // The access path answers with a redirect to the hosted archive, so the requests counted below
    // are those to /storage/pack.zip, not this one.
    service.handle ("GET", "/api/downloadPack", [&] (const devservice::LoggedRequest&)
                    { return devservice::Reply::redirect (service.baseUrl() + "/storage/pack.zip?sig=bench"); });

    std::printf ("pack: %d sounds, %.1f MiB\n\n", soundCount, (double) zip.getSize() / (1024.0 * 1024.0));
    std::printf ("%-6s %-26s %9s %12s %12s %10s %9s\n", "sound", "path", "requests", "bytes", "entry+hdr", "overhead", "ms");

    // One reader serves all ten sounds, because the targets for later sounds count on the
    // directory being cached from the first.
    samples::RemoteArchive reader;
    const samples::RemoteArchive::Access access { "/api/downloadPack?product=bench", "bench-token" };
    double rangeMsTotal = 0.0;

    for (int i = 0; i < 10; ++i)
    {
        // Steps of 37 spread the sounds over the archive and keep the folder right, since 37
        // leaves 1 when divided by 4. For i = 3 the number is 111, and both 3 and 111 select "FX",
        // giving "FX/Sound 0111.wav". The highest number is 333, well inside the pack.
        const auto path = juce::String::formatted ("%s/Sound %04d.wav", (const char*) juce::StringArray ({ "Kicks", "Snares", "Loops/120", "FX" })[i % 4].toRawUTF8(), i * 37);
        // Empties the request log so the counts below belong to this sound alone.
        service.clearRequests();
        juce::MemoryBlock out;
        juce::String error;
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (! reader.readFile ("bench", path, access, samples::RemoteArchive::intentPreview, out, error))
        {
            std::printf ("%s: %s\n", path.toRawUTF8(), error.toRawUTF8());
            return 1;
        }

        // Read before the requests are tallied, so the bookkeeping is not timed.
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        rangeMsTotal += ms;
        int requests = 0;
        juce::int64 bytes = 0;

        for (const auto& r : service.requestsTo ("/storage/pack.zip"))
            if (r.header ("Range").isNotEmpty())
            {
                ++requests;
                bytes += rangeBytes (r, zip.getSize());
            }

        // The entry's size plus its local header (30 bytes, its name, no extra field from zipfile).
        const auto entryAndHeader = (juce::int64) out.getSize() + 30 + (juce::int64) path.getNumBytesAsUTF8();
        // Overhead is what was asked for beyond the entry and its header. For "Kicks/Sound
        // 0000.wav" that base is 102400 + 30 + 20 = 102450 bytes, so asking for 103000 would show
        // 0.54%.
        std::printf ("%-6d %-26s %9d %12lld %12lld %9.2f%% %9.2f\n", i + 1, path.toRawUTF8(), requests, (long long) bytes,
                     (long long) entryAndHeader, 100.0 * (double) (bytes - entryAndHeader) / (double) entryAndHeader, ms);
    }

    juce::ChildProcess curl;
    // Fetches the hosted archive directly, without the redirect, and throws the body away. The
    // output is two fields, seconds and bytes, separated by a space.
    curl.start (juce::StringArray { "curl", "-s", "-o", "/dev/null", "-w", "%{time_total} %{size_download}",
                                    service.baseUrl() + "/storage/pack.zip" });
    const auto curlOut = curl.readAllProcessOutput().trim();
    // curl reports seconds, so "0.25" becomes 250 ms.
    const auto curlMs = curlOut.upToFirstOccurrenceOf (" ", false, false).getDoubleValue() * 1000.0;

    std::printf ("\n%-40s %12s %12s\n", "", "ms", "bytes");
    // The byte figure here is nominal, not measured: 20 is the name length for a sound in "Kicks",
    // and other folders differ by a few bytes.
    std::printf ("%-40s %12.2f %12lld\n", "range reader, mean per sound (10 sounds)", rangeMsTotal / 10.0,
                 (long long) (soundBytes + 30 + 20));
    std::printf ("%-40s %12.2f %12s\n", "curl, whole archive", curlMs, curlOut.fromFirstOccurrenceOf (" ", false, false).toRawUTF8());
    // The targets are printed for comparison only; missing them does not change the exit status.
    std::printf ("targets: first sound at most 3 range requests, later ones 2; bytes within 1%% of entry + header once the directory is cached\n");

    // The service stops before the folder holding its hosted archive is deleted.
    service.stop();
    work.deleteRecursively();
    return 0;
}
