/*
 * Tests the Quinor install at two levels: the coordinator on its own, and the model that starts,
 * retries, reports and stops its passes. Both fixtures share a local service whose answer,
 * version, digest and redirect target a test scripts before it starts a pass. A pass asks the API,
 * follows its redirect to the archive, checks the digest and signature, then installs the package
 * and the device file. The tests judge it by status, log lines, request counts and what is left on
 * disk. Model tests also move a manual clock and pump messages, because the model retries by
 * delayed calls and learns of a pass's end through the message loop.
 */
#include "model/DelayedCall.h"
#include "model/OrvoModel.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/system/Processes.h"
#include "platform/system/SignatureCheck.h"
#include "tests/install/SorvikPackageFixture.h"
#include "tests/model/ModelTestSupport.h"

#include <thread>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::Reply;

// The expected sentences are typed out here, so a change of wording in the product fails these
// tests. This one goes with status code 11, the waiting state.
const juce::String waitingSentence { "Close Ableton Live to finish installing Quinor. Brisel Orvo installs it when Live closes." };
// Several causes share this sentence: an unexpected answer from the API, an address that refuses
// the connection, and a CDN that answers with a redirect.
const juce::String notDownloaded { "The Quinor engine could not be downloaded. Try again later." };

// Makes chosen renames fail while it is in scope; the function returns true for a rename that
// should fail. The hook is global and the destructor clears it instead of putting an earlier one
// back, so two of these must not be nested.
struct ScopedRenameFault
{
    explicit ScopedRenameFault (std::function<bool (const juce::File&, const juce::File&)> fault) { platform::setRenameFaultForTesting (std::move (fault)); }
    ~ScopedRenameFault() { platform::setRenameFaultForTesting ({}); }
};

/** The stand-in answers "/api/downloadSorvikEngine" with a scripted redirect to an archive it hosts. */
struct ServiceFixture
{
    ServiceFixture()
    {
        // TMPDIR already points at this folder, so it has to exist before a pass writes its
        // download there.
        temp.createDirectory();
        userLibrary.createDirectory();

        service.handle ("GET", "/api/downloadSorvikEngine", [this] (const devservice::LoggedRequest&)
        {
            const std::lock_guard<std::mutex> guard (lock);

            // Outside 300 to 399 the reply carries neither a location nor the version and digest
            // headers, so a pass can act on the status alone.
            if (status < 300 || status > 399)
                return Reply::text ("{}", status);

            // The target is worked out per request: an empty location means the hosted archive,
            // and a test can send the pass elsewhere by setting one.
            auto reply = Reply::redirect (location.isNotEmpty() ? location : service.baseUrl() + "/cdn/quinor.zip", status);
            reply.headers.push_back ({ "X-Brisel-Engine-Version", version });
            reply.headers.push_back ({ "X-Brisel-Engine-Sha256", sha });
            return reply;
        });

        // The route is registered before the service starts, so no request can arrive ahead of its
        // handler.
        service.start();
        publish (DevicePackage());
    }

    /** Hosts the package's archive and announces its version and digest. */
    void publish (const DevicePackage& package, int answer = 302)
    {
        const auto bytes = package.archive();
        // The size is passed along because a zip contains zero bytes, at which a plain C string
        // would end. The same bytes are hosted and hashed, so the announced digest matches unless
        // a test changes it afterwards.
        std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        service.hostBytes ("/cdn/quinor.zip", text);
        const std::lock_guard<std::mutex> guard (lock);
        status = answer;
        version = package.version;
        sha = sha256OfBytes (text);
    }

    // Empty version and digest arguments leave the old values in place, while the location is
    // always overwritten. So setAnswer (302) drops a special redirect target but keeps a wrong
    // digest set earlier; publish is what restores the right one.
    void setAnswer (int newStatus, const juce::String& newVersion = {}, const juce::String& newSha = {}, const juce::String& newLocation = {})
    {
        const std::lock_guard<std::mutex> guard (lock);
        status = newStatus;

        if (newVersion.isNotEmpty()) version = newVersion;
        if (newSha.isNotEmpty()) sha = newSha;
        location = newLocation;
    }

