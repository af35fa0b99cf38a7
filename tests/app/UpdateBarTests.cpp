/*
 * Checks the update strip at two levels: plain tables for the rules that compare an installed
 * version with a server row, and a live strip driven by button clicks against an HTTP service in
 * this process. The fixture points API_BASE_URL at that service and swaps the process launcher and
 * signature checker for recording ones, so a test can see what would have been opened. A strip
 * goes from hidden to available, downloading, downloaded, verifying and installer opened, or to
 * failed. These steps finish asynchronously, so tests pump the message loop until a state or log
 * line appears.
 */
#include "app/OrvoUpdateBar.h"
#include "app/OrvoUpdateOverlay.h"
#include "base/Constants.h"
#include "base/FileDigest.h"
#include "base/Prefs.h"
#include "base/SizeText.h"
#include "platform/system/Processes.h"
#include "platform/system/SignatureCheck.h"
#include "devservice/api/DemoApi.h"
#include "devservice/api/DemoContent.h"
#include "tests/TestSupport.h"
#include "toolkit/Fonts.h"

#include <gtest/gtest.h>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::Reply;
using ui::OrvoUpdateBar;

// The first three parts are the version and the last is the build: the strip reads this as version
// 0.13.23, build 31.
const juce::String installed { "0.13.23.31" };
// The middle dot is not ASCII, so its UTF-8 bytes go through CharPointer_UTF8; a plain char
// literal handed to juce::String is expected to be ASCII.
const juce::String dot { juce::CharPointer_UTF8 (" \xc2\xb7 ") };

// Builds an answered row with a usable https address, so each table entry spells out only the part
// that decides its verdict.
VersionRow rowOf (const juce::String& latest, int build, const juce::String& address = "https://dl.example/orvo-setup.exe")
{
    VersionRow row;
    row.answered = true;
    row.latestVersion = latest;
    row.windowsBuildNumber = build;
    row.windowsDownloadURL = address;
    return row;
}

