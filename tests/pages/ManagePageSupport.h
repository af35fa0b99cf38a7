/*
 * Supplies the cards, the fixture and the page helpers for tests of pages that install, download
 * and uninstall products. The card functions take and return cards by value, so they can be
 * nested, as in installed (pluginCard ("braxo"), "1.0.0"). ManageFixture swaps the shell,
 * clipboard, processes and uninstall registry for recording or in-memory doubles, keeps plain
 * pointers to them for the tests, and puts the previous ones back at the end. Its helpers create
 * the outside state a page reacts to: installer files, uninstaller entries and a download that
 * really runs.
 */
#pragma once

#include "model/CatalogRound.h"
#include "model/Clipboard.h"
#include "model/InstallerFile.h"
#include "pages/PageBase.h"
#include "platform/Shell.h"
#include "platform/system/Processes.h"
#include "platform/system/UninstallRegistry.h"
#include "store/Tween.h"
#include "tests/pages/PageTestSupport.h"

namespace brisel::orvolite::testing
{

// A free plug-in that is not installed, with an installer address and latest version 1.2.0, the
// version the installed() cases are measured against. An empty name becomes "Brisel " plus the id
// in capitals. Host names under .invalid are reserved and never resolve, so a started download
// cannot reach a real server.
inline CatalogCard pluginCard (const juce::String& id, const juce::String& name = {})
{
    CatalogProduct product;
    product.id = id;
    product.name = name.isNotEmpty() ? name : "Brisel " + id.toUpperCase();
    product.windowsInstallerURL = "https://cdn.brisel.invalid/" + id + "-setup.exe";
    product.latestVersion = "1.2.0";
    product.sizeBytes = 48300000;
    CatalogCard card (product);
    card.free = true;
    card.ownershipWord = "FREE";
    return card;
}

// Differs from a plug-in card by its type and by using downloadURL instead of an installer
// address. It is owned rather than free and has no size set.
inline CatalogCard packCard (const juce::String& id, const juce::String& name = {})
{
    CatalogProduct product;
    product.id = id;
    product.name = name.isNotEmpty() ? name : "Brisel " + id.toUpperCase() + " Pack";
    product.type = "pack";
    product.downloadURL = "https://cdn.brisel.invalid/" + id + ".zip";
    product.latestVersion = "1.0";
    CatalogCard card (product);
    card.owned = true;
    card.ownershipWord = "OWNED";
    return card;
}

// Leaves latestVersion alone, so the version passed in decides whether the card has an update:
// "1.0.0" on a pluginCard does, "1.2.0" does not.
inline CatalogCard installed (CatalogCard card, const juce::String& version)
{
    card.installed = true;
    card.installedVersion = version;
    return card;
}

// Clears both addresses, so it works for plug-ins and packs alike.
inline CatalogCard withoutSource (CatalogCard card)
{
    card.windowsInstallerURL = {};
    card.downloadURL = {};
    return card;
}

// The version stays empty unless given, even when isInstalled is true. The latest version here is
// 2.4.0.
inline CatalogCard talmoCardFor (bool isInstalled, const juce::String& version = {})
{
    auto card = pluginCard ("talmo", "Brisel TALMO");
    card.latestVersion = "2.4.0";
    card.installed = isInstalled;
    card.installedVersion = version;
    return card;
}

/** The folders, shell, clipboard, processes and uninstall registry of one test, and a model. */
struct ManageFixture : ::testing::Test
{
    // Each install call takes ownership of the double and returns the one it replaces, which is
    // kept for the destructor. The plain pointers are borrowed and stay valid while the double is
    // installed. All members, the model included, are constructed before this body runs.
    ManageFixture()
    {
        previousShell = platform::installShell (std::unique_ptr<platform::Shell> (shell = new platform::RecordingShell()));
        previousClipboard = installClipboard (std::unique_ptr<Clipboard> (clip = new RecordingClipboard()));
        previousProcesses = platform::installProcesses (std::unique_ptr<platform::Processes> (processes = new platform::RecordingProcesses()));
        previousRegistry = platform::installUninstallRegistry (std::unique_ptr<platform::UninstallRegistry> (registry = new platform::MemoryUninstallRegistry()));
        face::setAnimationsOffForTesting (true);
    }

    ~ManageFixture() override
    {
        // A running download is cancelled and given up to ten seconds to stop, so that it is not
        // still working when the model and the folders go away.
        if (model.downloader.snapshot().active)
        {
            model.cancelDownload();
            pumpUntil ([this] { return ! model.downloader.snapshot().active; }, 10000);
        }

        // Catalogue rounds still in flight are waited for before the doubles are removed. The
        // restoring below then runs in the reverse order of the constructor.
        pumpUntil ([] { return OrvoCatalog::roundsInFlight() == 0; }, 30000);
        face::setAnimationsOffForTesting ({});
        platform::installUninstallRegistry (std::move (previousRegistry));
        platform::installProcesses (std::move (previousProcesses));
        installClipboard (std::move (previousClipboard));
        platform::installShell (std::move (previousShell));
    }