    juce::String announcedSha()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return sha;
    }

    // The count covers requests with a query too: the pass asks for this path with "?platform=win"
    // added.
    int engineRequests() { return (int) service.requestsTo ("/api/downloadSorvikEngine").size(); }
    int cdnRequests()    { return (int) service.requestsTo ("/cdn/quinor.zip").size(); }
    // Searches subfolders as well, so a leftover unpacking folder fails the check just as a
    // leftover archive does.
    bool tempIsEmpty()   { return temp.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty(); }

    // The order of these fields matters. The paths below are built from this root, and TMPDIR is
    // set from temp, so each must be declared after what it uses.
    ScopedDataFolders folders;
    juce::File temp { folders.root.getChildFile ("tmp") };
    ScopedEnv tmpdir { "TMPDIR", temp.getFullPathName() };
    juce::File documents { folders.root.getChildFile ("Documents") };
    juce::File packages { documents.getChildFile ("Max 9/Packages") };
    juce::File installed { packages.getChildFile ("Brisel Quinor") };
    juce::File userLibrary { documents.getChildFile ("Ableton/User Library") };
    juce::File deviceFile { userLibrary.getChildFile ("Presets/Audio Effects/Max Audio Effect/Quinor.amxd") };
    devservice::DevService service;
    // Guards the scripted answer, which the test writes and the service's handler reads, and also
    // the log lines in CoordinatorFixture. It is not recursive, so a helper that takes it must not
    // be called while it is held.
    std::mutex lock;
    int status = 302;
    juce::String version, sha, location;
};

struct CoordinatorFixture : ::testing::Test, ServiceFixture
{
    CoordinatorFixture()
    {
        // The extra slashes check that the coordinator tidies its base address: the first test
        // still expects the request path to begin with a single slash.
        settings.apiBaseUrl = service.baseUrl() + "//";
        settings.appDataFolder = platform::dataFolder();
        settings.packagesFolder = packages;
        settings.legacyDeviceFolder = userLibrary.getChildFile ("Presets/Audio Effects/Max Audio Effect/SORVIK");
        // The test decides whether a host is running, so a copy of Live or Max open on the test
        // machine has no effect.
        settings.isHostBusy = [this] { return busy.load(); };
        settings.platform = "win";
        settings.signatureCheck = [this] (const juce::File&, juce::String& detail)
        {
            // The text ends up in the log after "signature ", which is why the passing case logs
            // "signature PASS: " with nothing behind it.
            detail = signed_.load() ? "PASS: " : "REFUSED: signed by \"Someone\"";
            return signed_.load();
        };
        // Counts the calls, so a test can tell one sign-out from none or from several.
        settings.onUnauthorised = [this] { ++unauthorised; };
        settings.log = [this] (const juce::String& line)
        {
            const std::lock_guard<std::mutex> guard (lock);
            lines.add (line);
        };
        coordinator = std::make_unique<sorvik::Coordinator> (settings);
        coordinator->setSession ("a@b.c", "tok");
    }

    juce::StringArray logLines()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lines;
    }

    bool logged (const juce::String& line) { return logLines().contains (line); }

    // Checks the state between passes. Waiting must be true for code 11 and false for other codes,
    // and the phase must be back at 0 with nothing running, whatever the outcome was.
    void expectStatus (int code, const juce::String& message, const juce::String& lastError)
    {
        const auto s = coordinator->getStatus();
        EXPECT_EQ (s.code, code);
        EXPECT_EQ (s.message, message);
        EXPECT_EQ (s.waiting, code == 11);
        EXPECT_EQ (coordinator->getLastError(), lastError);
        EXPECT_EQ (coordinator->phase.load(), 0);
        EXPECT_FALSE (coordinator->isRunning());
    }

    sorvik::Coordinator::Settings settings;
    std::unique_ptr<sorvik::Coordinator> coordinator;
    // Atomic because the callbacks read them during a pass, and a pass may run on a thread other
    // than the test's, as in OnlyOnePassAtATime.
    std::atomic<bool> busy { false }, signed_ { true };
    std::atomic<int> unauthorised { 0 };
    juce::StringArray lines;
};