// Runs every row through both the verdict and the strip decision, so the two cannot drift apart:
// the strip shows exactly when the verdict is updateAvailable.
TEST (UpdateVerdict, TableOfRowsAgainstTheInstalledVersion)
{
    // title and youHave are left empty for the verdicts that keep the strip hidden, because the
    // decision then carries no text.
    struct Case { const char* name; VersionRow row; juce::String installedText; UpdateVerdict verdict; juce::String title; juce::String youHave; };
    // The row still names a newer version, so the cleared answered flag alone must make the
    // verdict unreadable.
    auto unanswered = rowOf ("0.14.0", 0);
    unanswered.answered = false;

    // Versions are compared first and builds only when those are equal. Against 0.13.23 build 31,
    // a row of 0.13.23 build 32 is newer and both texts add the build in brackets to tell the two
    // apart; 0.14.0 build 7 is newer although 7 is below 31, and no build is printed. Build 0
    // means the row gives none, so equal versions count as up to date. The address must be http or
    // https in either letter case, compared as a whole scheme, so httpx is refused.
    const Case cases[] = {
        { "same version, newer build", rowOf ("0.13.23", 32), installed, updateAvailable, "UPDATE AVAILABLE 0.13.23 (32)", "YOU HAVE 0.13.23 (31)" },
        { "same version, no build",    rowOf ("0.13.23", 0),  installed, upToDate, {}, {} },
        { "same build",                rowOf ("0.13.23", 31), installed, upToDate, {}, {} },
        { "older build",               rowOf ("0.13.23", 30), installed, installedIsNewer, {}, {} },
        { "newer version",             rowOf ("0.14.0", 7),   installed, updateAvailable, "UPDATE AVAILABLE 0.14.0", "YOU HAVE 0.13.23" },
        { "older version",             rowOf ("0.12.9", 7),   installed, installedIsNewer, {}, {} },
        { "no address",                rowOf ("0.14.0", 0, {}), installed, noWindowsAddress, {}, {} },
        { "file address",              rowOf ("0.14.0", 0, "file:///etc/passwd"), installed, noWindowsAddress, {}, {} },
        { "ftp address",               rowOf ("0.14.0", 0, "ftp://dl.example/orvo.exe"), installed, noWindowsAddress, {}, {} },
        { "look-alike scheme",         rowOf ("0.14.0", 0, "httpx://dl.example/orvo.exe"), installed, noWindowsAddress, {}, {} },
        { "no row",                    unanswered, installed, unreadable, {}, {} },
        { "no latest version",         rowOf ({}, 0), installed, noVersionField, {}, {} },
        { "no installed version",      rowOf ("0.14.0", 0), {}, noInstalledVersion, {}, {} },
        { "same build but newer row, plain http", rowOf ("0.13.23", 40, "HTTP://dl.example/x.exe"), installed, updateAvailable, "UPDATE AVAILABLE 0.13.23 (40)", "YOU HAVE 0.13.23 (31)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (computeUpdateVerdict (c.installedText, c.row), c.verdict);
        const auto strip = decideUpdateStrip (c.installedText, c.row, false);
        EXPECT_EQ (strip.show, c.verdict == updateAvailable);
        EXPECT_EQ (strip.title, c.title);
        EXPECT_EQ (strip.youHave, c.youHave);
        // With the silenced flag set, even a row that is an available update gives no strip.
        EXPECT_FALSE (decideUpdateStrip (c.installedText, c.row, true).show) << "silenced";
    }

    EXPECT_EQ (updateVerdictWord (installedIsNewer), "installed-is-newer");
    EXPECT_EQ (updateVerdictWord (noWindowsAddress), "no-windows-address");
}

// Covers how the floor, the reminder time and the release after a failure outrank each other when
// the overlay is decided.
TEST (UpdateVerdict, OverlayRuleAndItsFloor)
{
    // This floor of 0.13.24 lies just above the installed 0.13.23, which makes the update
    // required.
    auto row = rowOf ("0.14.0", 0);
    row.windowsMinSupportedVersion = "0.13.24";
    // A fixed clock in seconds, the unit of the stored reminder; the cases place their reminder
    // one second before it or sixty after it.
    const juce::int64 now = 1'800'000'000;

    struct Case { const char* name; VersionRow row; juce::int64 remindAfter; bool released; bool show; bool required; };
    auto noFloor = rowOf ("0.14.0", 0);
    auto lowFloor = noFloor;
    lowFloor.windowsMinSupportedVersion = "0.12.0";
    auto noAddress = row;
    noAddress.windowsDownloadURL = {};

    // A reminder in the future hides an optional update, but a floor above the installed version
    // shows it all the same. The floor 0.12.0 is already met by 0.13.23, so there the reminder
    // wins. Being released or having no address hides the overlay without clearing required, so
    // show and required have to be read separately.
    const Case cases[] = {
        { "reminder passed",           noFloor, now - 1, false, true,  false },
        { "no reminder",               noFloor, 0,       false, true,  false },
        { "reminder in the future",    noFloor, now + 60, false, false, false },
        { "floor above, future",       row,     now + 60, false, true,  true },
        { "floor below, future",       lowFloor, now + 60, false, false, false },
        { "released",                  row,     0,       true,  false, true },
        { "required but no address",   noAddress, 0,     false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decision = decideUpdateOverlay (installed, c.row, now, c.remindAfter, c.released);
        EXPECT_EQ (decision.show, c.show);
        EXPECT_EQ (decision.required, c.required);
    }
}

// The file name comes from text the server sends, so this pins down how it is reduced to a single
// name within the download folder.
TEST (UpdateVerdict, InstallerFileNameStaysAPlainNameInsideTheFolder)
{
    struct Case { juce::String address; juce::String latest; juce::String name; };
    // The query is cut off first, even when it holds a slash, and the last path part is then
    // decoded: %20 and + both become a space. For ..%2f..%2fevil.exe decoding gives
    // ../../evil.exe, and dropping the slashes leaves ....evil.exe. A part without .exe, a bare ..
    // in plain or encoded form, or a leading ~ falls back to the name built from the version. That
    // version loses its slashes too, so ../../1.0 becomes ....1.0, and an empty one becomes
    // latest.
    const Case cases[] = {
        { "https://dl.example/a/Setup%20X.exe?sig=abc/def", "0.14.0", "Setup X.exe" },
        { "https://dl.example/a/Setup+X.exe", "0.14.0", "Setup X.exe" },
        { "https://dl.example/a/download", "0.14.0", "Brisel_Orvo_0.14.0.exe" },
        { "https://dl.example/a/download", "", "Brisel_Orvo_latest.exe" },
        { "https://dl.example/a/..", "0.14.0", "Brisel_Orvo_0.14.0.exe" },
        { "https://dl.example/a/%2e%2e", "0.14.0", "Brisel_Orvo_0.14.0.exe" },
        { "https://dl.example/a/..%2f..%2fevil.exe", "0.14.0", "....evil.exe" },
        { "https://dl.example/a/~evil.exe", "0.14.0", "Brisel_Orvo_0.14.0.exe" },
        { "https://dl.example/a/", "../../1.0", "Brisel_Orvo_....1.0.exe" },
        { "https://dl.example/a/x", "..", "Brisel_Orvo_...exe" },
    };

    // Only used for path arithmetic; nothing is written there.
    const auto folder = juce::File ("/tmp/downloads-here");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address + " " + c.latest);
        auto row = rowOf (c.latest, 0, c.address);
        EXPECT_EQ (updateInstallerFileName (row), c.name);

        const auto job = makeUpdateJob (row, folder);
        // getChildFile resolves .. and, outside Windows, takes a leading ~ as an absolute path, so
        // a name that climbed out or jumped elsewhere would have a different parent.
        EXPECT_EQ (folder.getChildFile (job.fileName).getParentDirectory(), folder);
        EXPECT_EQ (job.productId, "orvo");
        EXPECT_EQ (job.itemId, "installer");
        EXPECT_EQ (job.expectedBytes, 0);
        EXPECT_TRUE (job.sha256.isEmpty());
        EXPECT_EQ (job.url, c.address);
    }

    // The job title is upper-cased as a whole, including a suffix such as -beta.
    EXPECT_EQ (makeUpdateJob (rowOf ("0.14.0-beta", 0), folder).title, "BRISEL ORVO 0.14.0-BETA");
}

