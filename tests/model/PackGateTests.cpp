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

} // namespace
} // namespace brisel::orvolite