TEST_F (CoordinatorFixture, APassInstallsThePackageAndTheDeviceFile)
{
    coordinator->install();

    expectStatus (0, {}, {});
    const auto requests = service.requestsTo ("/api/downloadSorvikEngine");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/api/downloadSorvikEngine?platform=win");
    EXPECT_EQ (requests[0].header ("Authorization"), "Bearer tok");
    // The bearer token belongs to the API request. It must not follow the redirect to the host
    // that serves the archive.
    EXPECT_EQ (service.requestsTo ("/cdn/quinor.zip")[0].header ("Authorization"), "");

    // Comparing the whole list fixes the order too: the signature is checked before the User
    // Library copy is written, and the installed line comes last.
    const juce::StringArray expected {
        "[SorvikV1] engine: GET downloadSorvikEngine",
        "[SorvikV1] engine: downloadSorvikEngine -> 302",
        "[SorvikV1] engine: signature PASS: ",
        "[SorvikV1] engine: User Library copy: written",
        "[SorvikV1] engine: package 1.4.0 installed at " + installed.getFullPathName(),
    };
    EXPECT_EQ (logLines(), expected);
    EXPECT_EQ (deviceFile.loadFileAsString(), "device patch 1.4.0");
    EXPECT_TRUE (installed.getChildFile ("externals/bsorvik.mxe64").existsAsFile());
    EXPECT_TRUE (tempIsEmpty());

    // The same version again leaves the untouched device file alone.
    coordinator->install();
    EXPECT_TRUE (logged ("[SorvikV1] engine: User Library copy: unchanged"));
}

TEST_F (CoordinatorFixture, ServiceAnswersThatAreNotARedirect)
{
    struct Case { int status; juce::String message; };
    const Case cases[] {
        { 429, "Too many downloads right now. Try again in a few minutes." },
        { 500, notDownloaded },
        { 200, notDownloaded },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        setAnswer (c.status);
        coordinator->install();
        expectStatus (9, c.message, c.message);
        EXPECT_TRUE (logged ("[SorvikV1] engine: downloadSorvikEngine -> " + juce::String (c.status)));
    }

    // None of these answers may lead to a download, and none but a 401 may sign the user out.
    EXPECT_EQ (cdnRequests(), 0);
    EXPECT_EQ (unauthorised.load(), 0);

    // A 401 signs out and keeps the status as it was.
    coordinator->setStatus ({ 9, "earlier", false });
    setAnswer (401);
    coordinator->install();
    EXPECT_EQ (unauthorised.load(), 1);
    // Setting a status with code 9 also sets the last error, so both still read "earlier" after
    // the 401.
    expectStatus (9, "earlier", "earlier");

    // The new coordinator gets an address that refuses connections. No HTTP status exists then,
    // and the pass logs 0 in its place.
    settings.apiBaseUrl = refusedAddress();
    coordinator = std::make_unique<sorvik::Coordinator> (settings);
    coordinator->install();
    expectStatus (9, notDownloaded, notDownloaded);
    EXPECT_TRUE (logged ("[SorvikV1] engine: downloadSorvikEngine -> 0"));
}

TEST_F (CoordinatorFixture, AnnouncedVersionAndDigestMustBeWellFormed)
{
    enum Sha { asIs, short_, notHex, upper };
    struct Case { juce::String version; Sha sha; bool accepted; };
    // A version needs two to four numbers at most here: "1.02" fails on its leading zero and
    // "1.2.3.4.5" on its fifth part, while "123456.0.0.1" passes. The last case also installs
    // 1.4.0 over 123456.0.0.1, so a lower version than the installed one is accepted.
    const Case cases[] {
        { "1.02", asIs, false },
        { "1.2.3.4.5", asIs, false },
        { "1.4.0", short_, false },
        { "1.4.0", notHex, false },
        { "0.9.12", asIs, true },
        { "123456.0.0.1", asIs, true },
        { "1.4.0", upper, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version + " " + juce::String ((int) c.sha));
        DevicePackage package;
        package.version = c.version;
        publish (package);
        const auto good = announcedSha();
        // Dropping the first character leaves 63 hex digits instead of 64. Putting "g" in its
        // place keeps the length right but breaks the alphabet. Upper case is the same digest
        // written differently and must be accepted.
        const auto announced = c.sha == short_ ? good.substring (1) : c.sha == notHex ? "g" + good.substring (1)
                       : c.sha == upper ? good.toUpperCase() : good;
        setAnswer (302, c.version, announced);
        // Without this, a line logged for an earlier case could satisfy the check for a later one.
        lines.clear();
        coordinator->install();

        if (c.accepted)
        {
            expectStatus (0, {}, {});
            EXPECT_TRUE (logged ("[SorvikV1] engine: package " + c.version + " installed at " + installed.getFullPathName()));
        }
        else
        {
            expectStatus (9, "The Quinor engine could not be verified. Try again later.", "The Quinor engine could not be verified. Try again later.");
            EXPECT_TRUE (logged ("[SorvikV1] engine: version/sha256 header missing or malformed; not installed"));
        }
    }
}