TEST (UpdateVerdict, ProgressWords)
{
    struct Case { juce::int64 done, total; double rate; juce::String text; };
    // Without any bytes the text stays at STARTING, whatever the rate. A total of 0 is unknown and
    // drops the OF part, and a rate of 0.5 bytes a second is too small to print. Rates are divided
    // by 1024 and rounded: 1536 gives 1.5 and prints as 2 KB/S. The switch to megabytes is at 900
    // * 1024 = 921600, so 921599 still reads 900 KB/S while 921600 is 0.88 MB and reads 0.9 MB/S.
    const Case cases[] = {
        { 0, 0, 0.0, "STARTING..." },
        { 0, -1, 5000.0, "STARTING..." },
        { 1048576, 0, 0.0, face::sizeText (1048576) },
        { 1048576, 10485760, 0.5, face::sizeText (1048576) + " OF " + face::sizeText (10485760) },
        { 1048576, 10485760, 1536.0, face::sizeText (1048576) + " OF " + face::sizeText (10485760) + dot + "2 KB/S" },
        { 1, 0, 921599.0, face::sizeText (1) + dot + "900 KB/S" },
        { 1, 0, 921600.0, face::sizeText (1) + dot + "0.9 MB/S" },
        { 1, 0, 5.5 * 1048576, face::sizeText (1) + dot + "5.5 MB/S" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (OrvoUpdateBar::progressText (c.done, c.total, c.rate), c.text);
}

/** A stand-in serving one version row and its installer, a recording opener and a chosen signer. */
struct UpdateBarFixture : ::testing::Test
{
    // The order matters: the service must be running before its base URL is used, both for
    // API_BASE_URL and for the download address inside the row, and all of it must be in place
    // before a test makes a strip.
    void SetUp() override
    {
        installerBytes = std::string (300 * 1024, 'x');

        // The shifted term makes neighbouring 256-byte runs differ, offset 0 giving 0 and offset
        // 256 giving 2, so the content is not one short repeated block and the digest has
        // something to tell apart.
        for (size_t i = 0; i < installerBytes.size(); ++i)
            installerBytes[i] = (char) ((i * 131) ^ (i >> 7));

        // Registered under the decoded path, while the row's address spells the space as %20 and
        // adds a query; requests are later counted under this same decoded form.
        service.hostBytes ("/files/Orvo Setup.exe", installerBytes);
        service.handle ("GET", "/api/getVersion", [this] (const devservice::LoggedRequest&)
        {
            // The reply is built while a test may be replacing the row, so both sides take this
            // lock around rowText.
            std::lock_guard<std::mutex> guard (lock);
            auto reply = Reply::text (rowText, 200, "application/json");
            reply.delayMs = rowDelayMs;
            return reply;
        });
        ASSERT_TRUE (service.start());
        // Held through a pointer because the URL is known only once the service has started.
        apiBase = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
        setRow (true);

        // The raw pointer is taken before ownership moves to the platform layer; it stays usable
        // until TearDown puts the earlier launcher back.
        auto recording = std::make_unique<platform::RecordingProcesses>();
        opener = recording.get();
        previousProcesses = platform::installProcesses (std::move (recording));
        setSigner ("ok", "Dorvane");
    }

    // Both replacements are process-wide, so the ones found at SetUp must be put back or later
    // tests would run against these.
    void TearDown() override
    {
        platform::installProcesses (std::move (previousProcesses));
        platform::installSignatureChecker (std::move (previousChecker));
    }

    // extra is raw JSON pasted in before the closing brace, so it has to begin with a comma.
    // Without a digest the field is left out altogether, not sent empty.
    void setRow (bool withDigest, const juce::String& extra = {})
    {
        std::lock_guard<std::mutex> guard (lock);
        rowText = "{\"product\": \"orvo\", \"windows_latest_version\": \"0.14.0\", \"windows_build_number\": 4,"
                  " \"windows_download_url\": \"" + service.baseUrl() + "/files/Orvo%20Setup.exe?token=abc\""
                  + (withDigest ? ", \"windows_sha256\": \"" + sha256Hex() + "\"" : juce::String()) + extra + "}";
    }

    // Goes through a temporary file because sha256OfFile reads from disk; the file is deleted when
    // this returns.
    juce::String sha256Hex() const
    {
        juce::TemporaryFile temp;
        temp.getFile().replaceWithData (installerBytes.data(), installerBytes.size());
        return sha256OfFile (temp.getFile());
    }

    // Can be called again in the middle of a test; a gate run after the call sees the new signer.
    void setSigner (const juce::String& result, const juce::String& signer)
    {
        auto previous = platform::installSignatureChecker (std::make_unique<platform::RecordingSignatureChecker> (platform::SignatureReport { result, signer, "AB" }));

        // Only the first call displaces the checker that was there before the test. Later calls
        // displace one of our own, and keeping that would make TearDown restore the wrong one.
        if (previousChecker == nullptr)
            previousChecker = std::move (previous);
    }

    // The callbacks are set before checkOnLaunch so that no early change is missed. The state
    // callback captures the raw pointer, since the unique_ptr itself moves out to the caller; the
    // strip must not outlive the fixture both callbacks write to.
    std::unique_ptr<OrvoUpdateBar> makeBar()
    {
        auto bar = std::make_unique<OrvoUpdateBar>();
        bar->onLayoutChanged = [this] { ++layouts; };
        bar->onStateChanged = [this, raw = bar.get()] { states.push_back (raw->getState()); };
        bar->setBounds (0, 0, 640, 64);
        bar->checkOnLaunch (installed);
        return bar;
    }

    // Gives null when there is no child with that id or the child is not a button.
    static juce::Button* button (OrvoUpdateBar& bar, const char* id)
    {
        return dynamic_cast<juce::Button*> (bar.findChildWithID (id));
    }

    // Looks at the state repeatedly, so one that is entered and left between two looks can be
    // missed; the states list records those through the callback.
    static bool waitFor (OrvoUpdateBar& bar, OrvoUpdateBar::State state)
    {
        return pumpUntil ([&] { return bar.getState() == state; }, 20000);
    }

    juce::File installerFile() const { return folders.root.getChildFile ("Downloads/Orvo Setup.exe"); }
    // Counts requests that reached the service, which tells a real fetch from a file on disk being
    // taken as complete.
    size_t installerFetches() const { return service.requestsTo ("/files/Orvo Setup.exe").size(); }

    ScopedDataFolders folders;
    LogCapture log;
    devservice::DevService service;
    std::unique_ptr<ScopedEnv> apiBase;
    std::string installerBytes;
    // Guards rowText.
    std::mutex lock;
    juce::String rowText;
    int rowDelayMs = 0;
    // Not owned; the installed launcher belongs to the platform layer.
    platform::RecordingProcesses* opener = nullptr;
    std::unique_ptr<platform::Processes> previousProcesses;
    // Null until the first setSigner call, which is how that call knows to keep what it displaced.
    std::unique_ptr<platform::SignatureChecker> previousChecker;
    int layouts = 0;
    std::vector<int> states;
};

// The full good path: nothing may be opened by the download itself, only by a second click and
// after the digest and signature have both passed.
TEST_F (UpdateBarFixture, DownloadVerifyAndOpenOnlyAfterBothGates)
{
    auto bar = makeBar();
    // The launch check has not been answered yet, so the strip must take no room in the layout.
    EXPECT_FALSE (bar->isVisible());
    EXPECT_EQ (bar->stripHeight(), 0);
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));

    EXPECT_TRUE (bar->isVisible());
    // The bounds given in makeBar are 64 high, so this is the height the strip asks its parent
    // for, not the one it has.
    EXPECT_EQ (bar->stripHeight(), 96);
    EXPECT_EQ (bar->titleText(), "UPDATE AVAILABLE 0.14.0");
    EXPECT_EQ (bar->statusText(), "YOU HAVE 0.13.23");
    EXPECT_TRUE (log.contains ("[Update] launch check: installed=0.13.23 build=31 stamp=0.13.23.31 product=orvo"));
    // overlay=SHOWN here is the logged decision; no overlay object exists in this test.
    EXPECT_TRUE (log.contains ("[Update] verdict=update-available installed=0.13.23 installed_build=31 latest=0.14.0 latest_build=4"
                               " bar=SHOWN overlay=SHOWN floor=<none> mandatory=0 remind_after=0"));

    auto* download = button (*bar, OrvoUpdateBar::downloadButtonId);
    auto* later = button (*bar, OrvoUpdateBar::laterButtonId);
    ASSERT_NE (download, nullptr);
    EXPECT_TRUE (download->isVisible());
    EXPECT_TRUE (later->isVisible());
    EXPECT_FALSE (button (*bar, OrvoUpdateBar::cancelButtonId)->isVisible());

    // triggerClick posts a message instead of acting at once, so the effect is visible only after
    // the loop has been pumped.
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded)) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (bar->getInstallerFile(), installerFile());
    EXPECT_EQ (installerFile().getSize(), (juce::int64) installerBytes.size());
    EXPECT_EQ (download->getButtonText(), "OPEN INSTALLER");
    EXPECT_EQ (bar->statusText(), "DOWNLOADED TO YOUR DOWNLOADS FOLDER");
    EXPECT_TRUE (opener->calls().empty()) << "nothing opens before the gates";

    // The same button now opens the installer: what a click does follows from the state, as its
    // changed text shows.
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::installerOpened));
    ASSERT_EQ (opener->calls().size(), 1u);
    EXPECT_EQ (opener->calls()[0].path, installerFile().getFullPathName());
    EXPECT_TRUE (opener->calls()[0].arguments.isEmpty());
    EXPECT_FALSE (download->isVisible());
    EXPECT_EQ (later->getButtonText(), "DISMISS");
    // Exactly one line for each gate, so neither was skipped or run twice for the one click.
    EXPECT_EQ (log.countStartingWith ("[Update] gate=digest PASS -- "), 1);
    EXPECT_EQ (log.countStartingWith ("[Update] gate=signature PASS -- "), 1);
    EXPECT_TRUE (log.contains ("[Update] user opened the installer: " + installerFile().getFullPathName()));

    // Every state passed through, each reported once at its change (ticks add downloading reports).
    for (int s : { 1, 2, 4, 3, 5 })
        EXPECT_NE (std::find (states.begin(), states.end(), s), states.end()) << s;

    // DISMISS is still the later button, so it silences the session and writes the same log line
    // as LATER.
    later->triggerClick();
    EXPECT_TRUE (waitFor (*bar, OrvoUpdateBar::hidden));
    EXPECT_TRUE (log.contains ("[Update] LATER - silenced for THIS session; the question returns on the next launch"));
}

