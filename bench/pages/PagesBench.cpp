// The Downloads page with 200 products while one of them downloads: the message-thread time of one
// model notification (the listener call and the posted refresh it leads to), taken at 10 Hz, against
// 1 ms. The page must refresh and repaint its rows, never rebuild them; the bench checks that too.
// A second figure is the paint of the visible 1400 x 900 page, which the repaint leads to later.
#include "model/InstallerFile.h"
#include "model/OrvoModel.h"
#include "devservice/DevService.h"
#include "pages/DownloadsPage.h"
#include "pages/PageFactory.h"
#include "platform/Folders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
    using namespace brisel::orvolite;

    static constexpr int products = 200;
    static constexpr int samples = 60;
    static constexpr int notifyIntervalMs = 100;   // 10 Hz, the model's own progress rate
    static constexpr double targetMs = 1.0;

    struct QuietLogger final : juce::Logger
    {
        // Discards each message, so log output cannot mix with the printed figures.
        void logMessage (const juce::String&) override {}
    };

    // CPU time used by the calling thread alone, in milliseconds. The difference of two readings
    // leaves out time spent waiting and work done on other threads, so both readings must come
    // from the message thread.
    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    // Takes its own copy because it sorts. For an even count it gives the upper of the two middle
    // values: 60 samples yield index 30, the 31st smallest. An empty list gives 0.0.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }

    // Mixes the row states in a cycle of four: p0 is an installer with 1.1.0 installed under a
    // latest version of 1.2.0, p2 an installer not installed, p1 and p3 packs not installed. With
    // 200 products that makes 50, 50 and 100.
    std::vector<CatalogCard> catalogue()
    {
        std::vector<CatalogCard> cards;

        for (int i = 0; i < products; ++i)
        {
            CatalogProduct p;
            p.id = "p" + juce::String (i);
            p.name = "Brisel Product " + juce::String (i);
            p.latestVersion = "1.2.0";
            p.sizeBytes = 40000000 + i;

            if (i % 2 == 0)
                p.windowsInstallerURL = "https://cdn.brisel.invalid/" + p.id + ".exe";
            else
            {
                p.type = "pack";
                p.downloadURL = "https://cdn.brisel.invalid/" + p.id + ".zip";
            }

            CatalogCard card (p);
            card.free = true;
            card.ownershipWord = "FREE";
            card.installed = i % 4 == 0;
            card.installedVersion = card.installed ? "1.1.0" : "";
            cards.push_back (card);
        }

        return cards;
    }

    void pumpFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    // The logger is held by pointer and `quiet` is a local, so it is unset again before main
    // returns.
    juce::Logger::setCurrentLogger (&quiet);

    const auto root = juce::File::createTempFile ("orvo-pages-bench");
    root.createDirectory();
    auto previousFolders = platform::installFolders (std::make_unique<platform::FixedFolders> (root));

    // Declared outside the block so that the page, the model and the service are all destroyed
    // before the folders are restored and the root is deleted.
    int result = 0;
    {
        devservice::DevService service;
        devservice::FileOptions slow;
        slow.fault = devservice::FileFault::slowBody;
        // At 64 KiB a second the 4 MiB body takes about 64 s, while 60 samples at 100 ms wait
        // about 6 s, so the download outlasts the measuring.
        slow.bytesPerSecond = 64 * 1024;
        service.hostBytes ("/big.bin", std::string (4 * 1024 * 1024, 'b'), slow);
        service.start();

        OrvoModel model;
        model.setCardsForTesting (catalogue());

        auto made = ui::createPage (ui::Page::downloads, model);
        auto* page = dynamic_cast<ui::PageBase*> (made.get());
        page->setSize (1400, 900);

        ContentDownloader::Job job;
        job.productId = "p0";
        job.itemId = "installer";
        job.folder = root.getChildFile ("job");
        job.fileName = "p0.bin";
        job.url = service.baseUrl() + "/big.bin";
        job.expectedBytes = 4 * 1024 * 1024;
        // Matches the job's productId and the first card of the catalogue, which ties the running
        // download to a listed product.
        model.activeProductId = "p0";
        model.activeKind = 2;
        model.downloader.startJobs ({ job });

        while (model.downloader.snapshot().bytesDone == 0)
            pumpFor (5);

        // The first notification sees the download start: that one may rebuild. The measured ones may not.
        model.notifyListeners();
        // Runs the refresh this notification posted before the baseline below is taken.
        pumpFor (20);

        const auto blocksBefore = page->getLayout().size();
        // Turns null when the component is deleted, which exposes a rebuild that ends with the
        // same number of blocks.
        juce::Component::SafePointer<juce::Component> firstRow (page->getLayout()[2].block);
        std::vector<double> notify, paint;

        for (int i = 0; i < samples && model.downloader.snapshot().active; ++i)
        {
            // The wait stays outside the timed span; it sets the 10 Hz pace and lets earlier
            // messages finish first.
            pumpFor (notifyIntervalMs);

            bool markerRan = false;
            const auto start = threadCpuMs();
            model.notifyListeners();
            // Posted after the page's call, so it runs after it.
            juce::MessageManager::callAsync ([&markerRan] { markerRan = true; });

            // The posted lambda writes to a local by reference, so this iteration must not end
            // before it has run.
            while (! markerRan)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (0);

            notify.push_back (threadCpuMs() - start);

            // Creating and clearing the image falls inside this span, and the inner scope destroys
            // the graphics context before the clock is read again.
            const auto paintStart = threadCpuMs();
            juce::Image image (juce::Image::ARGB, page->getWidth(), page->getHeight(), true);
            {
                juce::Graphics g (image);
                page->paintEntireComponent (g, false);
            }
            paint.push_back (threadCpuMs() - paintStart);
        }

        const bool kept = firstRow.getComponent() != nullptr && page->getLayout().size() == blocksBefore;
        const auto m = median (notify);

        std::printf ("Downloads page, %d products, one download running, %zu notifications at 10 Hz\n",
                     products, notify.size());
        std::printf ("  notification (listener call + posted refresh), median message-thread CPU: %.3f ms  (target <= %.1f ms)  %s\n",
                     m, targetMs, m <= targetMs ? "OK" : "OVER");
        std::printf ("  rows kept (refreshed, not rebuilt): %s\n", kept ? "yes" : "NO");
        std::printf ("  paint of the visible 1400 x 900 page, median: %.3f ms\n", median (paint));

        // The paint time is printed but does not affect the exit status.
        result = (m <= targetMs && kept) ? 0 : 1;

        // Cancelling is followed by pumping until the downloader reports itself inactive, so the
        // model is not destroyed under a running job.
        model.cancelDownload();

        while (model.downloader.snapshot().active)
            pumpFor (10);

        made.reset();
    }

    platform::installFolders (std::move (previousFolders));
    root.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