TEST_F (CoordinatorFixture, BrokenTransfersLeaveNoArchive)
{
    // The CDN itself answering with a redirect is not followed.
    service.handle ("GET", "/cdn/moved", [this] (const devservice::LoggedRequest&) { return Reply::redirect (service.baseUrl() + "/cdn/quinor.zip"); });
    setAnswer (302, {}, {}, service.baseUrl() + "/cdn/moved");
    coordinator->install();
    expectStatus (9, notDownloaded, notDownloaded);
    EXPECT_TRUE (logged ("[SorvikV1] engine: CDN answered 302"));
    // The redirect target is the real archive, so a count of 0 proves that the second redirect was
    // not followed.
    EXPECT_EQ (cdnRequests(), 0);
    EXPECT_TRUE (tempIsEmpty());

    // Bytes changed on the way are caught by the digest before anything is unpacked.
    setAnswer (302);
    service.setFileFault ("/cdn/quinor.zip", devservice::FileFault::corruptBytes);
    const auto expectedSha = announcedSha();
    coordinator->install();
    const auto damaged = juce::String ("The downloaded Quinor engine was damaged and was not installed. Try again.");
    expectStatus (9, damaged, damaged);
    // The digest of the corrupted bytes is not known here, so the test looks for the parts around
    // it in the joined log instead of matching a whole line.
    const auto mismatch = logLines().joinIntoString ("\n");
    EXPECT_TRUE (mismatch.contains ("[SorvikV1] engine: sha256 mismatch (want " + expectedSha.substring (0, 12) + " got ")) << mismatch;
    EXPECT_TRUE (mismatch.contains ("); deleted"));
    EXPECT_TRUE (tempIsEmpty());
    EXPECT_FALSE (installed.exists());
}