// For each reason to refuse, checks the message, that nothing is opened, that the file remains,
// and that RETRY then really downloads.
TEST_F (UpdateBarFixture, RefusalsKeepTheFileOpenNothingAndRetryFetchesItAfresh)
{
    // gateLines is how many gate results get logged. A missing checksum stops at the digest gate,
    // giving 1; a signature refusal comes after a digest pass, giving 2. The signature lines are
    // therefore gateLines - 1, and 0 means that gate was not reached.
    struct Case { const char* name; bool digest; juce::String signerResult; juce::String signer; juce::String text; int gateLines; };
    const Case cases[] = {
        { "no checksum",  false, "ok", "Dorvane", "UPDATE NOT OPENED: THE SERVER PUBLISHED NO CHECKSUM", 1 },
        { "not signed",   true,  "no-signature", "", "UPDATE NOT OPENED: THE FILE IS NOT CORRECTLY SIGNED", 2 },
        { "other signer", true,  "ok", "Another Maker", "UPDATE NOT OPENED: THE FILE IS NOT SIGNED BY BRISEL", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case leaves its file behind, and a non-empty file of that name would be
        // taken as complete without a fetch.
        installerFile().deleteFile();
        log.clear();
        setRow (c.digest);
        setSigner (c.signerResult, c.signer);
        auto bar = makeBar();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
        auto* download = button (*bar, OrvoUpdateBar::downloadButtonId);
        download->triggerClick();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
        download->triggerClick();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::failed));

        EXPECT_EQ (bar->statusText(), c.text);
        EXPECT_EQ (download->getButtonText(), "RETRY");
        EXPECT_TRUE (opener->calls().empty());
        EXPECT_TRUE (installerFile().existsAsFile()) << "the refused file stays";
        EXPECT_EQ (log.countStartingWith ("[Update] gate="), c.gateLines);
        EXPECT_EQ (log.countStartingWith ("[Update] gate=signature"), c.gateLines - 1);
        // After a failure the overlay lets go, so a user is not held behind an update that cannot
        // be opened.
        EXPECT_FALSE (bar->currentOverlayDecision().show) << "released";

        // RETRY removes the refused file, so the downloader fetches it again instead of
        // counting the refused bytes as complete.
        const auto fetchesBefore = installerFetches();
        download->triggerClick();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
        EXPECT_EQ (installerFetches(), fetchesBefore + 1);
    }
}

