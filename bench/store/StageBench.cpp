// Two figures of the stage screen, each against its reference (median message-thread time):
//  1. a model change while a download runs rebuilds the library stage of 200 products: <= 2 ms;
//  2. a typed character filters the store rail of 2,000 products: <= 8 ms.
#include "devservice/DevService.h"
#include "model/OrvoModel.h"
#include "platform/Folders.h"
#include "store/OrvoStageScreen.h"
#include "store/ProductState.h"
#include "store/StageRail.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using namespace brisel::orvolite;
    using Clock = std::chrono::steady_clock;

    static constexpr int libraryProducts = 200;
    static constexpr int storeProducts = 2000;
    // With 200 samples the median is read at index 100 and the 90th percentile at index 180; the
    // 60 key runs use 30 and 54 and pass six times through the ten typed texts.
    static constexpr int rebuildRuns = 200;
    static constexpr int keyRuns = 60;
    static constexpr double rebuildTargetMs = 2.0;
    static constexpr double keyTargetMs = 8.0;

    // Drops each log line, so that writing the log does not count towards the measured times.
    struct QuietLogger final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Tells the caller whether the condition was met in time. It runs the message loop while
    // waiting, because a plain sleep would block the messages the condition may depend on.
    bool pumpUntil (const std::function<bool()>& condition, int boundMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (boundMs);

        while (! condition())
        {
            if (Clock::now() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    struct Figure
    {
        double median = 0.0, p90 = 0.0;
    };

    // Sorts its own copy and needs at least one sample, since both indexes are read without a
    // check.
    Figure figureOf (std::vector<double> samples)
    {
        std::sort (samples.begin(), samples.end());
        return { samples[samples.size() / 2], samples[(samples.size() * 9) / 10] };
    }

    // Varies the card by remainders so that the states are mixed: card 1 is owned and not
    // installed, card 6 is installed and not owned, card 5 is owned only. Installed cards carry
    // 1.1.0 against a latest 1.2.x, so they also take the update path.
    CatalogCard card (int i, const juce::String& installerUrl)
    {
        CatalogProduct product;
        product.id = "product-" + juce::String (i);
        product.name = "Brisel Product " + juce::String (i);
        product.description = "A plug-in of the bench. It has a description of a usual length for the plate.";
        product.latestVersion = "1.2." + juce::String (i % 10);
        product.windowsInstallerURL = installerUrl;
        product.purchaseURL = "https://shop.example/" + product.id;
        // The covers point at this machine, so loading them causes no traffic outside it.
        product.imageURL = "https://127.0.0.1:9/covers/" + juce::String (i) + ".jpg";
        product.compatibleWith = { "vst3", "aax" };
        product.pluginCategory = { "cat-" + juce::String (i % 7), "Category " + juce::String (i % 7), i % 7 };
        // The day runs from 01 to 28, and card 28 starts again at 01.
        product.releasedAt = "2025-01-" + juce::String (1 + i % 28).paddedLeft ('0', 2);
        CatalogCard c (product);
        c.owned = i % 3 != 0;
        c.installed = i % 2 == 0;
        c.installedVersion = c.installed ? "1.1.0" : juce::String();
        return c;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvo-stage-bench", {});
    platform::installFolders (std::make_unique<platform::FixedFolders> (root));

    devservice::DevService service;
    // An installer that arrives slowly enough to stay in flight for the whole measurement.
    service.hostBytes ("/slow.exe", std::string (64 * 1024 * 1024, 'x'), { devservice::FileFault::slowBody, 256 * 1024 });
    // Registered before the service starts, so the base address is asked for inside the handler,
    // at request time, and not captured now.
    service.handle ("GET", "/api/getVersion", [&service] (const devservice::LoggedRequest& request)
    {
        // The var built in the return line takes over this object by reference count, so it is not
        // deleted by hand.
        auto* row = new juce::DynamicObject();
        row->setProperty ("product", request.query ("product"));
        row->setProperty ("latest_version", "1.2.0");
        row->setProperty ("windows_download_url", service.baseUrl() + "/slow.exe");
        row->setProperty ("windows_sha256", juce::String::repeatedString ("0", 64));
        return devservice::Reply::json (juce::var (row));
    });

    if (! service.start())
    {
        std::printf ("the stand-in did not start\n");
        return 1;
    }

    ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);

    // Declared outside the two blocks because the figures are printed after the models and screens
    // are gone.
    Figure rebuild, key, states;
    bool downloading = false;

    {
        OrvoModel model;
        std::vector<CatalogCard> cards;
        // Every product owned, half of them installed; product-1 is the one downloading.
        for (int i = 0; i < libraryProducts; ++i)
        {
            // Product 1 alone gets the slow installer, as it is the one whose download has to stay
            // active.
            auto c = card (i, service.baseUrl() + (i == 1 ? juce::String ("/slow.exe") : "/product-" + juce::String (i) + ".exe"));
            // Overrides the mix made by `card`, which leaves every third product unowned.
            c.owned = true;
            cards.push_back (c);
        }
        model.setCardsForTesting (cards);
        // Set by hand because the cards were put in directly and no catalogue was loaded.
        model.catalogueLoadedOnce = true;

        face::OrvoStageScreen screen (model, false);
        screen.setBounds (0, 0, 1440, 900);
        model.runPrimaryAction ("product-1");
        // The result is kept: if the download does not become active within ten seconds, the
        // rebuilds are still timed but the printed line says "NO".
        downloading = pumpUntil ([&] { return model.downloader.snapshot().active; }, 10000);
        screen.selectProduct ("product-1");
        pumpUntil ([&] { return screen.getRail().getSelectedId() == "product-1"; }, 2000);

        std::vector<double> samples;
        for (int run = 0; run < rebuildRuns; ++run)
        {
            // Pending messages are handled before the clock starts, so their cost stays out of the
            // sample.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);   // the download moves on
            const auto start = Clock::now();
            model.notifyListeners();
            screen.rebuild();   // the posted rebuild, run here so only its own time is counted
            samples.push_back (msSince (start));
        }
        rebuild = figureOf (samples);

        // The share of the product states alone (the model's queries and the installer files on disk).
        std::vector<double> stateSamples;
        // Timed in a loop of its own and not subtracted from the rebuild, so the two figures can
        // be compared but do not add up exactly.
        for (int run = 0; run < rebuildRuns; ++run)
        {
            const auto start = Clock::now();
            for (const auto& c : model.cards)
                juce::ignoreUnused (face::productStateFor (model, c));
            stateSamples.push_back (msSince (start));
        }
        states = figureOf (stateSamples);
        // Checked again after both loops, so "yes" means the download was active at the start and
        // still active at the end.
        downloading = downloading && model.downloader.snapshot().active;
        model.cancelDownload();
        // Waits up to five seconds for the cancelled download to end before the block destroys the
        // model.
        pumpUntil ([&] { return ! model.downloader.snapshot().active; }, 5000);
    }

    {
        OrvoModel model;
        std::vector<CatalogCard> cards;
        // The mix of owned and installed cards is kept here, unlike in the library part.
        for (int i = 0; i < storeProducts; ++i)
            cards.push_back (card (i, "https://cdn.example/" + juce::String (i) + ".exe"));
        model.setCardsForTesting (cards);
        model.catalogueLoadedOnce = true;

        face::OrvoStageScreen screen (model, true);
        screen.setBounds (0, 0, 1440, 900);
        auto& field = screen.getRail().getSearchField();

        const juce::StringArray typed { "p", "pr", "pro", "prod", "produ", "product 1", "product 12", "product 1", "product", "" };
        std::vector<double> samples;
        for (int run = 0; run < keyRuns; ++run)
        {
            const auto& text = typed[run % typed.size()];
            auto& rail = screen.getRail();
            const auto start = Clock::now();
            field.onChange (text);      // what the editor's change message runs
            // The callback leaves the rebuild to a posted message, so the loop dispatches until
            // the rail reports it done. The sample therefore covers the time from the keystroke to
            // the finished list, with any other message handled in between.
            while (rail.isRebuildPending())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (0);   // the posted rebuild
            samples.push_back (msSince (start));
            // Lets leftover messages run outside the clock, so they are not charged to the next
            // keystroke.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        key = figureOf (samples);
    }

    // The service stops before its run's folder is deleted and the figures are printed.
    service.stop();
    root.deleteRecursively();
    // JUCE keeps a plain pointer to the logger, so it is cleared before `quiet` goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);

    std::printf ("library stage rebuild, %d products, download running=%s: median %.3f ms, p90 %.3f ms (target <= %.1f ms)\n",
                 libraryProducts, downloading ? "yes" : "NO", rebuild.median, rebuild.p90, rebuildTargetMs);
    std::printf ("  of which the %d product states alone: median %.3f ms\n", libraryProducts, states.median);
    std::printf ("store rail typed character, %d products: median %.3f ms, p90 %.3f ms (target <= %.1f ms)\n",
                 storeProducts, key.median, key.p90, keyTargetMs);
    return 0;
}
