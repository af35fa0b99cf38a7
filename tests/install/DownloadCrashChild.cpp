// Downloads one file with the content downloader and exits 0 when it is in place.
// Arguments: url folder fileName expectedBytes sha256
#include "install/ContentDownloader.h"

#include <juce_events/juce_events.h>
#include <execinfo.h>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace
{
    // A crash of the child would otherwise show only as a signal number in the parent's failure.
    void printStackAndDie (int signalNumber)
    {
        void* frames[64];
        const int count = backtrace (frames, 64);
        static const char heading[] = "orvo_download_crash_child: fatal signal, stack:\n";
        [[maybe_unused]] auto written = write (STDERR_FILENO, heading, sizeof (heading) - 1);
        backtrace_symbols_fd (frames, count, STDERR_FILENO);
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
}

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::cerr << "usage: orvo_download_crash_child url folder fileName expectedBytes sha256\n";
        return 2;
    }

    std::signal (SIGSEGV, printStackAndDie);
    std::signal (SIGABRT, printStackAndDie);
    std::signal (SIGBUS, printStackAndDie);

    juce::ScopedJuceInitialiser_GUI framework;
    brisel::orvolite::ContentDownloader downloader;

    brisel::orvolite::ContentDownloader::Job job;
    job.productId = "crash";
    job.itemId = "crash";
    job.url = argv[1];
    job.folder = juce::File (juce::String (argv[2]));
    job.fileName = argv[3];
    job.expectedBytes = juce::String (argv[4]).getLargeIntValue();
    job.sha256 = argv[5];

    downloader.startJobs ({ job });

    if (! downloader.waitForThreadToExit (-1))
        return 3;

    auto state = downloader.snapshot();

    if (state.failed)
    {
        std::cerr << downloadFailureText (state.failure) << "\n";
        return 1;
    }

    return 0;
}
