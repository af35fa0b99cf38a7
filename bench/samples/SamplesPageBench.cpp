// The sample browser's hot paths on the message thread: a keystroke in the search field (re-filter,
// re-sort and rebuild) over 20,000 and 100,000 rows, one table frame of 40 visible rows and one dock
// frame. Prints medians next to their targets; never asserts.
#include "devservice/DevService.h"
#include "model/OrvoModel.h"
#include "platform/Folders.h"
#include "samples/PeaksCache.h"
#include "samples/Player.h"
#include "samples/SampleServices.h"
#include "samples/SamplesModel.h"
#include "samples_ui/SamplesPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace brisel::orvolite;

namespace
{
    // Row counts turn into packs by whole division, so 20,000 rows are 20 packs and 100,000 rows
    // are 100.
    static constexpr int rowsPerPack = 1000;
    // Both round counts are odd, so each median is one measured value with equal numbers on either
    // side: index 15 of 31 and index 50 of 101.
    static constexpr int keystrokeRounds = 31;
    static constexpr int paintRounds = 101;

    const char* const keys[] = { "Am", "C", "F#m", "Ebm", "G", "Dm", "", "Bbm" };
    const char* const categories[] = { "Kicks", "Snares", "Keys", "Bass", "Vocals", "FX" };
    // Parallel to `categories` and read with the same index, so both arrays must keep six entries
    // in matching order; Kicks and Snares share the browse group Drums.
    const char* const browse[] = { "Drums", "Drums", "Instruments", "Bass & 808", "Vocals", "FX" };

    // Writes the JSON answer for one pack by hand. The pack goes into id and title but not into
    // the file path, so the same "Kicks/Sound 0.wav" occurs in each pack and a row is told apart
    // by pack and file together.
    juce::String samplesPage (const juce::String& pack)
    {
        juce::String text = "{\"data\":{\"samples\":[";

        for (int i = 0; i < rowsPerPack; ++i)
        {
            // The other values are spread by remainders: i = 20 gives category 2 (Keys), bpm 70 +
            // 140 % 110 = 100 and key 20 % 8 = 4 (G). The bpm stays within 70 to 179 and the
            // duration within 800 to 9799 ms.
            const auto c = i % 6;
            text << (i == 0 ? "" : ",") << "{\"id\":\"" << pack << "-" << i << "\",\"title\":\"" << categories[c] << " Sound " << i
                 << " " << pack << "\",\"file\":\"" << categories[c] << "/Sound " << i << ".wav\",\"bpm\":" << (70 + (i * 7) % 110)
                 << ",\"key\":\"" << keys[i % 8] << "\",\"durationMs\":" << (800 + (i * 37) % 9000) << ",\"category\":\"" << categories[c]
                 << "\",\"browseCategory\":\"" << browse[c] << "\",\"tags\":[\"" << categories[c] << "\",\"dark\",\"" << (i % 2 ? "loop" : "one shot")
                 << "\"],\"format\":\"WAV\",\"bytes\":" << (100000 + i) << "}";
        }

        return text + "]}}";
    }

    // Takes a copy because it sorts, which leaves the caller's order alone. The list must not be
    // empty, as the middle element is read without a check.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    double msNow() { return juce::Time::getMillisecondCounterHiRes(); }

