/*
 * Checks how a product's state is worked out from the model, its card and the installer files on
 * disk, and how that state becomes words and colours. Small builders make cards, and putInstaller
 * leaves the files that productStateFor later looks for. Since these files go into the data
 * folders, a scoped folder object has to be in place before a model or a file is created. The
 * remaining tests feed accents, names and descriptions straight to their helper functions, with no
 * model involved.
 */
#include "model/InstallerFile.h"
#include "model/OrvoModel.h"
#include "devservice/DevService.h"
#include "store/ProductState.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite;
using face::ProductState;
using brisel::orvolite::testing::pumpUntil;

namespace
{

// The latest version 1.2.0 is what installed versions are measured against: 1.0.0 gives an update,
// 1.2.0 is current.
CatalogCard plugin (const juce::String& id)
{
    CatalogProduct product;
    product.id = id;
    product.name = "Brisel " + id;
    product.windowsInstallerURL = "https://cdn.example.com/" + id + ".exe";
    product.latestVersion = "1.2.0";
    return CatalogCard (product);
}

// Has a download URL instead of an installer URL. The type makes isPlugin false, which selects the
// DOWNLOADED wording over INSTALLED.
CatalogCard pack (const juce::String& id)
{
    CatalogProduct product;
    product.id = id;
    product.type = "pack";
    product.downloadURL = "https://cdn.example.com/" + id + ".zip";
    return CatalogCard (product);
}

// Takes the card by value, so the caller's card stays uninstalled.
CatalogCard installedAt (CatalogCard card, const juce::String& version)
{
    card.installed = true;
    card.installedVersion = version;
    return card;
}

void putInstaller (const CatalogCard& card, bool partial)
{
    auto file = installerFileOf (card);

    if (partial)
        file = file.getSiblingFile (file.getFileName() + ".part");

    // The scoped folders may start without this directory, and the write needs it.
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("bytes");
}

// Folders come before the model, so the model is constructed with the temporary locations already
// in place and is destroyed before they are.
struct ProductStateFixture : ::testing::Test
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    OrvoModel model;
};

} // namespace

