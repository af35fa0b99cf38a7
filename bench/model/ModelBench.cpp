// Two figures of the catalogue round, each against its reference:
//  1. a signed-in round whose three requests (manifest, the user's products, the Talmo row) are each
//     delayed 300 ms by the stand-in, against the sum of the delays (the requests run in parallel);
//  2. the time from sign-in until listeners see a cached shelf of 500 and of 5,000 products, against 50 ms,
//     and for the largest shelf the worker's steps one by one (where that time goes), the cards of an
//     account that owns every product, and a rescan of the installed state of every card.
// The VST3 folders hold a hundred other vendors' bundles and a few of the products', as a user's do.
#include "base/StampedFileLogger.h"
#include "catalog/OrvoCatalog.h"
#include "model/CatalogRound.h"
#include "model/OrvoModel.h"
#include "platform/Json.h"
#include "devservice/DevService.h"
#include "platform/Folders.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using namespace brisel::orvolite;
    using Clock = std::chrono::steady_clock;

    // Plays the service on loopback with fixed delays and takes real OrvoModel objects through
    // sign-in while this thread pumps the message loop. Each timed sign-in uses a new model and
    // afterwards waits until no round is in flight, so a late answer does not run into the next
    // measurement. Shelves are fed in through the catalogue's cache file, and the arrival of their
    // cards is caught by a listener. The last section leaves sign-in out and calls the steps
    // directly. Folders, environment variables and the service have to be in place before the
    // first model is made.
    static constexpr int requestDelayMs = 300;
    static constexpr int runs = 5;
    // Keep the largest last: sections 2b and 3 take the final entry as the largest shelf.
    static constexpr int cachedShelfSizes[] = { 500, 5000 };
    static constexpr double cachedShelfTargetMs = 50.0;

    // The real program logs to a file; the bench measures the model, not a terminal.
    struct QuietLogger final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // Builds a manifest of n products with predictable fields: number 13 becomes "product-13",
    // "Product 13" and version "1.2.3", since the last digit is the number modulo 10.
    juce::var manifestOf (int n)
    {
        juce::Array<juce::var> products;

        for (int i = 0; i < n; ++i)
        {
            // A var takes a counted reference to the object it is given, so wrapping it below is
            // what frees it later.
            auto* product = new juce::DynamicObject();
            product->setProperty ("id", "product-" + juce::String (i));
            product->setProperty ("name", "Product " + juce::String (i));
            product->setProperty ("latestVersion", "1.2." + juce::String (i % 10));
            product->setProperty ("imageURL", "https://cdn.example/covers/" + juce::String (i) + ".jpg");
            products.add (juce::var (product));
        }

        auto* root = new juce::DynamicObject();
        root->setProperty ("products", products);
        return juce::var (root);
    }

    // Waits for a condition while still letting messages through. A plain sleep here would block
    // the message thread, and callbacks posted to it could not run. Returns false once the bound
    // has passed.
    bool pumpUntil (const std::function<bool()>& condition, int boundMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (boundMs);

        while (! condition())
        {
            if (Clock::now() > end)
                return false;

            // Dispatches for 1 ms at a time, which is also about how finely the waiting callers
            // can measure.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return true;
    }

    // Notes when the model first shows exactly the wanted number of cards. Other counts are passed
    // over, and later changes leave the first time as it is.
    struct FirstCards final : OrvoModel::Listener
    {
        void modelChanged() override
        {
            if (model != nullptr && seenAtMs < 0 && (int) model->cards.size() == wanted)
                seenAtMs = msSince (start);
        }

        OrvoModel* model = nullptr;
        int wanted = 0;
        Clock::time_point start;
        // Below zero means not seen yet; this is both the guard in modelChanged and the condition
        // the bench waits for.
        double seenAtMs = -1.0;
    };

    static constexpr int foreignBundles = 100;
    static constexpr int installedProducts = 20;

    // Lays out two VST3 trees under root, one with empty bundles that match no product and one
    // with installed products, and points the two environment variables at them. This has to
    // happen before a model looks for installed plug-ins.
    void makeVst3Folders (const juce::File& root)
    {
        const auto machine = root.getChildFile ("Common Files");
        const auto local = root.getChildFile ("AppData");

        for (int i = 0; i < foreignBundles; ++i)
            machine.getChildFile ("VST3").getChildFile ("Other Vendor " + juce::String (i) + ".vst3").createDirectory();

        for (int i = 0; i < installedProducts; ++i)
        {
            // The bundle names match the names from manifestOf, so "Product 3.vst3" belongs to
            // product-3. The installed version 1.2.0 equals the latest one for products 0 and 10
            // and is behind it for the other 18.
            const auto resources = local.getChildFile ("Programs/Common/VST3/Product " + juce::String (i) + ".vst3/Contents/Resources");
            resources.createDirectory();
            resources.getChildFile ("moduleinfo.json").replaceWithText (R"({"Name": "Product", "Version": "1.2.0"})");
        }

        ::setenv ("CommonProgramFiles", machine.getFullPathName().toRawUTF8(), 1);
        ::setenv ("LOCALAPPDATA", local.getFullPathName().toRawUTF8(), 1);
    }

    // Takes a copy to sort. The vector must not be empty; with five runs the result is the third
    // smallest.
    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }
} // namespace