    /** Writes the frame to $ORVO_BENCH_PNG_DIR/<name>.png when that is set, to compare drawings. */
    void saveFrame (const juce::Image& image, const char* name)
    {
        const auto* folder = std::getenv ("ORVO_BENCH_PNG_DIR");

        if (folder == nullptr)
            return;

        juce::File file (juce::File (folder).getChildFile (juce::String (name) + ".png"));
        // A file stream in JUCE opens an existing file at its end, so without this delete a second
        // run would append its picture to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Runs the message loop in slices of 5 ms until the condition holds or the bound has passed.
    // The condition is tested first, so nothing is dispatched when it already holds.
    void pumpUntil (const std::function<bool()>& done, int boundMs)
    {
        const auto end = msNow() + boundMs;

        while (! done() && msNow() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void run (int rowCount)
    {
        // A count that is not a multiple of 1,000 is rounded down: 20,500 loads 20,000 rows, while
        // the printed lines still show the count as given.
        const auto packCount = rowCount / rowsPerPack;
        auto root = juce::File::createTempFile ("orvo-bench-page");
        root.createDirectory();
        // The run gets a data folder of its own before the model exists, and keeps the folders
        // object it displaced so that the last lines can put it back.
        auto previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));

        devservice::DevService service;

        if (! service.start())
        {
            std::printf ("the stand-in did not start\n");
            return;
        }

        ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);
        std::map<juce::String, juce::String> pages;
        juce::String directory = "{\"data\":{\"packs\":[";

        for (int p = 0; p < packCount; ++p)
        {
            // Three digits keep the ids of packs 0 to 999 equally long, so pack 7 becomes
            // "pack007".
            const auto id = "pack" + juce::String (p).paddedLeft ('0', 3);
            // Months run from 01 to 09 and days from 10 to 19, so the date is valid for any pack:
            // p = 13 gives 2024-05-13.
            directory << (p == 0 ? "" : ",") << "{\"id\":\"" << id << "\",\"name\":\"Pack " << p << "\",\"releasedAt\":\"2024-0"
                      << (1 + p % 9) << "-1" << (p % 10) << "\"}";
            pages[id] = samplesPage (id);
        }

        directory << "]}}";
        service.handle ("GET", "/api/packDirectory", [directory] (const devservice::LoggedRequest&)
                        { return devservice::Reply::text (directory, 200, "application/json"); });
        service.handle ("GET", "/api/packSamples", [&pages] (const devservice::LoggedRequest& r)
                        { return devservice::Reply::text (pages[r.query ("product")], 200, "application/json"); });

        {
            // The services take the model and the page takes both, so they are declared in this
            // order and destroyed in reverse when the block ends.
            OrvoModel model;
            samples::SampleServices services (model);
            ui::SamplesPage page (model, services);
            page.setBounds (0, 0, 1600, 1000);
            pumpUntil ([&] { return services.samplesModel().allPacksLoaded(); }, 120000);
            page.setTab (browse::Sounds);
            page.rebuild();

            // Typing, refining and deleting are mixed on purpose of coverage: a longer text
            // narrows the list, a shorter one widens it and the empty one brings every row back.
            const char* const typed[] = { "s", "so", "sou", "soun", "sound", "sound 1", "sound 12", "sound 1", "sound", "" };

            for (auto order : { ui::sortByBpm, ui::sortByPopular })
            {
                // Set outside the timed part, so the figure holds the cost of the keystroke alone.
                page.state.sortKey = order;
                std::vector<double> keystrokes;

                for (int i = 0; i < keystrokeRounds; ++i)
                {
                    const auto start = msNow();
                    // The field's callback is called directly, so the figure covers the work done
                    // inside this call and not anything it might post for later. With 31 rounds
                    // the last text is "s", which is why the filter is cleared before the frames
                    // are drawn.
                    page.search.onChange (typed[i % 10]);
                    keystrokes.push_back (msNow() - start);
                }

                std::printf ("keystroke re-filter + re-sort (%s) + rebuild, %6d rows: median %7.2f ms (target %s ms)\n",
                             order == ui::sortByBpm ? "bpm    " : "popular", rowCount, median (keystrokes), rowCount <= 20000 ? "16" : "50");
            }

            if (rowCount > 20000)
                return;

            // One table frame: 40 rows in view, peaks for each.
            page.search.onChange ({});
            auto& items = page.table.getItems();

            for (size_t i = 0; i < 40 && i < items.size(); ++i)
            {
                std::vector<float> values (128);

                // Gives values from 0.00 to 0.99 that differ from row to row: k = 3 in row 2 is
                // (111 + 2) % 100 = 13, so 0.13.
                for (size_t k = 0; k < values.size(); ++k)
                    values[k] = (float) ((k * 37 + i) % 100) / 100.0f;

                services.peaks().store (items[i].row->packId, items[i].row->file, values);
            }

            const auto width = page.table.getWidth();
            // The image is exactly 40 rows high and bounds the drawing to those rows, however many
            // the table holds.
            juce::Image frame (juce::Image::ARGB, width, 40 * ui::SampleTable::rowHeight, true);
            std::vector<double> tableFrames;

            for (int i = 0; i < paintRounds; ++i)
            {
                // The graphics context is made before the clock starts, so its setup is left out
                // of the frame time.
                juce::Graphics g (frame);
                const auto start = msNow();
                page.table.paint (g);
                tableFrames.push_back (msNow() - start);
            }

            std::printf ("table frame, 40 rows of %d px:                 median %7.2f ms (target 8 ms)\n", width, median (tableFrames));
            saveFrame (frame, "table-frame");

            // The first frame after the list changed (a keystroke): nothing of the last frame is kept.
            tableFrames.clear();

            for (int i = 0; i < paintRounds; ++i)
            {
                // The table gets its own list again: the content stays equal but the table is told
                // of a new list before each frame. The call itself is not timed.
                page.table.setItems (page.table.getItems());
                juce::Graphics g (frame);
                const auto start = msNow();
                page.table.paint (g);
                tableFrames.push_back (msNow() - start);
            }

            std::printf ("table frame right after the list changed:        median %7.2f ms (target 8 ms)\n", median (tableFrames));

            // The same frame while a row plays (the page repaints the table at its progress rate) and
            // another is hovered.
            auto& player = services.player();
            // Only the current sound is assigned and no playback is started here, so the frame is
            // measured without audio work.
            player.current = *items[2].row;
            page.table.setHoverRow (5);
            tableFrames.clear();

            for (int i = 0; i < paintRounds; ++i)
            {
                juce::Graphics g (frame);
                const auto start = msNow();
                page.table.paint (g);
                tableFrames.push_back (msNow() - start);
            }

            std::printf ("table frame, a row playing, another hovered:     median %7.2f ms (target 8 ms)\n", median (tableFrames));
            saveFrame (frame, "table-frame-playing");
            page.table.setHoverRow (-1);

            // The dock with a sound loaded (its meta line taken once, as on a 20 Hz repaint).
            player.current = *items[0].row;
            // The same size as the image below, so the whole dock is drawn and nothing is clipped
            // away.
            page.dock.setBounds (0, 0, 1600, 76);
            juce::Image dockImage (juce::Image::ARGB, 1600, 76, true);
            std::vector<double> dockFrames;

            for (int i = 0; i < paintRounds; ++i)
            {
                juce::Graphics g (dockImage);
                const auto start = msNow();
                page.dock.paint (g);
                dockFrames.push_back (msNow() - start);
            }

            std::printf ("dock frame, 1600 px:                            median %7.2f ms (target 2 ms)\n", median (dockFrames));
            player.current = {};
        }

        ::unsetenv ("API_BASE_URL");
        // The earlier folders go back in before the temporary one is deleted, so later lookups do
        // not lead to a folder that is gone.
        platform::installFolders (std::move (previous));
        root.deleteRecursively();
    }
} // namespace

int main (int argc, char** argv)
{
    // Must outlive every run, since the pages and the message loop need JUCE to be initialised.
    juce::ScopedJuceInitialiser_GUI gui;

    // Row counts may be given (e.g. 20000 alone while profiling the frame); by default both.
    if (argc > 1)
    {
        for (int i = 1; i < argc; ++i)
            run (std::atoi (argv[i]));

        return 0;
    }

    run (20000);
    run (100000);
    return 0;
}
