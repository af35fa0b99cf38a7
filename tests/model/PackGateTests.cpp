/*
 * Runs the model against a small HTTP service inside the test process, to check pack downloads,
 * failed downloads and shutdown during a fetch. Each test starts the service first, points the
 * model's address at it through an environment variable, and only then builds the model. Requests
 * travel over real connections on other threads, so the tests pump until the service has seen a
 * request or the model has reached a state. The results are read from the service's request log,
 * the model and the disk.
 */
#include "model/InstallerFile.h"
#include "model/OrvoModel.h"
#include "tests/model/ModelTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::LoggedRequest;
using devservice::Reply;

// The service may name the pack file by a path of its own; the download then goes to that path
// on the service, instead of being granted and then dropped.
TEST (PackGate, ARelativeAddressFromTheGateIsDownloaded)
{
    ScopedDataFolders folders;
    LogCapture log;
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    // The port is known only once the service has started, so the address is set after start() and
    // before the model exists.
    ScopedEnv api ("API_BASE_URL", service.baseUrl());

    const std::string packBytes (5000, 'p');
    service.hostBytes ("/files/loops.zip", packBytes);
    // The gate grants by redirecting to a path without a host. It has to be resolved against the
    // service; the product's own downloadURL points to another host and is not where the file
    // comes from.
    service.handle ("GET", "/api/downloadPack", [] (const LoggedRequest&) { return Reply::redirect ("/files/loops.zip?sig=1"); });

    CatalogProduct product;
    product.id = "loops";
    product.name = "Loops";
    product.type = "pack";
    product.downloadURL = "https://m.example/loops";

    OrvoModel model;
    model.setCardsForTesting ({ CatalogCard (product) });
    model.requestInstall ("loops");

    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("/files/loops.zip").empty(); }));
    EXPECT_TRUE (log.contains ("[PackGate] loops: gate granted"));

    const auto file = installerFileOf (*model.findProduct ("loops"));
    // Both conditions are needed: the file must be there and the downloader finished, or the
    // comparison could read a file that is still being worked on.
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile() && ! model.downloader.snapshot().active; }));
    EXPECT_EQ (packBytes, file.loadFileAsString().toStdString());
    // Requests are looked up by path alone, but the logged one still carries its query: the ?sig=1
    // from the redirect must reach the service unchanged.
    EXPECT_EQ (service.requestsTo ("/files/loops.zip")[0].path, "/files/loops.zip?sig=1");
}

// Once a download has failed nothing is active or paused any more; the dock's failure row still
// has to say which product it is about.
TEST (PackGate, TheFailureRowNamesTheProductThatFailed)
{
    ScopedDataFolders folders;
    LogCapture log;
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    ScopedEnv api ("API_BASE_URL", service.baseUrl());

    service.handle ("GET", "/api/downloadPack", [] (const LoggedRequest&)
    {
        // The var takes a counted reference to the object, so there is nothing to delete here.
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("reason", "unknown_product");
        return Reply::json (juce::var (answer), 404);
    });
    service.handle ("GET", "/api/getVersion", [] (const LoggedRequest&) { return Reply::text ("{}", 404); });
    service.handle ("GET", "/files/synth.exe", [] (const LoggedRequest&) { return Reply::text ("gone", 404); });

    CatalogProduct pack;
    pack.id = "loops";
    pack.name = "Loops";
    pack.type = "pack";
    pack.downloadURL = "https://m.example/loops.zip";

    CatalogProduct plugin;
    plugin.id = "synth";
    plugin.name = "Synth";
    // The installer address points to the service's own 404 answer, so this product fails at the
    // file itself, while the pack already fails at the gate.
    plugin.windowsInstallerURL = service.baseUrl() + "/files/synth.exe";

    struct Case { const char* id; const char* title; const char* kindWord; };
    const Case cases[] = {
        { "loops", "Loops", "PACK" },               // refused by the pack gate
        { "synth", "Synth", "PLUGIN INSTALLER" },   // the installer file is not there
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A new model for each case: a failure text left by the first product would satisfy the
        // wait for the second at once.
        OrvoModel model;
        model.setCardsForTesting ({ CatalogCard (pack), CatalogCard (plugin) });
        model.runPrimaryAction (c.id);

        // Waits for the failure text as well as for the idle downloader, since idle alone is also
        // true before the download begins.
        ASSERT_TRUE (pumpUntil ([&] { return model.failureText.isNotEmpty() && ! model.downloader.snapshot().active; }));
        const auto row = model.activityRow();
        EXPECT_FALSE (row.active);
        EXPECT_FALSE (row.paused);
        // The title is the product's name, not its id, so the row must still find the card by the
        // id kept with the failure.
        EXPECT_EQ (row.title, juce::String (c.title));
        EXPECT_EQ (row.kindWord, juce::String (c.kindWord));
    }
}

// Counts this process's live blog threads through Linux's /proc, where every thread has a folder
// whose comm file holds its name and a line end, hence the trim. The kernel keeps at most 15
// characters of a name; "Blog feed" has 9 and fits. A thread that ends during the walk reads as
// empty text and is not counted.
int feedThreads()
{
    int count = 0;

    for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (task.getFile().getChildFile ("comm").loadFileAsString().trim() == "Blog feed")
            ++count;

    return count;
}

// The model's end takes its blog fetch with it, even while the server holds the request open.
TEST (ModelShutdown, ARunningBlogFetchIsStoppedAndJoined)
{
    ScopedDataFolders folders;
    LogCapture log;
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    ScopedEnv feedAddress ("BLOG_FEED_URL", service.baseUrl() + "/api/orvo-feed.json");

    auto stalled = Reply::text (R"({ "posts": [] })");
    // The headers arrive and the body does not, so the fetch is left waiting in the middle of a
    // read. That is the state in which stopping it is hardest.
    stalled.pace = devservice::BodyPace::silentAfterHeaders;
    service.handle ("GET", "/api/orvo-feed.json", [stalled] (const LoggedRequest&) { return stalled; });

    auto model = std::make_unique<OrvoModel>();
    model->feed.startFetch();
    // Once the service has logged the request, the thread is known to be inside its fetch and not
    // merely about to start.
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("/api/orvo-feed.json").empty(); }));
    EXPECT_EQ (1, feedThreads());

    model.reset();
    // Checked with no pumping in between: the thread must have been joined by the time the
    // destructor returns.
    EXPECT_EQ (0, feedThreads());

    // Gives a result posted just before the end a chance to arrive. A stopped fetch reports
    // neither success nor failure, so the log stays empty of it.
    pumpBriefly (100);
    EXPECT_EQ (0, log.countStartingWith ("[Blog]"));
}

} // namespace
} // namespace brisel::orvolite
