// Start to the first painted frame of the sign-in card: each run is a fresh process (this program
// again, with --once) that builds what the application builds at start (look-and-feel, services,
// window, shell) and stops when the card's e-mail field first paints. Prints the median of the runs
// against the 300 ms target. Needs an X display (xvfb-run -a); build it in Release for the figure.
#include "app/OrvoLiteWindow.h"
#include "app/OrvoServices.h"
#include "app/OrvoShellComponent.h"
#include "tests/app/X11Desk.h"
#include "toolkit/OrvoLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
    using namespace brisel::orvolite;

    static constexpr int runs = 7;
    static constexpr double targetMs = 300.0;
    static constexpr int giveUpMs = 10000;

    /** The monotonic clock in milliseconds; it is one clock for every process of the machine. */
    double monotonicMs()
    {
        timespec now {};
        clock_gettime (CLOCK_MONOTONIC, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }

    /** The program's look, noting when a text editor is first painted. */
    struct WatchingLook final : ui::OrvoLookAndFeel
    {
        void fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& editor) override
        {
            if (! painted && editor.getComponentID() == "emailEditor")
            {
                painted = true;
                paintedAt = monotonicMs();
            }

            ui::OrvoLookAndFeel::fillTextEditorBackground (g, w, h, editor);
        }

        bool painted = false;
        double paintedAt = 0;
    };

    /** One start; spawnedAt is the driver's monotonic time just before it started this process. */
    int once (double spawnedAt)
    {
        const auto mainAt = monotonicMs();

        // A bare X server has no window-manager atoms; the framework needs them (a desktop has them).
        brisel::orvolite::testsupport::x11desk::internWindowManagerAtoms();

        const juce::ScopedJuceInitialiser_GUI framework;
        auto look = std::make_unique<WatchingLook>();
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());

        double ms = -1.0;
        {
            auto services = std::make_unique<OrvoServices>();
            auto window = std::make_unique<OrvoLiteWindow> (std::make_unique<OrvoShellComponent> (services->getModel()));

            const auto end = monotonicMs() + giveUpMs;

            while (! look->painted && monotonicMs() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            if (look->painted)
                ms = look->paintedAt - spawnedAt;

            window.reset();
            services.reset();
        }

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        std::printf ("first-paint-ms=%.1f (of which before main %.1f)\n", ms, mainAt - spawnedAt);
        return ms < 0 ? 1 : 0;
    }
}

int main (int argc, char** argv)
{
    if (argc > 2 && juce::String (argv[1]) == "--once")
        return once (juce::String (argv[2]).getDoubleValue());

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

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

        if (! child.start (juce::StringArray { self, "--once", juce::String (monotonicMs(), 3) }))
            return 1;

        const auto out = child.readAllProcessOutput();
        const auto line = out.fromFirstOccurrenceOf ("first-paint-ms=", true, false).upToFirstOccurrenceOf ("\n", false, false);
        const auto ms = line.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
        std::printf ("run %d: %s\n", run + 1, line.toRawUTF8());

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