TEST (ProductState, StateWordAndColourFromTheModel)
{
    // Only the busy state shows this colour; the others have fixed colours whatever the accent.
    const juce::Colour accent (0xff5dcaa5);

    struct Case
    {
        const char* what;
        // Changes the model where the case needs it and returns the card, so both are prepared in
        // one step.
        std::function<CatalogCard (OrvoModel&)> setUp;
        juce::int32 kind;
        const char* word;
        juce::uint32 colour;
        const char* detail;
    };

    // The table pins which fact wins when several hold. A running uninstaller and the queue both
    // beat installed, and installed beats a leftover partial file. A failure counts only for the
    // product it names, and a pack drops its text. The device error shows when the device is
    // missing or outdated, but is hidden when it is up to date.
    const Case cases[] {
        { "uninstaller running on an installed plug-in", [] (OrvoModel& m) { m.uninstallingProductId = "braxo"; return installedAt (plugin ("braxo"), "1.2.0"); },
          ProductState::readyToInstall, "READY TO INSTALL", 0xff9da1a9, "" },
        { "installed and queued: the queue comes first", [] (OrvoModel& m) { m.queue.push_back ({ "braxo", 2 }); return installedAt (plugin ("braxo"), "1.2.0"); },
          ProductState::queued, "QUEUED", 0xff9da1a9, "" },
        { "installed, up to date", [] (OrvoModel&) { return installedAt (plugin ("braxo"), "1.2.0"); },
          ProductState::installed, "INSTALLED", 0xff3ddc84, "" },
        { "installed, older than the catalogue", [] (OrvoModel&) { return installedAt (plugin ("braxo"), "1.0.0"); },
          ProductState::updateAvailable, "UPDATE AVAILABLE", 0xff81e3ff, "" },
        { "installed wins over a stale installer file", [] (OrvoModel&) { auto c = installedAt (plugin ("braxo"), "1.2.0"); putInstaller (c, true); return c; },
          ProductState::installed, "INSTALLED", 0xff3ddc84, "" },
        { "partial installer on disk", [] (OrvoModel&) { auto c = plugin ("braxo"); putInstaller (c, true); return c; },
          ProductState::paused, "PAUSED", 0xffffb020, "" },
        { "installer on disk", [] (OrvoModel&) { auto c = plugin ("braxo"); putInstaller (c, false); return c; },
          ProductState::readyToInstall, "READY TO INSTALL", 0xff9da1a9, "" },
        { "plug-in failure carries its text", [] (OrvoModel& m) { m.failureProductId = "braxo"; m.failureText = "DISK FULL"; return plugin ("braxo"); },
          ProductState::failed, "INSTALL FAILED", 0xffff5252, "DISK FULL" },
        { "another product's failure", [] (OrvoModel& m) { m.failureProductId = "glima"; m.failureText = "DISK FULL"; return plugin ("braxo"); },
          ProductState::notInstalled, "NOT INSTALLED", 0xff9da1a9, "" },
        { "pack failure has no detail", [] (OrvoModel& m) { m.failureProductId = "ilvo"; m.failureText = "DISK FULL"; return pack ("ilvo"); },
          ProductState::failed, "DOWNLOAD FAILED", 0xffff5252, "" },
        { "pack file on disk", [] (OrvoModel&) { auto c = pack ("ilvo"); putInstaller (c, false); return c; },
          ProductState::installed, "DOWNLOADED", 0xff3ddc84, "" },
        { "pack part on disk", [] (OrvoModel&) { auto c = pack ("ilvo"); putInstaller (c, true); return c; },
          ProductState::paused, "PAUSED", 0xffffb020, "" },
        { "pack with nothing", [] (OrvoModel&) { return pack ("ilvo"); },
          ProductState::notInstalled, "NOT DOWNLOADED", 0xff9da1a9, "" },
        { "device pass running on an installed device", [] (OrvoModel& m) { m.maxDeviceRunning = true; return installedAt (plugin ("sorvik"), "1.2.0"); },
          ProductState::busy, "UPDATING 0%", 0xff5dcaa5, "" },
        { "device failure, not installed", [] (OrvoModel& m) { m.maxDeviceError = "Quinor could not be installed. Try again."; return plugin ("sorvik"); },
          ProductState::failed, "INSTALL FAILED", 0xffff5252, "Quinor could not be installed. Try again." },
        { "device failure hidden when installed and up to date", [] (OrvoModel& m) { m.maxDeviceError = "Quinor could not be installed. Try again."; return installedAt (plugin ("sorvik"), "1.2.0"); },
          ProductState::installed, "INSTALLED", 0xff3ddc84, "" },
        { "device failure of an update", [] (OrvoModel& m) { m.maxDeviceError = "Quinor could not be installed. Try again."; return installedAt (plugin ("sorvik"), "1.0.0"); },
          ProductState::failed, "UPDATE FAILED", 0xffff5252, "Quinor could not be installed. Try again." },
        { "the device error belongs to the device only", [] (OrvoModel& m) { m.maxDeviceError = "Quinor could not be installed. Try again."; return plugin ("braxo"); },
          ProductState::notInstalled, "NOT INSTALLED", 0xff9da1a9, "" },
    };

    for (const auto& c : cases)
    {
        // Fresh folders for each case, made before setUp runs, so an installer file from one row
        // cannot change the state of the next.
        brisel::orvolite::testing::ScopedDataFolders caseFolders;
        OrvoModel m;
        const auto card = c.setUp (m);
        // Uses the card as setUp returned it, so the model's list and the card passed below agree.
        m.setCardsForTesting ({ card });

        const auto state = face::productStateFor (m, card);
        EXPECT_EQ (state.kind, c.kind) << c.what;
        // The argument is true for packs, which are downloaded and not installed, and picks their
        // set of words.
        EXPECT_EQ (state.statusWord (! card.isPlugin()), c.word) << c.what;
        EXPECT_EQ (state.statusColour (accent).getARGB(), c.colour) << c.what;
        EXPECT_EQ (state.detail, c.detail) << c.what;
    }
}