// Shows that a file already on disk is not fetched again, and that the digest gate is what stops
// it from being opened.
TEST_F (UpdateBarFixture, AStaleFileOfTheInstallersNameIsRefusedByTheDigestGate)
{
    ASSERT_TRUE (installerFile().getParentDirectory().createDirectory());
    // A short text in place of the 300 KiB installer: its presence satisfies the downloader, while
    // its digest cannot match the row's.
    ASSERT_TRUE (installerFile().replaceWithText ("an older installer, one byte longer or shorter than the row's"));

    auto bar = makeBar();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
    auto* download = button (*bar, OrvoUpdateBar::downloadButtonId);
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
    EXPECT_EQ (installerFetches(), 0u) << "a non-empty file of that name counts as complete";

    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::failed));
    EXPECT_EQ (bar->statusText(), "UPDATE NOT OPENED: THE FILE DOES NOT MATCH THE SERVER");
    EXPECT_TRUE (log.contains ("[Update] update failed, overlay released: The downloaded update does not match what the server published, so the installer was not opened."));
    EXPECT_TRUE (opener->calls().empty());
}

TEST_F (UpdateBarFixture, TheInstallerGoneFromDiskOffersTheDownloadAgain)
{
    auto bar = makeBar();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
    auto* download = button (*bar, OrvoUpdateBar::downloadButtonId);
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
    // Removed between the download and the click that would open it; the strip must go back to
    // offering the download instead of reporting a failure.
    ASSERT_TRUE (installerFile().deleteFile());
    download->triggerClick();
    EXPECT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
    EXPECT_TRUE (log.contains ("[Update] installer is gone from disk - offering the download again"));
    EXPECT_TRUE (opener->calls().empty());
}

