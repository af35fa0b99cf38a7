// orvo-devservice: the stand-in service on its own, serving a demo data folder.
//   orvo-devservice [--data <folder>] [--port <n>] [--host <address>]

#include "devservice/DevService.h"
#include "devservice/api/DemoApi.h"
#include "devservice/api/DemoEndpoints.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

using namespace brisel::orvolite;

namespace
{
    // Reports on stderr, so stdout stays free for the one listening line. main passes the 2 on as
    // its exit code, which keeps a bad command line apart from the 1 of a failed start.
    int usage (const char* problem)
    {
        std::fprintf (stderr, "orvo-devservice: %s\nusage: orvo-devservice [--data <folder>] [--port <n>] [--host <address>]\n", problem);
        return 2;
    }

    // Walks files/ at any depth and hosts each file under its relative path, so files/a/b.wav
    // answers at /files/a/b.wav. The folder is read once, here, and a file added later is not
    // picked up by this loop.
    void hostDemoFiles (devservice::DevService& service, const juce::File& dataFolder)
    {
        auto filesFolder = dataFolder.getChildFile ("files");

        for (auto& file : filesFolder.findChildFiles (juce::File::findFiles, true, "*"))
        {
            auto relative = file.getRelativePathFrom (filesFolder).replaceCharacter ('\\', '/');
            service.hostFile ("/files/" + relative, file);
        }
    }
} // namespace

int main (int argc, char** argv)
{
    juce::File dataFolder (ORVO_DEVSERVICE_DEMO_DIR);
    int port = 0;
    juce::String host ("127.0.0.1");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        // Each option takes a value, so an argument standing last is refused before the ++i below
        // could step past the end of argv.
        if (i + 1 >= argc)
            return usage (("missing value after " + arg).toRawUTF8());

        const juce::String value (argv[++i]);

        // getChildFile keeps an absolute path as it is, so --data takes both "demo" (below the
        // working directory) and "/srv/demo".
        if (arg == "--data")
            dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--port" && value.containsOnly ("0123456789") && value.isNotEmpty() && value.getIntValue() <= 65535)
            port = value.getIntValue();
        else if (arg == "--host" && value.isNotEmpty())
            host = value;
        else
            return usage (("bad argument " + arg + " " + value).toRawUTF8());
    }

    if (! dataFolder.isDirectory())
        return usage (("no data folder at " + dataFolder.getFullPathName()).toRawUTF8());

    // Blocked before any thread starts, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    // Clears the framework's shared objects at exit (and gives the endpoints a message manager).
    juce::ScopedJuceInitialiser_GUI framework;

    devservice::DevService service;
    hostDemoFiles (service, dataFolder);
    auto api = devservice::installDemoEndpoints (service, dataFolder, juce::File (ORVO_DEVSERVICE_PACK_CACHE));

    // Built before the first request rather than inside it; a failure leaves the rest serving.
    if (auto packs = api->packs().prepare(); packs.failed())
        std::fprintf (stderr, "orvo-devservice: no demo packs: %s\n", packs.getErrorMessage().toRawUTF8());

    std::mutex consoleLock;
    service.onAnswer ([&consoleLock] (const devservice::LoggedRequest& request, int status)
    {
        auto line = request.method + " " + request.pathOnly() + " -> " + juce::String (status) + "\n";
        // Held for the write alone; the line is put together before it.
        const std::lock_guard<std::mutex> lock (consoleLock);
        std::fputs (line.toRawUTF8(), stderr);
    });

    if (! service.start (port, host))
    {
        std::fprintf (stderr, "orvo-devservice: could not listen on %s:%d\n", host.toRawUTF8(), port);
        return 1;
    }

    std::printf ("orvo-devservice listening on %s\n", service.baseUrl().toRawUTF8());
    // A piped stdout is fully buffered, so without the flush a program waiting for this line would
    // not get it while main sits in sigwait.
    std::fflush (stdout);

    int received = 0;
    // Both signals are blocked, so one that arrived during start-up is still pending and is taken
    // here, and stop() runs in that case too.
    sigwait (&stopSignals, &received);

    service.stop();
    return 0;
}