TEST (ProductStateWords, WordTable)
{
    // Built from its code point, because a JUCE string made from a plain char literal is meant to
    // hold ASCII only.
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    struct Case { juce::int32 kind; float progress; bool updating, waiting, contentOnly; const char* word; };
    // Progress is rounded, so 0.426 gives 43% and 0.995 already reads 100%. A negative progress
    // means unknown and leaves the percentage out. For content, a failure reads DOWNLOAD FAILED
    // even when updating is set, and an unknown kind such as 42 falls back to the not-installed
    // words.
    const Case cases[] {
        { ProductState::busy, 0.426f, true, false, false, "UPDATING 43%" },
        { ProductState::busy, 0.426f, false, false, false, "DOWNLOADING 43%" },
        { ProductState::busy, 0.995f, false, false, true, "DOWNLOADING 100%" },
        { ProductState::busy, -1.0f, false, false, false, "DOWNLOADING" },
        { ProductState::busy, -1.0f, true, false, false, "UPDATING" },
        { ProductState::queued, -1.0f, false, true, false, "WAITING FOR LIVE TO CLOSE" },
        { ProductState::queued, -1.0f, false, false, false, "QUEUED" },
        { ProductState::failed, -1.0f, true, false, false, "UPDATE FAILED" },
        { ProductState::failed, -1.0f, true, false, true, "DOWNLOAD FAILED" },
        { 42, -1.0f, false, false, false, "NOT INSTALLED" },
        { 42, -1.0f, false, false, true, "NOT DOWNLOADED" },
    };

    for (const auto& c : cases)
    {
        ProductState state;
        state.kind = c.kind;
        state.progress = c.progress;
        state.updating = c.updating;
        state.waitingForLive = c.waiting;
        EXPECT_EQ (state.statusWord (c.contentOnly), c.word) << c.word;
    }

    // A new state has no known progress, so busyWord gives the word and the ellipsis alone. Once
    // progress is set the percentage follows after a space.
    ProductState busy;
    busy.kind = ProductState::busy;
    EXPECT_EQ (busy.busyWord(), "DOWNLOADING" + ellipsis);
    busy.progress = 0.5f;
    busy.updating = true;
    EXPECT_EQ (busy.busyWord(), "UPDATING" + ellipsis + " 50%");
}

TEST_F (ProductStateFixture, ARunningDownloadIsBusyWithItsPercentage)
{
    devservice::DevService service;
    ASSERT_TRUE (service.start());
    devservice::FileOptions slow;
    slow.fault = devservice::FileFault::slowBody;
    // 200000 bytes at 16384 a second take about 12 seconds, which leaves time to read the state in
    // mid-transfer.
    slow.bytesPerSecond = 16 * 1024;
    service.hostBytes ("/braxo.exe", std::string (200000, 'b'), slow);

    // Two cards for the same running download: the installed one must read as an update, the other
    // as a first download.
    const auto installed = installedAt (plugin ("braxo"), "1.0.0");
    const auto fresh = plugin ("braxo");
    model.setCardsForTesting ({ installed });

    ContentDownloader::Job job;
    job.productId = "braxo";
    job.itemId = "installer";
    job.folder = downloadsFolder();
    job.fileName = "braxo.exe";
    job.url = service.baseUrl() + "/braxo.exe";
    job.expectedBytes = 200000;
    // The job is handed straight to the downloader, so the model has to be told which product is
    // active.
    model.activeProductId = "braxo";
    model.activeKind = 2;
    model.queue.push_back ({ "braxo", 2 });   // busy is decided before the queue
    model.downloader.startJobs ({ job });

    // Waiting for the first bytes, not just for an active job, is what makes the check for
    // progress above 0 hold.
    ASSERT_TRUE (pumpUntil ([&] { return model.downloader.snapshot().bytesDone > 0; }));

    const auto state = face::productStateFor (model, installed);
    ASSERT_EQ (state.kind, ProductState::busy);
    ASSERT_GT (state.progress, 0.0f);
    ASSERT_LT (state.progress, 1.0f);
    // The percentage depends on timing, so the expected text is computed from the same state
    // object.
    const auto percent = " " + juce::String (juce::roundToInt (state.progress * 100.0f)) + "%";
    EXPECT_EQ (state.statusWord (false), "UPDATING" + percent);
    EXPECT_EQ (state.statusColour (juce::Colour (0xff5dcaa5)), juce::Colour (0xff5dcaa5));

    // This call reads the download afresh and may see more progress, so only the start of the word
    // is compared.
    const auto freshState = face::productStateFor (model, fresh);
    EXPECT_TRUE (freshState.statusWord (false).startsWith ("DOWNLOADING "));
    EXPECT_FALSE (freshState.updating);

    // The state follows the model: once the download stops it is no longer busy.
    model.cancelDownload();
    // Cancelling does not end the transfer at once, so the test waits for the downloader to go
    // inactive. The check after it says only that busy is over, not which state follows.
    ASSERT_TRUE (pumpUntil ([&] { return ! model.downloader.snapshot().active; }));
    EXPECT_NE (face::productStateFor (model, installed).kind, ProductState::busy);
}

