// CPU time of the real program over 30 s idle, with its window shown (the sign-in card) and hidden
// to the tray, against 300 ms and 30 ms. Starts its own notification area (tint2) on the display and
// the program in a fresh data folder with nothing to reach. Needs an X display (xvfb-run -a); build
// it in Release for the figure. Usage: orvo_idle_cpu_bench [seconds]
#include "tests/app/ChildProcess.h"
#include "tests/app/X11Desk.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <map>
#include <unistd.h>

#ifndef ORVO_PROGRAM_PATH
 #error "ORVO_PROGRAM_PATH names the program to measure"
#endif

namespace
{
    namespace x11desk = brisel::orvolite::testsupport::x11desk;
    using brisel::orvolite::testsupport::Child;
    using brisel::orvolite::testsupport::waitUntil;

    static constexpr double shownTargetMs = 300.0, trayTargetMs = 30.0;
    static constexpr int settleMs = 3000;   // start-up requests and first paints are over by then
    static constexpr int noticeMs = 12000;  // the first close's notice is up for 10 s, then fades

    /** User plus system CPU time of a process in milliseconds, from /proc/<pid>/stat. */
    double cpuMs (pid_t pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue(); // utime, stime
        return (double) ticks * 1000.0 / (double) sysconf (_SC_CLK_TCK);
    }

    /** Time the process's threads spent on a CPU in milliseconds, exact (the first field of each
        schedstat, in ns); utime and stime are sampled at the clock tick, which is coarse for a few
        milliseconds of work spread over many short wake-ups. */
    double runMs (pid_t pid)
    {
        juce::int64 total = 0;

        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            total += juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {})[0].getLargeIntValue();

        return (double) total / 1.0e6;
    }

    /** How many times the process's threads were put on a CPU (the third field of each schedstat). */
    juce::int64 timeSlices (pid_t pid)
    {
        juce::int64 total = 0;

        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            total += juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {})[2].getLargeIntValue();

        return total;
    }

    /** Each thread's name with its count of times put on a CPU, by thread id. */
    std::map<juce::String, std::pair<juce::String, juce::int64>> threadSlices (pid_t pid)
    {
        std::map<juce::String, std::pair<juce::String, juce::int64>> result;

        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
            result[task.getFileName()] = { task.getChildFile ("comm").loadFileAsString().trim(),
                                           juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {})[2].getLargeIntValue() };

        return result;
    }

    struct Figure
    {
        double cpuMs = 0;
        double runMs = 0;
        double slicesPerSecond = 0;
        juce::String busiestThreads;
    };

    Figure measure (pid_t pid, int seconds)
    {
        const auto before = cpuMs (pid);
        const auto runBefore = runMs (pid);
        const auto slicesBefore = timeSlices (pid);
        const auto threadsBefore = threadSlices (pid);
        juce::Thread::sleep (seconds * 1000); // the measured idle time itself

        // Which threads woke, so a figure over target says where to look.
        juce::StringArray busiest;

        for (const auto& [id, after] : threadSlices (pid))
        {
            const auto it = threadsBefore.find (id);
            const auto woken = after.second - (it != threadsBefore.end() ? it->second.second : 0);

            if (woken > 0)
                busiest.add (after.first + " " + juce::String ((double) woken / seconds, 1) + "/s");
        }

        return { cpuMs (pid) - before, runMs (pid) - runBefore, (double) (timeSlices (pid) - slicesBefore) / seconds, busiest.joinIntoString (", ") };
    }
}

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 30;

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::fprintf (stderr, "orvo_idle_cpu_bench needs an X display: xvfb-run -a %s\n", argv[0]);
        return 2;
    }

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvo-idle-bench-" + juce::Uuid().toString());
    root.getChildFile ("home").createDirectory();
    ::setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("API_BASE_URL", "http://127.0.0.1:9", 1);     // the discard port: refused at once
    ::setenv ("GOOGLE_START_URL", "http://127.0.0.1:9/api/googleStart", 1);
    const auto log = root.getChildFile ("config/Brisel/orvo-lite.log");
    int status = 1;

    if (x11desk::internWindowManagerAtoms() && x11desk::announceWindowManager())
    {
        const auto config = root.getChildFile ("tint2rc");
        config.replaceWithText ("panel_items = S\n");
        const auto trayOut = root.getChildFile ("tint2.out");
        Child tray ({ "tint2", "-c", config.getFullPathName() }, trayOut);

        if (waitUntil ([&] { return trayOut.loadFileAsString().contains ("systray started"); }))
        {
            Child program ({ ORVO_PROGRAM_PATH, "--no-intro" }, root.getChildFile ("program.out"));
            unsigned long window = 0;

            if (waitUntil ([&] { return log.loadFileAsString().contains ("[Tray] icon added"); })
                && waitUntil ([&] { return (window = x11desk::findWindowNamed ("BRISEL ORVO")) != 0 && x11desk::isViewable (window); }))
            {
                juce::Thread::sleep (settleMs);
                const auto shown = measure (program.processId(), seconds);

                x11desk::sendDeleteWindow (window);
                waitUntil ([&] { return log.loadFileAsString().contains ("[Tray] close -> window hidden"); });
                juce::Thread::sleep (noticeMs);
                const auto inTray = measure (program.processId(), seconds);

                std::printf ("CPU over %d s idle, window shown: %.0f ms (target <= %.0f ms for that time) %s, %.0f wake-ups/s\n", seconds, shown.cpuMs,
                             shownTargetMs * seconds / 30.0, shown.cpuMs <= shownTargetMs * seconds / 30.0 ? "OK" : "OVER", shown.slicesPerSecond);
                std::printf ("CPU over %d s idle, in the tray:  %.0f ms (target <= %.0f ms for that time) %s, %.0f wake-ups/s\n", seconds, inTray.cpuMs,
                             trayTargetMs * seconds / 30.0, inTray.cpuMs <= trayTargetMs * seconds / 30.0 ? "OK" : "OVER", inTray.slicesPerSecond);
                std::printf ("  on-CPU time from schedstat (exact): shown %.1f ms, tray %.1f ms\n", shown.runMs, inTray.runMs);
                std::printf ("  threads woken, shown: %s\n  threads woken, tray:  %s\n", shown.busiestThreads.toRawUTF8(), inTray.busiestThreads.toRawUTF8());
                status = 0;
            }
            else
            {
                std::fprintf (stderr, "the program did not come up:\n%s\n", log.loadFileAsString().toRawUTF8());
            }
        }

        x11desk::releaseWindowManager();
    }

    root.deleteRecursively();
    return status;
}
