// Start to the first painted frame of the sign-in card: each run is a fresh process (this program
// again, with --once) that builds what the application builds at start (look-and-feel, services,
// window, shell) and stops when the card's e-mail field first paints. Prints the median of the runs
// against the 300 ms target. Needs an X display (xvfb-run -a); build it in Release for the figure.
#include "app/OrvoLiteWindow.h"
#include "app/OrvoServices.h"
#include "app/OrvoShellComponent.h"
#include "toolkit/OrvoLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
    using namespace brisel::orvolite;
    using Clock = std::chrono::steady_clock;

    static constexpr int runs = 7;
    static constexpr double targetMs = 300.0;
    static constexpr int giveUpMs = 10000;

    /** Milliseconds the process ran before main, from /proc/self/stat's start ticks and the boot clock. */
    double msBeforeMain()
    {
        const auto stat = juce::File ("/proc/self/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        const auto startTicks = fields[19].getLargeIntValue();  // field 22 counted from the name's end
        timespec boot {};
        clock_gettime (CLOCK_BOOTTIME, &boot);
        const auto nowMs = (double) boot.tv_sec * 1000.0 + (double) boot.tv_nsec / 1.0e6;
        return nowMs - (double) startTicks * 1000.0 / (double) sysconf (_SC_CLK_TCK);
    }

    /** The program's look, noting when a text editor is first painted. */
    struct WatchingLook final : ui::OrvoLookAndFeel
    {
        void fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& editor) override
        {
            if (! painted && editor.getComponentID() == "emailEditor")
            {
                painted = true;
                paintedAt = Clock::now();
            }

            ui::OrvoLookAndFeel::fillTextEditorBackground (g, w, h, editor);
        }

        bool painted = false;
        Clock::time_point paintedAt;
    };

    int once()
    {
        const auto mainAt = Clock::now();
        const auto beforeMain = msBeforeMain();

        const juce::ScopedJuceInitialiser_GUI framework;
        auto look = std::make_unique<WatchingLook>();
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());

        double ms = -1.0;
        {
            auto services = std::make_unique<OrvoServices>();
            auto window = std::make_unique<OrvoLiteWindow> (std::make_unique<OrvoShellComponent> (services->getModel()));

            const auto end = Clock::now() + std::chrono::milliseconds (giveUpMs);

            while (! look->painted && Clock::now() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            if (look->painted)
                ms = std::chrono::duration<double, std::milli> (look->paintedAt - mainAt).count() + beforeMain;

            window.reset();
            services.reset();
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        std::printf ("first-paint-ms=%.1f before-main-ms=%.1f\n", ms, beforeMain);
        return ms < 0 ? 1 : 0;
    }
}

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "--once")
        return once();

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::fprintf (stderr, "orvo_startup_bench needs an X display: xvfb-run -a %s\n", argv[0]);
        return 2;
    }

    // Each run in its own data folder: no stored session (the card shows), no service to reach, no intro.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvo-startup-bench-" + juce::Uuid().toString());
    std::vector<double> figures;

    for (int run = 0; run < runs; ++run)
    {
        const auto home = root.getChildFile (juce::String (run));
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        ::setenv ("API_BASE_URL", "http://127.0.0.1:9", 1);     // the discard port: refused at once
        ::setenv ("GOOGLE_START_URL", "http://127.0.0.1:9/api/googleStart", 1);
        ::setenv ("ORVO_INTRO", "off", 1);

        juce::ChildProcess child;

        if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--once" }))
            return 1;

        const auto out = child.readAllProcessOutput();
        const auto ms = out.fromFirstOccurrenceOf ("first-paint-ms=", false, false).getDoubleValue();
        std::printf ("run %d: %s", run + 1, out.toRawUTF8());

        if (ms > 0)
            figures.push_back (ms);
    }

    root.deleteRecursively();

    if (figures.empty())
        return 1;

    std::sort (figures.begin(), figures.end());
    const auto median = figures[figures.size() / 2];
    std::printf ("start to the first painted frame of the card: median %.1f ms over %d runs (target <= %.0f ms in Release) %s\n",
                 median, (int) figures.size(), targetMs, median <= targetMs ? "OK" : "OVER");
    return 0;
}