TEST_F (UpdateBarFixture, CancelAndLaterKeepThePartialFile)
{
    // The slow body leaves time to press a button before the 300 KiB have all arrived.
    service.hostBytes ("/files/Orvo Setup.exe", installerBytes, { devservice::FileFault::slowBody, 32 * 1024 });
    const auto part = installerFile().getSiblingFile ("Orvo Setup.exe.part");

    // Both passes share the part file, so the second one starts with what the first left and its
    // wait for a non-empty part can succeed at once.
    for (const bool useLater : { false, true })
    {
        SCOPED_TRACE (useLater ? "later" : "cancel");
        auto bar = makeBar();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
        button (*bar, OrvoUpdateBar::downloadButtonId)->triggerClick();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloading));
        EXPECT_TRUE (button (*bar, OrvoUpdateBar::cancelButtonId)->isVisible());
        ASSERT_TRUE (pumpUntil ([&] { return part.getSize() > 0; }));

        if (useLater)
        {
            button (*bar, OrvoUpdateBar::laterButtonId)->triggerClick();
            ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::hidden));
            EXPECT_FALSE (bar->isVisible());
        }
        else
        {
            button (*bar, OrvoUpdateBar::cancelButtonId)->triggerClick();
            ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
            EXPECT_TRUE (log.contains ("[Update] download cancelled by the user (the .part stays for a resume)"));
        }

        // Gives a late write, rename or clean-up by the stopped download time to happen before the
        // files are checked.
        pumpBriefly (200);
        EXPECT_TRUE (part.existsAsFile());
        EXPECT_GT (part.getSize(), 0);
        EXPECT_FALSE (installerFile().existsAsFile());
    }

    // The next DOWNLOAD resumes from the kept part.
    service.setFileFault ("/files/Orvo Setup.exe", devservice::FileFault::none);
    auto bar = makeBar();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
    // Drops the requests of the two stopped downloads, so the last one looked at below belongs to
    // this click.
    service.clearRequests();
    button (*bar, OrvoUpdateBar::downloadButtonId)->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
    EXPECT_EQ (installerFile().getSize(), (juce::int64) installerBytes.size());
    const auto fetches = service.requestsTo ("/files/Orvo Setup.exe");
    ASSERT_FALSE (fetches.empty());
    // A Range header is sent when continuing from bytes already held, which proves the kept part
    // was used; the size check above shows that the whole file was completed.
    EXPECT_TRUE (fetches.back().header ("Range").startsWith ("bytes=")) << "resumed, not fetched from the start";
}

TEST_F (UpdateBarFixture, AFailedDownloadShowsItsReasonAndReleasesTheOverlay)
{
    // hostBytes already answers GET for this path, so that handler has to go before the 404 one
    // takes over.
    service.removeHandler ("GET", "/files/Orvo Setup.exe");
    service.handle ("GET", "/files/Orvo Setup.exe", [] (const auto&) { return Reply::text ("gone", 404); });

    auto bar = makeBar();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
    // The overlay reads its decision from the strip. refresh returns whether it would be shown,
    // which is true before the failure and false after it.
    ui::OrvoUpdateOverlay overlay (*bar);
    EXPECT_TRUE (overlay.refresh());

    button (*bar, OrvoUpdateBar::downloadButtonId)->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::failed));
    EXPECT_TRUE (bar->statusText().startsWith ("DOWNLOAD FAILED" + dot)) << bar->statusText();
    EXPECT_EQ (log.countStartingWith ("[Update] download FAILED: "), 1);
    EXPECT_EQ (log.countStartingWith ("[Update] update failed, overlay released: DOWNLOAD FAILED"), 1);
    EXPECT_FALSE (overlay.refresh());
    EXPECT_EQ (button (*bar, OrvoUpdateBar::downloadButtonId)->getButtonText(), "RETRY");
    EXPECT_TRUE (opener->calls().empty());
}

// Contrasts two ways a server can call an update required: its own flag is only logged, while a
// minimum version above the installed one is enforced.
TEST_F (UpdateBarFixture, VerdictLineWordsForRequiredFloorsAndReminders)
{
    // One hour ahead in seconds; it stays set for the whole test, so the second half also shows a
    // floor overriding it.
    ASSERT_TRUE (prefs::setValue ("update_remind_after", (juce::int64) (juce::Time::currentTimeMillis() / 1000 + 3600)));
    setRow (true, ", \"is_required_update\": true");
    auto bar = makeBar();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
    const auto lines = log.linesStartingWith ("[Update] verdict=");
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains (" bar=SHOWN overlay=hidden floor=<none> mandatory=0 remind_after="));
    EXPECT_TRUE (lines[0].endsWith (" (server says required - NOT enforced)"));

    ui::OrvoUpdateOverlay overlay (*bar);
    EXPECT_FALSE (overlay.refresh());
    EXPECT_FALSE (overlay.isVisible());

    log.clear();
    // 0.13.30 is above the installed 0.13.23, so the update becomes mandatory and the overlay is
    // asked for despite the reminder.
    setRow (true, ", \"windows_min_supported_version\": \"0.13.30\"");
    auto required = makeBar();
    ASSERT_TRUE (waitFor (*required, OrvoUpdateBar::available));
    // Index 0 is the new strip's line because the log was cleared after the first strip's check
    // had been answered.
    EXPECT_TRUE (log.linesStartingWith ("[Update] verdict=")[0].contains (" overlay=SHOWN floor=0.13.30 mandatory=1 "));
    ui::OrvoUpdateOverlay shown (*required);
    EXPECT_TRUE (shown.refresh());
    EXPECT_FALSE (shown.isVisible()) << "never shown, only asked";
}

// The same scheme rule as in the verdict table, here from the JSON reply through to a strip that
// stays hidden.
TEST_F (UpdateBarFixture, AnAddressOfAnotherSchemeNeverShowsTheStrip)
{
    for (const auto* address : { "file:///tmp/orvo-setup.exe", "ftp://dl.example/orvo-setup.exe", "httpx://dl.example/x.exe" })
    {
        SCOPED_TRACE (address);
        {
            // The block ends the lock before the strip is made; the handler needs it to answer, so
            // holding it while pumping would block the reply. The row is written by hand because
            // setRow fills in the service's own address.
            std::lock_guard<std::mutex> guard (lock);
            rowText = juce::String ("{\"windows_latest_version\": \"0.14.0\", \"windows_download_url\": \"") + address + "\", \"windows_sha256\": \"" + sha256Hex() + "\"}";
        }

        log.clear();
        auto bar = makeBar();
        // hidden is also the starting state, so waiting for it would pass at once; the verdict
        // line is the sign that the check has finished.
        ASSERT_TRUE (pumpUntil ([&] { return log.countStartingWith ("[Update] verdict=") == 1; }));
        EXPECT_TRUE (log.linesStartingWith ("[Update] verdict=")[0].startsWith ("[Update] verdict=no-windows-address"));
        EXPECT_EQ (bar->getState(), OrvoUpdateBar::hidden);
        EXPECT_FALSE (bar->isVisible());
    }
}