    /** The installer file (or its ".part") of the card in the Downloads folder. */
    static void putInstaller (const CatalogCard& card, bool partial = false)
    {
        auto file = installerFileOf (card);

        if (partial)
            file = file.getSiblingFile (file.getFileName() + ".part");

        file.getParentDirectory().createDirectory();
        file.replaceWithText ("bytes");
    }

    // Adds an uninstaller entry under a key built from the name: "Brisel BRAXO" gives
    // "BriselBRAXO_is1". The path is quoted because it may contain spaces. The entry is all that
    // is made here; the program it names is not created.
    void registerUninstaller (const juce::String& displayName)
    {
        auto* key = new juce::DynamicObject();
        key->setProperty ("DisplayName", displayName);
        key->setProperty ("Publisher", "Brisel");
        key->setProperty ("QuietUninstallString", "\"" + folders.root.getChildFile ("unins000.exe").getFullPathName() + "\" /SILENT");
        registry->writeKey ("HKLM", displayName.removeCharacters (" ") + "_is1", juce::var (key));
    }

    /** Starts a slow real download for the product as the model's running one of that kind, so the
        downloader is active while the test looks. */
    void startSlowDownload (const juce::String& productId, int kind)
    {
        // The local server is set up on the first call and reused afterwards. The file is
        // registered before the server starts.
        if (! serviceStarted)
        {
            serviceStarted = true;
            devservice::FileOptions slow;
            slow.fault = devservice::FileFault::slowBody;
            // At 4096 bytes a second, the 400000 bytes take about 98 seconds, far longer than the
            // waits in the tests.
            slow.bytesPerSecond = 4 * 1024;
            service.hostBytes ("/slow.bin", std::string (400000, 's'), slow);
            service.start();
        }

        ContentDownloader::Job job;
        job.productId = productId;
        job.itemId = "item";
        job.title = productId.toUpperCase();
        job.folder = folders.root.getChildFile ("slow");
        job.fileName = productId + ".bin";
        job.url = service.baseUrl() + "/slow.bin";
        job.expectedBytes = 400000;
        // The job goes straight to the downloader, so the model's record of what is running has to
        // be set by hand, before the start.
        model.activeProductId = productId;
        model.activeKind = kind;
        model.downloader.startJobs ({ job });
        // Waits for the first bytes, so the caller finds a transfer that is really moving. A
        // failed assertion leaves this helper only; the calling test goes on.
        ASSERT_TRUE (pumpUntil ([this] { return model.downloader.snapshot().bytesDone > 0; }, 10000));
    }

    /** Lays the page out at that width, tall enough to show every block. */
    static void showWhole (ui::PageBase& page, int width)
    {
        // The first size gives the content its height at this width, and the second makes the page
        // tall enough for it. Content shorter than the viewport takes the viewport's height, so a
        // short page stays at 900. setSize does nothing when the size is unchanged, hence the
        // explicit resized().
        page.setSize (width, 900);
        page.setSize (width, page.getViewport().getY() + page.getContent().getHeight());
        page.resized();
    }

    /** The blocks of the page that are of type T, in layout order. */
    template <typename T>
    static std::vector<T*> blocksOf (const ui::PageBase& page)
    {
        // The pointers are borrowed from the page and can dangle once a rebuild replaces its
        // blocks.
        std::vector<T*> found;

        for (const auto& entry : page.getLayout())
            if (auto* b = dynamic_cast<T*> (entry.block))
                found.push_back (b);

        return found;
    }

    // Declared before the model, so the folders exist when it is constructed and are removed after
    // it is destroyed.
    ScopedDataFolders folders;
    platform::RecordingShell* shell = nullptr;
    RecordingClipboard* clip = nullptr;
    platform::RecordingProcesses* processes = nullptr;
    platform::MemoryUninstallRegistry* registry = nullptr;
    devservice::DevService service;
    bool serviceStarted = false;
    OrvoModel model;

private:
    std::unique_ptr<platform::Shell> previousShell;
    std::unique_ptr<Clipboard> previousClipboard;
    std::unique_ptr<platform::Processes> previousProcesses;
    std::unique_ptr<platform::UninstallRegistry> previousRegistry;
};

/** Writes the image as a PNG to the path (for looking at rendered pages). */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE file stream appends to an existing file, so an old image has to be deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

} // namespace brisel::orvolite::testing