int main()
{
    // Sets up the message manager that pumpUntil dispatches from, so it must outlive all models.
    juce::ScopedJuceInitialiser_GUI framework;
    QuietLogger quiet;
    // JUCE keeps just the pointer, so quiet has to stay alive until the logger is reset at the end
    // of main.
    juce::Logger::setCurrentLogger (&quiet);

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvo-model-bench", "", false);
    root.createDirectory();
    platform::installFolders (std::make_unique<platform::FixedFolders> (root));
    makeVst3Folders (root);

    devservice::DevService service;
    // Captured by reference in the handler, so that raising it later reaches the handler
    // registered here. It is atomic because requests may be answered on another thread while main
    // changes it.
    std::atomic<int> manifestDelay { requestDelayMs };
    const auto manifest = manifestOf (12);

    // Uses manifest and manifestDelay by reference; both are declared after the service and so
    // destroyed before it, which is why main calls stop() while they still exist.
    service.handle ("GET", "/api/productsManifest", [&] (const auto&)
    {
        auto reply = devservice::Reply::json (manifest);
        reply.delayMs = manifestDelay.load();
        return reply;
    });
    // This answer and the next keep their 300 ms throughout; just the manifest gets slower for the
    // cached shelves.
    service.handle ("GET", "/api/getOwnedProducts", [] (const auto&)
    {
        auto reply = devservice::Reply::json (juce::JSON::parse (R"({"owned_products": [{"product_id": "product-1"}]})"));
        reply.delayMs = requestDelayMs;
        return reply;
    });
    service.handle ("GET", "/api/getVersion", [] (const auto&)
    {
        auto reply = devservice::Reply::json (juce::JSON::parse (R"({"product": "talmo", "latest_version": "2.0.0"})"));
        reply.delayMs = requestDelayMs;
        return reply;
    });

    if (! service.start())
    {
        std::fprintf (stderr, "the stand-in could not start\n");
        return 1;
    }

    ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);

    // 1. Round time with three delayed requests.
    std::vector<double> roundMs;

    for (int i = 0; i < runs; ++i)
    {
        OrvoModel model;
        const auto start = Clock::now();
        model.signIn ("bench@example.com", "tok-bench");
        // With the three requests side by side this takes a little over 300 ms; one after another
        // they would need at least 900 ms.
        pumpUntil ([&] { return ! model.catalogueLoading; }, 10000);
        roundMs.push_back (msSince (start));
        // Comes after the time is stored, so it is not measured; it lets the round finish before
        // the model goes away.
        pumpUntil ([] { return OrvoCatalog::roundsInFlight() == 0; }, 10000);
    }

    std::printf ("catalogue round, 3 requests delayed %d ms each: median %.1f ms over %d runs"
                 " (sum of the delays %d ms, one delay %d ms)\n",
                 requestDelayMs, median (roundMs), runs, 3 * requestDelayMs, requestDelayMs);

    // 2. Cached shelves after sign-in; the network answers late.
    manifestDelay = 2000;

    // Measures sign-in to the first full shelf, once per run. The cards that count can't come from
    // the network: the service offers 12 products, while the listener waits for 500 or 5,000.
    const auto cachedShelfMs = [] (int cachedProducts)
    {
        const auto bigManifest = manifestOf (cachedProducts);
        std::vector<double> cachedMs;

        for (int i = 0; i < runs; ++i)
        {
            // Written anew for each run, so each one starts from the big shelf whatever the round
            // before left in the cache.
            OrvoCatalog::writeCache (bigManifest);
            OrvoModel model;
            FirstCards listener;
            listener.model = &model;
            listener.wanted = cachedProducts;
            model.addListener (&listener);
            // The listener is registered before the clock starts and before sign-in, so it can't
            // miss the first change.
            listener.start = Clock::now();
            model.signIn ("bench@example.com", "tok-bench");
            pumpUntil ([&] { return listener.seenAtMs >= 0; }, 20000);
            cachedMs.push_back (listener.seenAtMs);
            // The listener must go before the loop is pumped again, and before it is destroyed,
            // which happens ahead of the model because it is declared later.
            model.removeListener (&listener);
            // The delayed manifest is still on its way at this point; without this wait its round
            // would overlap the next run.
            pumpUntil ([&] { return ! model.catalogueLoading; }, 20000);
            pumpUntil ([] { return OrvoCatalog::roundsInFlight() == 0; }, 20000);
        }

        return cachedMs;
    };

    for (const int cachedProducts : cachedShelfSizes)
    {
        const auto cachedMs = cachedShelfMs (cachedProducts);
        std::printf ("cached shelf of %d products reaches listeners: median %.1f ms, worst %.1f ms after sign-in"
                     " (target %.0f ms)\n",
                     cachedProducts, median (cachedMs), *std::max_element (cachedMs.begin(), cachedMs.end()), cachedShelfTargetMs);
    }

    // 2b. The same with the program's own log file: one "[Scan]" line per card, each line opening,
    // appending to and closing the file.
    {
        const int products = cachedShelfSizes[std::size (cachedShelfSizes) - 1];
        const auto logFile = root.getChildFile ("orvo-lite.log");
        std::vector<double> loggedMs;

        {
            StampedFileLogger fileLog (logFile, "bench", -1);
            // The inner block bounds the life of the file logger: quiet is put back before fileLog
            // is destroyed, and the file is read after that.
            juce::Logger::setCurrentLogger (&fileLog);
            loggedMs = cachedShelfMs (products);
            juce::Logger::setCurrentLogger (&quiet);
        }

        juce::StringArray lines;
        lines.addLines (logFile.loadFileAsString());
        int scanLines = 0;

        // Counts the lines of all runs together, so the figure printed is divided by the number of
        // runs: 25,000 lines over 5 runs are 5,000, one per card.
        for (const auto& line : lines)
            scanLines += line.contains ("] [Scan] product-") ? 1 : 0;

        std::printf ("cached shelf of %d products with the program's log file: median %.1f ms, worst %.1f ms"
                     " (%d \"[Scan]\" lines per round, one per card)\n",
                     products, median (loggedMs), *std::max_element (loggedMs.begin(), loggedMs.end()), scanLines / runs);
    }

    // 3. The worker's steps for the largest shelf, each on its own.
    {
        const int products = cachedShelfSizes[std::size (cachedShelfSizes) - 1];
        OrvoCatalog::writeCache (manifestOf (products));
        // Loaded once outside the timings, so that parseMs covers parsing alone. readCache does
        // the file access as well, which is why its time is printed as containing the parsing.
        const auto cacheText = OrvoCatalog::cacheFile().loadFileAsString();
        std::vector<double> parseMs, readMs, cardsMs, ownedMs, rescanMs;

        for (int i = 0; i < runs; ++i)
        {
            auto start = Clock::now();
            const auto parsed = parseJsonAnswer (cacheText);
            parseMs.push_back (msSince (start));

            juce::Array<CatalogProduct> read;
            start = Clock::now();
            OrvoCatalog::readCache (read);
            readMs.push_back (msSince (start));

            // Every product that was read is listed as owned, the largest possible match between
            // the shelf and an account.
            juce::StringArray ownedIds;

            for (const auto& product : read)
                ownedIds.add (product.id);

            OrvoCatalog::Shelf shelf, owned;
            start = Clock::now();
            // Must come before the plain shelf below, which is given read by std::move and may
            // leave it empty.
            owned.buildCards (read, ownedIds, {}, true);
            ownedMs.push_back (msSince (start));

            start = Clock::now();
            shelf.buildCards (std::move (read), {}, {}, false);
            cardsMs.push_back (msSince (start));

            // Gets its cards directly and is not signed in, so no catalogue round runs beside the
            // rescan.
            OrvoModel model;
            model.setCardsForTesting (std::move (shelf.cards));
            start = Clock::now();
            model.rescanInstalled();
            rescanMs.push_back (msSince (start));
        }

        std::printf ("cached shelf of %d products, worker steps (medians): reading the cache %.1f ms"
                     " (of which parsing its %d KB of JSON %.1f ms), building the cards %.1f ms\n",
                     products, median (readMs), (int) (cacheText.getNumBytesAsUTF8() / 1024), median (parseMs), median (cardsMs));
        std::printf ("the cards of %d products for an account that owns all of them: median %.1f ms;"
                     " rescanning the installed state of %d cards: median %.1f ms\n",
                     products, median (ownedMs), products, median (rescanMs));
    }

    // Detaches quiet before main returns and destroys it, so that JUCE holds no pointer to a dead
    // logger.
    juce::Logger::setCurrentLogger (nullptr);
    service.stop();
    root.deleteRecursively();
    return 0;
}