TEST_F (CoordinatorFixture, WaitsForTheHostAndAnotherFailureEndsTheWait)
{
    busy = true;
    coordinator->install();
    // The second call while the host is busy must change nothing: the log below holds the waiting
    // line once, and no request has been sent, since the host is checked before the network.
    coordinator->install();
    expectStatus (11, waitingSentence, {});
    EXPECT_TRUE (coordinator->isWaitingForHost());
    EXPECT_EQ (engineRequests(), 0);
    EXPECT_EQ (logLines(), juce::StringArray ({ "[SorvikV1] engine: Ableton Live or Max is running; install waits until it closes" }));

    // Live closed, but the service is down: the failure is reported and nothing waits any more,
    // so the model does not fetch again and again.
    busy = false;
    setAnswer (503);
    coordinator->install();
    expectStatus (9, notDownloaded, notDownloaded);
    EXPECT_FALSE (coordinator->isWaitingForHost());

    setAnswer (302);
    coordinator->install();
    expectStatus (0, {}, {});
    EXPECT_FALSE (coordinator->isWaitingForHost());

    // Every failure that is not a busy host ends a wait the same way.
    struct Case { const char* name; int answer; juce::String sha; juce::String message; };
    const Case cases[] {
        { "401",             401, {}, {} },
        { "429",             429, {}, "Too many downloads right now. Try again in a few minutes." },
        { "digest mismatch", 302, juce::String::repeatedString ("ab", 32), "The downloaded Quinor engine was damaged and was not installed. Try again." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        busy = true;
        coordinator->install();
        ASSERT_TRUE (coordinator->isWaitingForHost());
        busy = false;
        setAnswer (c.answer, {}, c.sha);
        coordinator->install();
        EXPECT_FALSE (coordinator->isWaitingForHost());
        EXPECT_FALSE (coordinator->getStatus().waiting);

        // A 401 has no message of its own, so for that case only the end of the wait is checked.
        if (c.message.isNotEmpty())
        {
            EXPECT_EQ (coordinator->getLastError(), c.message);
        }

        // Restores the 302 answer and the true digest. setAnswer could not do the latter, because
        // it ignores an empty digest.
        publish (DevicePackage());
    }
}

TEST_F (CoordinatorFixture, APackageHeldOpenWaitsLikeARunningHost)
{
    coordinator->install();
    ASSERT_TRUE (installed.isDirectory());
    const auto before = installed.getChildFile ("brisel-engine.json").loadFileAsString();

    {
        // Fails the rename that moves the installed package out of the way, as happens when a
        // program holds its files open. The host flag is still false, so the pass downloads and
        // verifies before it meets this.
        ScopedRenameFault fault ([this] (const juce::File& from, const juce::File&) { return from == installed; });
        coordinator->install();
    }

    expectStatus (11, waitingSentence, {});
    EXPECT_TRUE (coordinator->isWaitingForHost());
    EXPECT_TRUE (logged ("[SorvikV1] engine: package not installed: package_busy"));
    // The old manifest must be unchanged: a replacement that cannot start leaves the installed
    // package whole.
    EXPECT_EQ (installed.getChildFile ("brisel-engine.json").loadFileAsString(), before);
    EXPECT_TRUE (tempIsEmpty());
}

TEST_F (CoordinatorFixture, RefusedSignatureAndRefusedPackage)
{
    signed_ = false;
    coordinator->install();
    const auto unsignedText = juce::String ("The Quinor download is not signed by Brisel and was not installed.");
    expectStatus (9, unsignedText, unsignedText);
    EXPECT_TRUE (logged ("[SorvikV1] engine: signature REFUSED: signed by \"Someone\""));
    EXPECT_TRUE (logged ("[SorvikV1] engine: package not installed: engine_signature"));
    EXPECT_FALSE (installed.exists());

    signed_ = true;
    DevicePackage extra;
    // The package carries a file that its own list does not name, and that alone is enough to
    // refuse it, even with a good digest and signature.
    extra.unlisted.push_back ("help/readme.txt");
    publish (extra);
    coordinator->install();
    expectStatus (9, "Quinor could not be installed. Try again.", "Quinor could not be installed. Try again.");
    EXPECT_TRUE (logged ("[SorvikV1] engine: package not installed: package_extra_file"));
    EXPECT_TRUE (tempIsEmpty());
}

TEST_F (CoordinatorFixture, OnlyOnePassAtATime)
{
    std::atomic<bool> release { false };
    service.handle ("GET", "/api/downloadSorvikEngine", [&] (const devservice::LoggedRequest&)
    {
        // Holds the first request open until the test releases it. The limit of 1000 sleeps of 5
        // ms, about 5 seconds, lets the request finish even if that never happens.
        for (int i = 0; i < 1000 && ! release.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return Reply::text ("{}", 500);
    });

    std::thread first ([this] { coordinator->install(); });
    // Waits until the request has reached the service, so the first pass is certainly under way
    // when install is called again.
    ASSERT_TRUE (pumpUntil ([this] { return engineRequests() == 1; }));
    EXPECT_TRUE (coordinator->isRunning());
    coordinator->install();   // returns at once
    release = true;
    first.join();
    EXPECT_EQ (engineRequests(), 1);
}

TEST_F (CoordinatorFixture, PhaseText)
{
    struct Case { int phase; juce::int64 done, total; juce::String text; };
    const Case cases[] {
        { 0, 0, 0, "" },
        { 1, 0, 0, "ASKING THE SERVER" },
        { 2, 1536, 0, juce::File::descriptionOfSizeInBytes (1536).toUpperCase() },
        { 2, 1536, 3 << 20, juce::File::descriptionOfSizeInBytes (1536).toUpperCase() + " / " + juce::File::descriptionOfSizeInBytes (3 << 20).toUpperCase() },
        { 3, 0, 0, "VERIFYING" },
        { 4, 0, 0, "INSTALLING" },
    };

    for (const auto& c : cases)
    {
        coordinator->phase = c.phase;
        coordinator->bytesDone = c.done;
        coordinator->bytesTotal = c.total;
        EXPECT_EQ (coordinator->phaseText(), c.text);
    }

    // The expected texts above come from the same JUCE function, so this pins the real format
    // once: 1536 / 1024 = 1.5.
    EXPECT_EQ (juce::File::descriptionOfSizeInBytes (1536).toUpperCase(), "1.5 KB");
}

TEST (LiveOrMax, RunningProgramNames)
{
    // Ownership passes to installProcesses; the raw pointer is kept to script the names and is
    // valid until the previous object is put back.
    auto* recorder = new platform::RecordingProcesses();
    auto previous = platform::installProcesses (std::unique_ptr<platform::Processes> (recorder));
    struct Case { juce::StringArray names; bool running; };
    // Case does not matter but ".exe" does: "MAX.exe" counts, while "Max" and "Ableton Live 12"
    // without it do not. "Maxwell.exe" shows that a name merely starting with Max is not enough.
    const Case cases[] {
        { {}, false },
        { { "bash", "Ableton Live 12 Suite.exe" }, true },
        { { "ableton live 11.EXE" }, true },
        { { "MAX.exe" }, true },
        { { "Max" , "Ableton Live 12", "Maxwell.exe" }, false },
    };

    for (const auto& c : cases)
    {
        recorder->setRunningProgramNames (c.names);
        EXPECT_EQ (sorvik::isLiveOrMaxRunning(), c.running) << c.names.joinIntoString (",");
    }

    platform::installProcesses (std::move (previous));
}

//==============================================================================
struct MaxDeviceModelFixture : ::testing::Test, ServiceFixture
{
    MaxDeviceModelFixture()
    {
        platform::setClockForTesting (&clock);
        previousProcesses = platform::installProcesses (std::unique_ptr<platform::Processes> (recorder = new platform::RecordingProcesses()));
        // Reports a good signature by the expected publisher, so the model tests get past the
        // signature check without a signed file.
        previousChecker = platform::installSignatureChecker (std::make_unique<platform::RecordingSignatureChecker> (platform::SignatureReport { "ok", expectedPublisher, {} }));

        CatalogProduct product;
        product.id = "sorvik";
        product.name = "Quinor";
        product.latestVersion = "1.4.0";
        model.setCardsForTesting ({ CatalogCard (product) });
        model.email = "a@b.c";
        model.token = "tok";
    }

    ~MaxDeviceModelFixture() override
    {
        // A pass still running may use the process list and signature checker installed above, so
        // it has to end before they are swapped back.
        pumpUntil ([this] { return ! model.isMaxDeviceBusy(); });
        platform::installSignatureChecker (std::move (previousChecker));
        platform::installProcesses (std::move (previousProcesses));
        platform::setClockForTesting (nullptr);
    }

    /** Moves the clock on and lets the due calls run. */
    void advance (juce::uint32 ms)
    {
        clock.advance (ms);
        runDueClockDelays();
        pumpBriefly (10);   // what the due calls posted
    }

    // The model clears this flag when it handles the end of a pass, so tests wait for it through
    // pumpUntil instead of reading it once.
    bool passEnded() { return ! model.maxDeviceRunning; }

    RoundLogCapture log;
    // Declared before the model, so the variable already points at the local service when the
    // model is built.
    ScopedEnv api { "API_BASE_URL", service.baseUrl() };
    platform::ManualClock clock;
    platform::RecordingProcesses* recorder = nullptr;
    std::unique_ptr<platform::Processes> previousProcesses;
    std::unique_ptr<platform::SignatureChecker> previousChecker;
    OrvoModel model;
};

TEST_F (MaxDeviceModelFixture, RequestInstallRunsOnePassAndReportsIt)
{
    model.requestInstall ("sorvik");
    // The second request arrives while the first pass is busy and must be dropped; the count of
    // one engine request below shows it.
    model.requestInstall ("sorvik");
    EXPECT_TRUE (model.isMaxDeviceBusy());
    EXPECT_GE (model.maxDeviceProgress(), 0.0f);

    const auto row = model.activityRow();
    EXPECT_TRUE (row.active);
    EXPECT_TRUE (row.maxDeviceRow);
    EXPECT_EQ (row.title, "QUINOR");
    EXPECT_EQ (row.kindWord, "MAX PACKAGE");

    ASSERT_TRUE (pumpUntil ([this] { return passEnded(); }));
    EXPECT_EQ (engineRequests(), 1);
    // Minus one means that no pass is running, as opposed to 0, which is a pass at its start.
    EXPECT_EQ (model.maxDeviceProgress(), -1.0f);
    EXPECT_FALSE (model.activityRow().maxDeviceRow);
    EXPECT_EQ (model.maxDeviceStatus().code, 0);
    EXPECT_TRUE (model.maxDeviceError.isEmpty());
    EXPECT_TRUE (log.contains ("[Install] sorvik: pass ended -> installed, rescanned: installed=1.4.0 latest=1.4.0 update=0"))
        << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (deviceFile.existsAsFile());
}

TEST_F (MaxDeviceModelFixture, WaitsWhileLiveRunsAndResumesAfterItCloses)
{
    recorder->setRunningProgramNames ({ "Ableton Live 12 Suite.exe" });
    model.installMaxDevice();
    ASSERT_TRUE (pumpUntil ([this] { return passEnded(); }));

    EXPECT_EQ (model.maxDeviceStatus().code, 11);
    EXPECT_EQ (model.maxDeviceStatus().message, waitingSentence);
    EXPECT_EQ (engineRequests(), 0);
    EXPECT_TRUE (log.contains ("[Install] sorvik: pass ended -> waiting for Live / Max, rescanned: installed=- latest=1.4.0 update=0"));

    advance (3000);
    advance (3000);
    EXPECT_EQ (engineRequests(), 0);
    // The model looks again as the clock moves on, but repeated looks must not fill the log with
    // the same line.
    EXPECT_EQ (log.countStartingWith ("[SorvikV1] engine: Ableton Live or Max is running"), 1);

    // Closed, but the service cannot be reached: the failure is shown and the retries end.
    recorder->setRunningProgramNames ({});
    setAnswer (503);
    advance (3000);
    EXPECT_TRUE (log.contains ("[SorvikV1] engine: Live / Max closed; finishing the Quinor install"));
    // Both conditions are needed: the flag alone could still be showing the end of the earlier
    // waiting pass.
    ASSERT_TRUE (pumpUntil ([this] { return engineRequests() == 1 && passEnded(); }));
    EXPECT_EQ (model.maxDeviceStatus().message, notDownloaded);
    EXPECT_EQ (model.maxDeviceError, notDownloaded);
    EXPECT_FALSE (model.maxDeviceCoordinator->isWaitingForHost());

    setAnswer (302);
    advance (3000);
    advance (3000);
    EXPECT_EQ (engineRequests(), 1) << "nothing is fetched again by itself";

    // The user asks again.
    model.installMaxDevice();
    ASSERT_TRUE (pumpUntil ([this] { return engineRequests() == 2 && passEnded(); }));
    EXPECT_EQ (model.maxDeviceStatus().code, 0);
    EXPECT_FALSE (model.maxDeviceCoordinator->isWaitingForHost());

    advance (3000);
    EXPECT_EQ (engineRequests(), 2);
}

TEST_F (MaxDeviceModelFixture, ADamagedDownloadAfterAWaitIsNotFetchedAgainEveryFewSeconds)
{
    recorder->setRunningProgramNames ({ "Max.exe" });
    model.installMaxDevice();
    ASSERT_TRUE (pumpUntil ([this] { return passEnded(); }));
    ASSERT_TRUE (model.maxDeviceCoordinator->isWaitingForHost());

    recorder->setRunningProgramNames ({});
    // A well-formed but wrong digest lets the pass fetch the archive before it fails, so a retry
    // loop would show up as further CDN requests.
    setAnswer (302, {}, juce::String::repeatedString ("cd", 32));
    advance (3000);
    ASSERT_TRUE (pumpUntil ([this] { return cdnRequests() == 1 && passEnded(); }));
    EXPECT_EQ (model.maxDeviceError, "The downloaded Quinor engine was damaged and was not installed. Try again.");

    for (int i = 0; i < 5; ++i)
        advance (3000);

    // Gives a pass started by mistake some real time to reach the service before the requests are
    // counted.
    pumpBriefly (50);
    EXPECT_EQ (cdnRequests(), 1);
    EXPECT_EQ (engineRequests(), 1);
    EXPECT_TRUE (tempIsEmpty());
}

TEST_F (MaxDeviceModelFixture, AModelClosedDuringAPassStopsAndJoinsIt)
{
    const auto bytes = DevicePackage().archive();
    service.hostBytes ("/cdn/quinor.zip", std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                       { devservice::FileFault::slowBody, 0 });

    // A weak pointer watches the coordinator without keeping it alive, so the test can tell
    // whether anything else still does.
    std::weak_ptr<sorvik::Coordinator> left;
    // Real time, not the manual clock, because the limit below is about how long the destructor
    // truly blocks.
    const auto start = juce::Time::getMillisecondCounter();

    {
        OrvoModel other;
        other.email = "a@b.c";
        other.token = "tok";
        other.installMaxDevice();
        left = other.maxDeviceCoordinator;
        ASSERT_TRUE (pumpUntil ([&] { return other.maxDeviceCoordinator->phase.load() == sorvik::Coordinator::downloading; }));
    }

    // N.B. the stalled transfer would hold the pass for its whole stall time-out if the coordinator
    // only dropped its thread; it is asked to stop and joined before it goes.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);
    // Runs calls and messages the closed model may have left behind, which must neither touch it
    // nor keep its coordinator.
    runDueClockDelays();
    pumpBriefly (50);
    EXPECT_TRUE (left.expired());
    EXPECT_TRUE (tempIsEmpty());
}

TEST_F (MaxDeviceModelFixture, SigningOutStopsARunningPass)
{
    // The archive's headers arrive, then nothing: the pass sits in its download.
    const auto bytes = DevicePackage().archive();
    service.hostBytes ("/cdn/quinor.zip", std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                       { devservice::FileFault::slowBody, 0 });

    model.installMaxDevice();
    ASSERT_TRUE (pumpUntil ([this] { return model.maxDeviceCoordinator->phase.load() == sorvik::Coordinator::downloading; }));

    model.signOut();
    model.email = {};
    model.token = {};
    // Lets the model's due calls run after the session is gone; the pass is then expected to stop
    // by itself.
    advance (100);
    ASSERT_TRUE (pumpUntil ([this] { return passEnded(); }, 5000)) << "the stalled transfer was stopped, not waited out";

    EXPECT_TRUE (log.contains ("[SorvikV1] engine: the session ended; the pass stopped"));
    EXPECT_TRUE (log.anyContaining ("[Install] sorvik: pass ended -> stopped (the session ended)"));
    // A pass stopped by signing out is not a failure, so no error is shown and the status stays 0.
    EXPECT_TRUE (model.maxDeviceError.isEmpty());
    EXPECT_EQ (model.maxDeviceStatus().code, 0);
    EXPECT_FALSE (installed.exists());
    EXPECT_TRUE (tempIsEmpty());

    advance (3000);
    EXPECT_EQ (engineRequests(), 1);
}

TEST_F (MaxDeviceModelFixture, UnauthorisedSignsOutAndFailuresAreShown)
{
    int refused = 0;
    // The callback only counts and leaves email and token set, so the model can start the next
    // pass in this test.
    model.onSessionRefused = [&] { ++refused; };
    setAnswer (401);
    model.installMaxDevice();
    ASSERT_TRUE (pumpUntil ([&] { return passEnded() && refused == 1; }));

    setAnswer (429);
    model.installMaxDevice();
    ASSERT_TRUE (pumpUntil ([this] { return passEnded(); }));
    EXPECT_EQ (model.maxDeviceError, "Too many downloads right now. Try again in a few minutes.");
    EXPECT_TRUE (log.contains ("[Install] sorvik: pass ended -> FAILED (Too many downloads right now. Try again in a few minutes.), rescanned: installed=- latest=1.4.0 update=0"));

    model.email = {};
    model.installMaxDevice();
    // Without an email there is no session to install for, so the call returns without starting a
    // pass.
    EXPECT_FALSE (model.maxDeviceRunning);
}

TEST_F (MaxDeviceModelFixture, ProgressFollowsThePhase)
{
    EXPECT_EQ (model.maxDeviceProgress(), -1.0f);
    model.ensureMaxDeviceCoordinator();
    auto& c = *model.maxDeviceCoordinator;
    // Set by hand so that progress is reported without a real pass, leaving the phase and byte
    // counts under the test's control.
    model.maxDeviceRunning = true;

    struct Case { int phase; juce::int64 done, total; float progress; };
    // The download fills the bar up to 0.85: 500 of 1000 bytes gives 0.5 * 0.85 = 0.425. More
    // bytes than announced stay capped at 0.85, and an unknown total stays at 0. Verifying and
    // installing have fixed values above that, so the bar does not move back between them.
    const Case cases[] {
        { 1, 0, 0, 0.0f },
        { 2, 500, 0, 0.0f },
        { 2, 500, 1000, 0.425f },
        { 2, 2000, 1000, 0.85f },
        { 3, 0, 0, 0.88f },
        { 4, 0, 0, 0.92f },
        { 0, 0, 0, 0.0f },
    };

    for (const auto& k : cases)
    {
        c.phase = k.phase;
        c.bytesDone = k.done;
        c.bytesTotal = k.total;
        EXPECT_FLOAT_EQ (model.maxDeviceProgress(), k.progress);
        EXPECT_FLOAT_EQ (model.activityRow().fraction, k.progress);
        EXPECT_EQ (model.activityRow().phaseText, c.phaseText());
    }

    // No pass exists to clear this flag, and the fixture's destructor waits for the model to stop
    // being busy.
    model.maxDeviceRunning = false;
}

} // namespace
} // namespace brisel::orvolite
