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
    ScopedEnv api ("API_BASE_URL", service.baseUrl());

    const std::string packBytes (5000, 'p');
    service.hostBytes ("/files/loops.zip", packBytes);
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
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile() && ! model.downloader.snapshot().active; }));
    EXPECT_EQ (packBytes, file.loadFileAsString().toStdString());
    EXPECT_EQ (service.requestsTo ("/files/loops.zip")[0].path, "/files/loops.zip?sig=1");
}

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
    stalled.pace = devservice::BodyPace::silentAfterHeaders;
    service.handle ("GET", "/api/orvo-feed.json", [stalled] (const LoggedRequest&) { return stalled; });

    auto model = std::make_unique<OrvoModel>();
    model->feed.startFetch();
    ASSERT_TRUE (pumpUntil ([&] { return ! service.requestsTo ("/api/orvo-feed.json").empty(); }));
    EXPECT_EQ (1, feedThreads());

    model.reset();
    EXPECT_EQ (0, feedThreads());

    pumpBriefly (100);
    EXPECT_EQ (0, log.countStartingWith ("[Blog]"));
}

} // namespace
} // namespace brisel::orvolite