// A strip may be destroyed while its work is still running, and the result that arrives afterwards
// must neither be logged nor open anything.
TEST_F (UpdateBarFixture, ClosingWhileTheLaunchCheckOrAGateRunsDropsTheLateResult)
{
    // The strip is gone after about 20 ms while the answer takes 300, and the 500 ms pumped
    // afterwards is long enough for it to arrive with no strip left.
    rowDelayMs = 300;
    {
        auto bar = makeBar();
        pumpBriefly (20);
    }
    pumpBriefly (500);
    EXPECT_EQ (log.countStartingWith ("[Update] verdict="), 0);

    // A signature check that takes a while, so the strip is closed while it runs.
    struct SlowChecker final : platform::SignatureChecker
    {
        platform::SignatureReport verify (const juce::File&) override
        {
            // Nothing signals this event, so the wait is simply a 300 ms pause; the result then
            // says the signature is good, which would open the installer if it were still acted
            // upon.
            juce::WaitableEvent never;
            never.wait (300);
            return { "ok", "Dorvane", "AB" };
        }
    };

    // The displaced checker is the fixture's own and may be dropped; the original is still held in
    // previousChecker for TearDown.
    platform::installSignatureChecker (std::make_unique<SlowChecker>());
    rowDelayMs = 0;
    {
        auto bar = makeBar();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));
        auto* download = button (*bar, OrvoUpdateBar::downloadButtonId);
        download->triggerClick();
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
        download->triggerClick();
        // Leaving the block right after this destroys the strip while the slow check is still
        // running.
        ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::verifying));
    }
    pumpBriefly (300);
    EXPECT_EQ (log.countStartingWith ("[Update] gate="), 0);
    EXPECT_TRUE (opener->calls().empty());
}

/** Paints the strip at its preferred width and, when ORVO_SNAPSHOT_DIR names a folder, keeps the
    picture there as update-<name>.png for a person to look at. */
juce::Image snapshotOf (OrvoUpdateBar& bar, const juce::String& name)
{
    // Resizes the strip itself, so button bounds read after a snapshot match the picture.
    bar.setBounds (0, 0, bar.preferredWidth(), 64);
    auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, 1.0f);

    if (const char* dir = std::getenv ("ORVO_SNAPSHOT_DIR"))
    {
        juce::FileOutputStream out (juce::File (juce::String (dir)).getChildFile ("update-" + name + ".png"));
        // JUCE opens an existing file for appending, so without the rewind and truncate a second
        // run would add its picture behind the old one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return image;
}

/** True when some pixel of the area is the colour or, for small anti-aliased text, that colour at
    three quarters or more of its strength over the strip's fill. */
bool hasColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const juce::Colour fill (0xff1e2024);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            // Text edges are blends of text colour and fill, so each strength from three quarters
            // up is tried. White over this fill moves the red channel by 225 * 0.01 = 2.25 a step,
            // well within the tolerance of 6, so no blend falls between two tries.
            for (float strength = 0.75f; strength <= 1.0f; strength += 0.01f)
            {
                const auto expected = fill.interpolatedWith (colour, strength);

                if (std::abs (pixel.getRed() - expected.getRed()) <= 6 && std::abs (pixel.getGreen() - expected.getGreen()) <= 6
                    && std::abs (pixel.getBlue() - expected.getBlue()) <= 6)
                    return true;
            }
        }

    return false;
}