TEST (ProductAccent, OwnAccentOrTable)
{
    struct Case { const char* id; const char* accent; bool found; juce::uint32 colour; };
    // An own accent counts only with exactly six hex digits once spaces and leading # signs are
    // removed. Five digits, eight digits or a letter g send the lookup to the table, whose ids
    // match after trimming and lower-casing. With neither, the result is transparent black and
    // found is false.
    const Case cases[] {
        { "nobody", "#A1b2C3", true, 0xffa1b2c3 },
        { "nobody", "a1b2c3", true, 0xffa1b2c3 },
        { "nobody", "  ##a1b2c3 ", true, 0xffa1b2c3 },
        { "braxo", "#a1b2c", true, 0xff5dcaa5 },
        { "braxo", "#a1b2c3d4", true, 0xff5dcaa5 },
        { "braxo", "#a1b2cg", true, 0xff5dcaa5 },
        { " TOVEN ", "", true, 0xff5b6cff },
        { "nobody", "", false, 0x00000000 },
        { "nobody", "#12345", false, 0x00000000 },
    };

    for (const auto& c : cases)
    {
        CatalogCard card;
        card.id = c.id;
        card.accent = c.accent;
        // Starts as the opposite of the expected answer, so the function has to write it in both
        // directions.
        bool found = ! c.found;
        EXPECT_EQ (face::productAccent (card, found).getARGB(), c.colour) << c.id << " " << c.accent;
        EXPECT_EQ (found, c.found) << c.id << " " << c.accent;
    }

    bool found = true;
    // The table lookup also ignores case when it is called directly, without a card.
    EXPECT_EQ (face::accentForProduct ("Glima", found).getARGB(), 0xff7c5cffu);
    EXPECT_TRUE (found);
}

TEST (ProductWords, DisplayNameAndTagline)
{
    struct NameCase { const char* id; const char* name; const char* shown; };
    // A known id can replace the name entirely, even with spaces around it. Otherwise the name is
    // trimmed, loses its leading maker word and is upper-cased. That word goes only with exact
    // case, at the very start and with a space after it. Trimming comes first, so a name made of
    // that word alone keeps it.
    const NameCase names[] {
        { " ilvo ", "Whatever", "ILVO TURKISH VOCALS" },
        { "braxo", "  Brisel Braxo ", "BRAXO" },
        { "braxo", "BriselBraxo", "BRISELBRAXO" },
        { "braxo", "brisel Braxo", "BRISEL BRAXO" },
        { "braxo", "The Brisel Braxo", "THE BRISEL BRAXO" },
        { "braxo", "Brisel ", "BRISEL" },
    };

    for (const auto& c : names)
        EXPECT_EQ (face::displayName (c.id, c.name), c.shown) << c.name;

    struct TaglineCase { const char* id; const char* description; const char* tagline; };
    // A known id brings its own tagline and the description is ignored. Otherwise the text is cut
    // at the first sentence mark followed by white space, and three dots replace the mark. The dot
    // in 2.5 has no space after it, so it does not cut, and a final dot stays as it is. A blank
    // description gets the default text.
    const TaglineCase taglines[] {
        { " Skarde ", "Ignored.", "808 bass engine" },
        { "nobody", "Version 2.5 is here. More soon.", "Version 2.5 is here..." },
        { "nobody", "Loud! Very loud.", "Loud..." },
        { "nobody", "Why?\tBecause.", "Why..." },
        { "nobody", "  No sentence end  ", "No sentence end" },
        { "nobody", "Ends with a dot.", "Ends with a dot." },
        { "nobody", "   ", "Brisel plugin" },
    };

    for (const auto& c : taglines)
        EXPECT_EQ (face::tagline (c.id, c.description), c.tagline) << c.description;
}