// Walks one strip through its visible states and looks for the expected text colour in the place
// where each line is drawn; it does not read the words in the picture.
TEST_F (UpdateBarFixture, EveryVisibleStatePaintsItsLines)
{
    const juce::Colour fill (0xff1e2024), white (0xffffffff), red (0xffff5252), cyan (0xff81e3ff), grey (0xff9da1a9);
    service.hostBytes ("/files/Orvo Setup.exe", installerBytes, { devservice::FileFault::slowBody, 256 * 1024 });
    auto bar = makeBar();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::available));

    auto image = snapshotOf (*bar, "available");
    // Row 4 lies between the border and the title, whose area starts at row 14, so only the fill
    // can be there.
    EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, 4), fill);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff2e3138)) << "the border";
    EXPECT_TRUE (hasColour (image, { 16, 14, 200, 16 }, white)) << "the title";
    EXPECT_TRUE (hasColour (image, { 16, 34, 120, 16 }, grey)) << "YOU HAVE";
    EXPECT_GE (bar->preferredWidth(), juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (12.0f, 0.8f), bar->titleText())) + 62);

    auto* download = button (*bar, OrvoUpdateBar::downloadButtonId);
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloading));
    // Before the first bytes arrive the line reads STARTING, so this waits until both amounts are
    // shown.
    ASSERT_TRUE (pumpUntil ([&] { return bar->statusText().contains (" OF "); }));
    image = snapshotOf (*bar, "downloading");
    EXPECT_TRUE (hasColour (image, { 16, 34, 120, 16 }, grey));
    // Cleared now so that the download started by RETRY further down is served at normal speed.
    service.setFileFault ("/files/Orvo Setup.exe", devservice::FileFault::none);
    // The width already has room for a long progress text while a shorter one is showing, so
    // growing numbers still fit.
    EXPECT_GT (bar->preferredWidth(), juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (10.0f, 0.8f), "999.9 MB OF 999.9 MB")));

    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
    image = snapshotOf (*bar, "downloaded");
    EXPECT_TRUE (hasColour (image, download->getBounds(), white)) << "the primary button";

    // The signer is changed after the download because the signature is checked only when the
    // installer is about to be opened.
    setSigner ("ok", "Another Maker");
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::failed));
    image = snapshotOf (*bar, "failed");
    EXPECT_TRUE (hasColour (image, { 16, 34, 200, 16 }, red));

    // RETRY only downloads again, so a further click is needed to run the gates, this time with
    // the accepted signer.
    setSigner ("ok", "Dorvane");
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::downloaded));
    download->triggerClick();
    ASSERT_TRUE (waitFor (*bar, OrvoUpdateBar::installerOpened));
    image = snapshotOf (*bar, "opened");

    // The launch overlay is asked, never shown: it draws nothing of its own.
    ui::OrvoUpdateOverlay overlay (*bar);
    overlay.setBounds (0, 0, 320, 120);
    EXPECT_FALSE (overlay.refresh());
    EXPECT_FALSE (overlay.isVisible());

    if (const char* dir = std::getenv ("ORVO_SNAPSHOT_DIR"))
    {
        juce::Image picture (juce::Image::ARGB, 320, 120, true);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff101114));
        overlay.paintEntireComponent (g, true);
        juce::FileOutputStream out (juce::File (juce::String (dir)).getChildFile ("update-overlay.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    // image is still the strip's snapshot from the opened state; the overlay was painted into a
    // picture of its own.
    EXPECT_TRUE (hasColour (image, { 16, 34, 200, 16 }, cyan));
    EXPECT_FALSE (download->isVisible());
}

// The same path with the demo service and a real osslsigncode check against a test certificate
// authority; only the launcher is a recording one. It runs outside the fixture, so it sets up and
// restores everything itself.
TEST (UpdateBarDemo, TheStandInsNewerBuildDownloadsPassesBothRealGatesAndOpens)
{
    ScopedDataFolders folders;
    LogCapture log;
    devservice::DevService service;
    devservice::installDemoApi (service, juce::File (ORVO_DEMO_FOLDER));
    ASSERT_TRUE (service.start());
    ScopedEnv apiBase ("API_BASE_URL", service.baseUrl());

    // The demo installers are signed by the test CA the build made; only it is trusted here.
    const auto bundle = devservice::demoInstallersFolder().getChildFile ("ca.crt");
    ASSERT_TRUE (bundle.existsAsFile());
    auto previousChecker = platform::installSignatureChecker (std::make_unique<platform::OsslSigncodeChecker> ([bundle] { return bundle; }));
    auto recording = std::make_unique<platform::RecordingProcesses>();
    auto* opener = recording.get();
    auto previousProcesses = platform::installProcesses (std::move (recording));

    {
        // Lives in an inner block so that the strip is destroyed before the launcher and checker
        // it uses are put back.
        OrvoUpdateBar bar;
        bar.setBounds (0, 0, 640, 64);
        bar.checkOnLaunch (appVersion);
        ASSERT_TRUE (pumpUntil ([&] { return bar.getState() == OrvoUpdateBar::available; }));
        // Only the start is compared, because a build number in brackets may follow the version.
        EXPECT_TRUE (bar.titleText().startsWith ("UPDATE AVAILABLE 0.13.24"));

        auto* download = dynamic_cast<juce::Button*> (bar.findChildWithID (OrvoUpdateBar::downloadButtonId));
        download->triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return bar.getState() == OrvoUpdateBar::downloaded; }));
        download->triggerClick();
        // Failure ends the wait too, so a refusal is reported at once with the strip's own reason
        // instead of as a timeout.
        ASSERT_TRUE (pumpUntil ([&] { return bar.getState() == OrvoUpdateBar::installerOpened || bar.getState() == OrvoUpdateBar::failed; }, 20000));
        EXPECT_EQ (bar.getState(), OrvoUpdateBar::installerOpened) << bar.statusText();
        EXPECT_TRUE (log.anyContaining ("[Update] gate=signature PASS -- Authenticode trusted, signer \"Dorvane\""));
        ASSERT_EQ (opener->calls().size(), 1u);
        EXPECT_EQ (opener->calls()[0].path, folders.root.getChildFile ("Downloads/orvo-setup.exe").getFullPathName());
    }

    // Not reached when an ASSERT above returns early, as those leave the function at once.
    platform::installProcesses (std::move (previousProcesses));
    platform::installSignatureChecker (std::move (previousChecker));
}

} // namespace
} // namespace brisel::orvolite
