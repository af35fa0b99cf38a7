/*
 * Drives a real OrvoModel through download, digest check, opening, disk watch and uninstall, with
 * HTTP served by a local service and time moved by hand. PipelineFixture swaps the process starter
 * and the uninstall registry for recording and in-memory doubles, and its destructor puts the
 * earlier ones back. A test hosts an installer, gives the model a card that points at it, calls a
 * model method, then pumps the message loop until the state or a log line shows the result.
 * SlowInstaller holds a hash in mid-read, so that other events can be placed before its verdict.
 */
#include "base/FileDigest.h"
#include "model/DelayedCall.h"
#include "model/InstallerFile.h"
#include "model/OrvoModel.h"
#include "platform/Clock.h"
#include "platform/system/Processes.h"
#include "platform/system/UninstallRegistry.h"
#include "tests/model/ModelTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisel::orvolite
{
namespace
{

using namespace testing;
using devservice::Reply;

// Counts change notifications. How many the model sends for one step is not fixed here, so a test
// compares the count before and after a step instead of expecting an exact number.
struct Listener : OrvoModel::Listener
{
    void modelChanged() override { ++calls; }
    int calls = 0;
};

/** The stand-in publishes version rows per product; the model, the clock, the processes and the
    registry are the test's own. */
struct PipelineFixture : ::testing::Test
{
    // The model is a member and already exists when this body runs. The route is registered before
    // the service starts, and API_BASE_URL is set afterwards, because the base URL is read from
    // the started service.
    PipelineFixture()
    {
        service.handle ("GET", "/api/getVersion", [this] (const devservice::LoggedRequest& request)
        {
            // Guards digests, which hostInstaller writes from the test body while requests may be
            // served.
            const std::lock_guard<std::mutex> guard (lock);
            const auto id = request.query ("product");
            auto* row = new juce::DynamicObject();
            row->setProperty ("product", id);
            row->setProperty ("latest_version", "1.2.0");
            row->setProperty ("windows_download_url", service.baseUrl() + "/" + id + ".exe");

            // Without a digest the property is left out altogether, which the model reports as
            // row-without-sha256. Asking count first also keeps operator[] from adding an empty
            // entry for the product.
            if (digests.count (id) > 0)
                row->setProperty ("windows_sha256", digests[id]);

            return Reply::json (juce::var (row));
        });

        service.start();
        api = std::make_unique<ScopedEnv> ("API_BASE_URL", service.baseUrl());
        platform::setClockForTesting (&clock);
        // Ownership goes to the platform layer while recorder keeps a plain pointer for the
        // checks. The returned object is what was installed before, and the destructor needs it.
        previousProcesses = platform::installProcesses (std::unique_ptr<platform::Processes> (recorder = new platform::RecordingProcesses()));
        previousRegistry = platform::installUninstallRegistry (std::unique_ptr<platform::UninstallRegistry> (registry = new platform::MemoryUninstallRegistry()));
        model.addListener (&listener);
    }

    // This body runs before the members are destroyed. The listener is declared after the model
    // and so dies first, which is why it is unregistered here. Putting the earlier processes and
    // registry back releases the doubles, so recorder and registry must not be used after that.
    ~PipelineFixture() override
    {
        model.removeListener (&listener);
        platform::installProcesses (std::move (previousProcesses));
        platform::installUninstallRegistry (std::move (previousRegistry));
        platform::setClockForTesting (nullptr);
    }

    /** Hosts an installer script and publishes its digest (or none). */
    juce::String hostInstaller (const juce::String& id, const std::string& bytes, bool publish = true, devservice::FileOptions options = {})
    {
        // The path has to match the windows_download_url that the version row builds, "/" + id +
        // ".exe"; for bravo both give /bravo.exe.
        service.hostBytes ("/" + id + ".exe", bytes, options);

        if (publish)
        {
            const std::lock_guard<std::mutex> guard (lock);
            digests[id] = sha256OfText (bytes);
        }

        return service.baseUrl() + "/" + id + ".exe";
    }

    // Goes through a temporary file because sha256OfFile takes a file, and the digest is read
    // before that file is deleted.
    static juce::String sha256OfText (const std::string& bytes)
    {
        const auto file = juce::File::createTempFile ("digest");
        file.replaceWithData (bytes.data(), bytes.size());
        auto digest = sha256OfFile (file);
        file.deleteFile();
        return digest;
    }

    // The title is the id with its first letter raised, so "bravo" becomes "Bravo", the spelling
    // the title checks expect. An empty url gives a card with nothing to download, which the
    // uninstall test uses.
    CatalogCard plugin (const juce::String& id, const juce::String& url)
    {
        CatalogProduct product;
        product.id = id;
        product.name = id.substring (0, 1).toUpperCase() + id.substring (1);
        product.windowsInstallerURL = url;
        product.latestVersion = "1.2.0";
        return CatalogCard (product);
    }

    /** Moves the clock one watch step on and lets the due calls run. */
    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            // Moves one interval per pass instead of one long jump, so a look that schedules its
            // successor finds it due in the next pass. The clock has to move before the due calls
            // are run, and the pump comes last.
            clock.advance (OrvoModel::watchIntervalMs);
            runDueClockDelays();
            pumpBriefly (10);   // what the due calls posted
        }
    }

    bool downloading() { return model.downloader.snapshot().active; }

    // The version is pasted into the JSON as it is, so it must not hold quotes or backslashes.
    // Calling this again for the same name replaces the version.
    void makeBundleWithVersion (const juce::String& name, const juce::String& version)
    {
        const auto resources = vst3.getChildFile (name + ".vst3").getChildFile ("Contents").getChildFile ("Resources");
        resources.createDirectory();
        resources.getChildFile ("moduleinfo.json").replaceWithText ("{\"Version\": \"" + version + "\"}");
    }

    // The order of these members matters: folders comes first because the paths and environment
    // overrides below are built from its root, and the model comes after them so that it is
    // created with the folders already redirected and destroyed before they are restored.
    ScopedDataFolders folders;
    LogCapture log;
    juce::File vst3 { folders.root.getChildFile ("Common Files/VST3") };
    ScopedEnv common { "CommonProgramFiles", folders.root.getChildFile ("Common Files").getFullPathName() };
    ScopedEnv local { "LOCALAPPDATA", folders.root.getChildFile ("AppData").getFullPathName() };
    devservice::DevService service;
    // Held by pointer because its value, the service's base URL, is read in the constructor body,
    // after the service has started.
    std::unique_ptr<ScopedEnv> api;
    platform::ManualClock clock;
    platform::RecordingProcesses* recorder = nullptr;
    platform::MemoryUninstallRegistry* registry = nullptr;
    std::unique_ptr<platform::Processes> previousProcesses;
    std::unique_ptr<platform::UninstallRegistry> previousRegistry;
    std::mutex lock;
    std::map<juce::String, juce::String> digests;
    OrvoModel model;
    Listener listener;
};

TEST_F (PipelineFixture, OneAtATimeWithPauseResumeAndCancelThroughTheRealDownloader)
{
    devservice::FileOptions slow;
    slow.fault = devservice::FileFault::slowBody;
    // At 32768 bytes a second the 400000 bytes of alpha take about 12 seconds, which leaves room
    // to queue bravo and pause alpha while it is still running.
    slow.bytesPerSecond = 32 * 1024;
    const auto aUrl = hostInstaller ("alpha", std::string (400000, 'a'), true, slow);
    const auto bUrl = hostInstaller ("bravo", "#!/bin/sh\nexit 0\n");
    model.setCardsForTesting ({ plugin ("alpha", aUrl), plugin ("bravo", bUrl) });

    model.requestInstall ("alpha");
    // Waiting for the first bytes makes sure there is something in the .part for the later resume
    // to build on.
    ASSERT_TRUE (pumpUntil ([&] { return downloading() && model.downloader.snapshot().bytesDone > 0; }));
    EXPECT_EQ (model.downloadKindOf ("alpha"), 2);

    model.requestInstall ("bravo");
    EXPECT_TRUE (log.contains ("[Queue] bravo queued behind alpha (1 waiting)"));
    model.requestInstall ("bravo");
    model.requestInstall ("alpha");
    EXPECT_TRUE (log.contains ("[Queue] bravo is already queued - ignored"));
    EXPECT_TRUE (log.contains ("[Queue] alpha is already downloading - ignored"));
    // The two counts differ on purpose: activeDownloadCount takes in the running alpha and the
    // waiting bravo, while queuedCount below covers just the waiting one.
    EXPECT_EQ (model.activeDownloadCount(), 2);
    EXPECT_TRUE (model.isQueued ("bravo"));
    EXPECT_EQ (model.activityRow().kindWord, "PLUGIN INSTALLER");
    EXPECT_EQ (model.activityRow().queuedCount, 1);

    // A pause keeps alpha's .part and lets bravo start.
    const auto alphaFile = installerFileOf (*model.findProduct ("alpha"));
    // The partial file sits beside the final one under the same name plus ".part", so alpha.exe is
    // collected in alpha.exe.part.
    const auto alphaPart = alphaFile.getSiblingFile (alphaFile.getFileName() + ".part");
    model.pauseDownload();
    EXPECT_TRUE (log.contains ("[Download] paused alpha (the .part stays on disk for a resume)"));
    ASSERT_TRUE (pumpUntil ([&] { return log.contains ("[Queue] starting bravo from the queue (0 still waiting)"); }));
    EXPECT_TRUE (alphaPart.existsAsFile());

    ASSERT_TRUE (pumpUntil ([&] { return model.readyInstallerProductId == "bravo"; }));
    EXPECT_EQ (model.installStatusText, juce::String::fromUTF8 ("BRAVO INSTALLER DOWNLOADED \xc2\xb7 PRESS OPEN INSTALLER TO INSTALL IT"));
    EXPECT_EQ (model.justFinishedTitle, "Bravo");
    EXPECT_EQ (model.activityRow().readyInstallerTitle, "Bravo");

    // Bravo's start dropped the paused record: resuming does nothing now.
    EXPECT_EQ (model.pausedKind, 0);
    model.resumeDownload();
    EXPECT_FALSE (log.anyContaining ("[Download] resuming alpha"));

    // Alpha again resumes from its .part; pause, then cancel while nothing runs deletes it.
    model.requestInstall ("alpha");
    ASSERT_TRUE (pumpUntil ([&] { return downloading(); }));
    // The first request to this path was the original download and the second is the resume. A
    // download can count as active before its request has reached the service, so the Range check
    // waits for the second one.
    pumpUntil ([&] { return service.requestsTo ("/alpha.exe").size() >= 2; });
    EXPECT_TRUE (service.requestsTo ("/alpha.exe").back().header ("Range").startsWith ("bytes="));
    model.pauseDownload();
    // Waits until the downloader is idle and the model has let go of the product too, so that the
    // cancel below meets a paused download and not one that is still stopping.
    ASSERT_TRUE (pumpUntil ([&] { return ! downloading() && model.activeProductId.isEmpty(); }));
    EXPECT_EQ (model.activeDownloadCount(), 0) << "a paused download is not counted";
    EXPECT_TRUE (model.activityRow().paused);

    model.cancelDownload();
    EXPECT_FALSE (alphaPart.exists());
    EXPECT_TRUE (log.contains ("[Download] cancelled - partial file deleted"));
    EXPECT_TRUE (log.contains ("[Download] cancelled alpha (the partial file is discarded)"));

    // The just-finished highlight goes after 1500 ms on the clock.
    clock.advance (1500);
    ASSERT_TRUE (pumpUntil ([&] { return model.justFinishedTitle.isEmpty(); }));
}

TEST_F (PipelineFixture, ProgressTextTable)
{
    // A total of 0 means the size is unknown and drops the "/ total" part; a secondsLeft of -1
    // means no estimate and prints as --:--.
    struct Case { double rate; int secondsLeft; juce::int64 done, total; const char* text; };
    // Sizes and rates count in 1024s: 12582912 bytes is 12.0 MB, and 136 seconds is 02:16. The
    // middle rows straddle the change of unit: 921599 rounds to 900 KB/S, while 921600, exactly
    // 900 KB, already prints as 0.9 MB/S. 400000 seconds would be 6666:40, so it is held at
    // 5999:59.
    const Case cases[] {
        { 524288,  136,    12582912, 84410368, "BRAXO 12.0 MB / 80.5 MB \xc2\xb7 512 KB/S \xc2\xb7 02:16 LEFT" },
        { 921599,  5,      1024, 0,            "BRAXO 1.0 KB \xc2\xb7 900 KB/S \xc2\xb7 00:05 LEFT" },
        { 921600,  400000, 1024, 2048,         "BRAXO 1.0 KB / 2.0 KB \xc2\xb7 0.9 MB/S \xc2\xb7 5999:59 LEFT" },
        { 0,       -1,     0, 0,               "BRAXO - \xc2\xb7 -- \xc2\xb7 --:-- LEFT" },
    };

    for (const auto& c : cases)
    {
        ContentDownloader::Snapshot snap;
        snap.currentTitle = "BRAXO";
        snap.bytesPerSecond = c.rate;
        snap.secondsLeft = c.secondsLeft;
        snap.bytesDone = c.done;
        snap.bytesTotal = c.total;
        EXPECT_EQ (OrvoModel::progressTextOf (snap), juce::String::fromUTF8 (c.text));
    }

    // A negative value keeps "size unknown" apart from 0, which would read as a download that has
    // just begun.
    EXPECT_EQ (model.downloadFraction(), -1.0f) << "no size announced yet";
}

TEST_F (PipelineFixture, PrimaryActionDownloadCheckRunWatchAndRescan)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    model.setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", script)) });
    const auto installer = installerFileOf (*model.findProduct ("braxo"));

    // Step 1 means the installer still has to be downloaded and step 2, checked further down, that
    // it is on disk and can be opened. The same runPrimaryAction call does either, depending on
    // this step.
    EXPECT_EQ (model.installStep ("braxo"), 1);
    model.runPrimaryAction ("braxo");
    // Nothing is pumped between the two presses, so the second arrives while the first is still in
    // progress and must not cause another lookup.
    model.runPrimaryAction ("braxo");
    EXPECT_TRUE (log.contains ("[Install] braxo: step=download file=absent url=present"));
    ASSERT_TRUE (pumpUntil ([&] { return model.readyInstallerProductId == "braxo" && ! downloading(); }));
    EXPECT_EQ (service.requestsTo ("/api/getVersion").size(), 1u) << "one lookup for a double press";
    EXPECT_EQ (installer.loadFileAsString(), juce::String (script));

    // Open: the digest is looked up again and checked before the file runs.
    EXPECT_EQ (model.installStep ("braxo"), 2);
    model.runPrimaryAction ("braxo");
    ASSERT_TRUE (pumpUntil ([&] { return ! recorder->calls().empty(); }));
    EXPECT_EQ (recorder->calls()[0].path, installer.getFullPathName());
    EXPECT_TRUE (recorder->calls()[0].arguments.isEmpty());
    EXPECT_TRUE (log.anyContaining ("[PluginDigest] product=braxo stage=open gate=digest PASS sha256="));
    EXPECT_TRUE (log.contains ("[Install] braxo: watching the disk (before: absent, pending=1)"));
    EXPECT_EQ (model.installStatusText, juce::String::fromUTF8 ("BRAXO INSTALLER OPENED \xc2\xb7 FINISH THE WIZARD TO INSTALL"));
    EXPECT_TRUE (model.readyInstallerProductId.isEmpty());

    tick (2);
    EXPECT_EQ (model.installWatchProductId, "braxo") << "nothing on disk yet: keep waiting";

    // The wizard puts the bundle in place; the next look sees it.
    makeBundleWithVersion ("Brisel BRAXO", "1.2.0");
    // Taken just before the look that finds the bundle, so a higher count afterwards shows that
    // listeners were told during the install result and not by an earlier step.
    const auto before = listener.calls;
    tick();
    ASSERT_TRUE (pumpUntil ([&] { return model.installStatusText == "BRAXO INSTALLED (1.2.0)"; }, 2000));
    EXPECT_TRUE (model.findProduct ("braxo")->installed);
    EXPECT_GT (listener.calls, before);
    EXPECT_TRUE (model.installWatchProductId.isEmpty());
    EXPECT_TRUE (log.contains ("[Install] braxo: watch -> installed version=1.2.0"));

    // The status line clears 6000 ms later.
    clock.advance (6000);
    ASSERT_TRUE (pumpUntil ([&] { return model.installStatusText.isEmpty(); }, 2000));
}

// Covers the two ways the check at opening can fail to pass. A file that differs from its
// published digest is deleted; one with no published digest is not started but stays on disk,
// since nothing has shown it to be wrong.
TEST_F (PipelineFixture, OpenRefusesAReplacedFileAndAnUnverifiedOne)
{
    model.setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", "#!/bin/sh\nexit 0\n")),
                                plugin ("glima", hostInstaller ("glima", "#!/bin/sh\nexit 1\n", false)) });

    for (auto* id : { "braxo", "glima" })
    {
        model.requestInstall (id);
        // Downloads run one at a time, so each must be on disk and the downloader idle before the
        // next is requested; otherwise glima would be queued.
        ASSERT_TRUE (pumpUntil ([&] { return isInstallerOnDisk (*model.findProduct (id)) && ! downloading(); }));
    }

    EXPECT_TRUE (log.anyContaining ("[PluginDigest] product=glima stage=download gate=digest UNVERIFIED (no published sha256) source=row-without-sha256 ALARM url="));

    const auto braxo = installerFileOf (*model.findProduct ("braxo"));
    // The file is changed after its download has finished, so the download-stage check has already
    // passed and the one made at opening has to notice.
    braxo.replaceWithText ("something else");
    model.openInstaller ("braxo");
    ASSERT_TRUE (pumpUntil ([&] { return ! braxo.exists(); }));
    EXPECT_EQ (model.installStatusText, "Download check failed. Please try again or contact support.");
    EXPECT_TRUE (log.contains ("[Install] braxo: open REFUSED by the digest gate, file deleted " + braxo.getFullPathName()));

    // Clears braxo's refusal text; without this the wait below would end at once on the old
    // message.
    model.installStatusText = {};
    model.openInstaller ("glima");
    ASSERT_TRUE (pumpUntil ([&] { return model.installStatusText.isNotEmpty(); }));
    EXPECT_TRUE (recorder->calls().empty()) << "no published digest: the installer is not started";
    EXPECT_TRUE (installerFileOf (*model.findProduct ("glima")).existsAsFile());
}

/** An installer file that is a named pipe: whoever hashes it waits in its first read until the
    feeder opens the other end and writes the bytes, which it does only once released. That
    stands in for a large installer that takes long to hash. */
struct SlowInstaller
{
    // mkfifo fails if something already exists at the path, so tests check made before going on.
    // The feeder starts in the body and not in the initialiser list, because lock, wake and
    // released are declared last and must exist before feed uses them.
    SlowInstaller (const juce::File& fileIn, std::string bytesIn, bool holdUntilReleased)
        : file (fileIn), bytes (std::move (bytesIn)), hold (holdUntilReleased)
    {
        file.getParentDirectory().createDirectory();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;

        if (made)
            feeder = std::thread ([this] { feed(); });
    }

    // Releasing first lets the feeder out of either of its waits, so the join can finish. The join
    // has to come before the members go, because destroying a thread that is still joinable ends
    // the process.
    ~SlowInstaller()
    {
        release();

        if (feeder.joinable())
            feeder.join();

        file.deleteFile();
    }

    // The flag changes under the lock so that a feeder about to wait can't miss it. It is not set
    // back, so a test may release early and the destructor can do so again.
    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            released = true;
        }

        wake.notify_all();
    }

    juce::File file;
    std::string bytes;
    bool hold = false;
    bool made = false;
    // Atomic because the feeder sets these two flags while the test thread reads them without the
    // lock. readerOpened tells a test that the hash has really begun.
    std::atomic<bool> readerOpened { false };
    std::atomic<bool> gaveUpWaiting { false };

private:
    void feed()
    {
        // A reader that closes early gives EPIPE here instead of killing the test.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        // The mask applies to the feeder thread alone. With the signal blocked, a write to a
        // closed pipe returns -1, which ends the write loop below.
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

        // The writing end opens only once the hashing side has the pipe open for reading.
        int fd = -1;
        const auto until = juce::Time::getMillisecondCounter() + 20000;

        while (fd < 0 && ! isReleased() && juce::Time::getMillisecondCounter() < until)
        {
            // With O_NONBLOCK, opening a pipe for writing fails at once while nobody reads it. A
            // blocking open would wait without looking at the released flag or the 20 second
            // limit, and the destructor's join would hang if no reader came.
            fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

            if (fd < 0)
                std::this_thread::yield();
        }

        if (fd < 0)
            return;

        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);

        // Set once writes block again, so bytes beyond the pipe's capacity wait for the reader
        // instead of failing.
        readerOpened = true;

        if (hold)
        {
            // Bounded, so a hash that blocks the message thread ends the test instead of hanging it.
            std::unique_lock<std::mutex> held (lock);

            // The predicate is tested before sleeping, so a release that came earlier passes
            // straight through. A false result means ten seconds went by without one.
            if (! wake.wait_for (held, std::chrono::seconds (10), [this] { return released; }))
                gaveUpWaiting = true;
        }

        // A write may take just part of the bytes, so the position moves on by what was accepted.
        // Closing the descriptor afterwards gives the reader its end of file, without which the
        // hash would not finish.
        for (size_t done = 0; done < bytes.size();)
        {
            const auto wrote = ::write (fd, bytes.data() + done, bytes.size() - done);

            if (wrote <= 0)
                break;

            done += (size_t) wrote;
        }

        ::close (fd);
    }

    bool isReleased()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return released;
    }

    std::mutex lock;
    std::condition_variable wake;
    bool released = false;
    std::thread feeder;
};

TEST_F (PipelineFixture, OpeningHashesTheInstallerOffTheMessageThread)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    model.setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", script)) });
    const auto installer = installerFileOf (*model.findProduct ("braxo"));
    SlowInstaller slow (installer, script, true);
    ASSERT_TRUE (slow.made);

    // The pipe already stands at the installer's path, so the primary action goes straight to
    // opening and nothing is downloaded. The digest it is checked against was published by
    // hostInstaller.
    model.runPrimaryAction ("braxo");
    ASSERT_TRUE (pumpUntil ([&] { return slow.readerOpened.load(); }));

    // The hash is waiting for its bytes; the message loop still runs and nothing has started.
    bool posted = false;
    juce::MessageManager::callAsync ([&posted] { posted = true; });
    EXPECT_TRUE (pumpUntil ([&] { return posted; }, 2000));
    EXPECT_FALSE (slow.gaveUpWaiting.load()) << "the message thread waited for the hash";
    EXPECT_TRUE (recorder->calls().empty());
    EXPECT_TRUE (model.digestPending.contains ("braxo"));

    // A second press while the hash runs neither looks up nor hashes again.
    model.openInstaller ("braxo");
    // digestPending already holds braxo, so the count stays at the one lookup made by the first
    // press.
    EXPECT_EQ (service.requestsTo ("/api/getVersion").size(), 1u);

    slow.release();
    ASSERT_TRUE (pumpUntil ([&] { return ! recorder->calls().empty(); }));
    EXPECT_EQ (recorder->calls().size(), 1u);
    EXPECT_EQ (recorder->calls()[0].path, installer.getFullPathName());
    EXPECT_TRUE (log.anyContaining ("[PluginDigest] product=braxo stage=open gate=digest PASS sha256=" + sha256OfText (script)));
    EXPECT_EQ (model.installWatchProductId, "braxo");
    EXPECT_FALSE (model.digestPending.contains ("braxo"));
}

TEST_F (PipelineFixture, AVerdictThatArrivesAfterTheModelIsGoneIsDropped)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    // A separate model, because the fixture's own lives until teardown and this test has to
    // destroy one halfway.
    auto owned = std::make_unique<OrvoModel>();
    owned->setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", script)) });
    const auto installer = installerFileOf (*owned->findProduct ("braxo"));
    // No hold here: the bytes flow as soon as the hash opens the pipe, so the worker can finish
    // without any release from the test.
    SlowInstaller slow (installer, script, false);
    ASSERT_TRUE (slow.made);

    // Handing the digest in directly skips the version lookup, so the path up to the verdict needs
    // no pumping.
    owned->openInstallerChecked ("braxo", plugindigest::fromVersionRow (true, sha256OfText (script), {}));

    // N.B. the message loop isn't run while waiting, so the verdict is still queued when the
    // model goes; only the liveness flag keeps it from touching the dead model (ASan).
    const auto until = juce::Time::getMillisecondCounter() + 10000;

    while (owned->runningWorkers() > 0 && juce::Time::getMillisecondCounter() < until)
        std::this_thread::yield();

    ASSERT_EQ (owned->runningWorkers(), 0);
    owned.reset();
    // Delivers whatever the finished worker left in the queue, now that its model is gone.
    pumpBriefly (50);

    EXPECT_TRUE (recorder->calls().empty());
    EXPECT_FALSE (log.anyContaining ("stage=open"));
}

TEST_F (PipelineFixture, AVerdictForAnEarlierSessionIsDropped)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    model.setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", script)) });
    const auto installer = installerFileOf (*model.findProduct ("braxo"));
    SlowInstaller slow (installer, script, true);
    ASSERT_TRUE (slow.made);

    model.openInstallerChecked ("braxo", plugindigest::fromVersionRow (true, sha256OfText (script), {}));
    // The hash must have begun before the sign-out, and the release comes after it, so the verdict
    // belongs to the earlier session whatever the thread timing.
    ASSERT_TRUE (pumpUntil ([&] { return slow.readerOpened.load(); }));
    model.signOut();
    slow.release();

    // The pending mark goes away even though the verdict is dropped; if it stayed, later attempts
    // to open braxo would be ignored.
    ASSERT_TRUE (pumpUntil ([&] { return model.runningWorkers() == 0 && ! model.digestPending.contains ("braxo"); }));
    pumpBriefly (20);
    EXPECT_TRUE (recorder->calls().empty()) << "no installer starts for a user who has signed out";
}

TEST_F (PipelineFixture, AVerdictForAFileTheCardNoLongerNamesIsDropped)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    model.setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", script)) });
    const auto installer = installerFileOf (*model.findProduct ("braxo"));
    SlowInstaller slow (installer, script, true);
    ASSERT_TRUE (slow.made);

    model.openInstallerChecked ("braxo", plugindigest::fromVersionRow (true, sha256OfText (script), {}));
    ASSERT_TRUE (pumpUntil ([&] { return slow.readerOpened.load(); }));

    // A refresh while the hash runs points the card at another file, which is on disk unchecked.
    model.setCardsForTesting ({ plugin ("braxo", service.baseUrl() + "/Braxo-2.exe") });
    const auto other = installerFileOf (*model.findProduct ("braxo"));
    ASSERT_NE (other, installer);
    other.replaceWithText ("not what was hashed");
    slow.release();

    ASSERT_TRUE (pumpUntil ([&] { return model.runningWorkers() == 0 && ! model.digestPending.contains ("braxo"); }));
    pumpBriefly (20);
    EXPECT_TRUE (recorder->calls().empty()) << "the started file must be the checked one";
}

TEST_F (PipelineFixture, UninstallThroughTheRegisteredUninstaller)
{
    model.setCardsForTesting ({ plugin ("braxo", {}) });
    makeBundleWithVersion ("Brisel BRAXO", "1.0");
    model.rescanInstalled();
    // State 2 is a bundle without a registered uninstaller; state 1, checked below, is one whose
    // uninstaller can be started.
    EXPECT_EQ (model.uninstallState ("braxo"), 2) << "installed, nothing registered";

    model.uninstallProduct ("braxo");
    EXPECT_EQ (model.uninstallStatusText, "INSTALLED MANUALLY. REMOVE IT FROM YOUR VST3 FOLDER");

    // A real uninstaller script that removes the bundle.
    const auto script = folders.root.getChildFile ("unins000.sh");
    // The explicit "\n" matters: JUCE writes "\r\n" by default, and the system would then look for
    // an interpreter named "/bin/sh\r".
    script.replaceWithText ("#!/bin/sh\nrm -rf \"" + vst3.getChildFile ("Brisel BRAXO.vst3").getFullPathName() + "\"\n", false, false, "\n");
    script.setExecutePermission (true);
    auto* key = new juce::DynamicObject();
    key->setProperty ("DisplayName", "Brisel Braxo");
    key->setProperty ("Publisher", "Brisel");
    // The quotes mark where the path ends, so the recorded call below has /SILENT as its sole
    // argument.
    key->setProperty ("QuietUninstallString", "\"" + script.getFullPathName() + "\" /SILENT");
    registry->writeKey ("HKLM", "Braxo_is1", juce::var (key));
    EXPECT_EQ (model.uninstallState ("braxo"), 1);

    // The recording double first: a declined start is a cancel, and it clears after 4000 ms.
    recorder->setResult (platform::StartResult::cancelled);
    model.uninstallProduct ("braxo");
    EXPECT_EQ (model.uninstallStatusText, "UNINSTALL CANCELLED");
    EXPECT_TRUE (log.contains ("[Uninstall] braxo: launching Brisel Braxo uninstaller (HKLM, quiet)"));
    EXPECT_TRUE (log.contains ("[Uninstall] braxo: launch -> cancelled-by-user"));
    ASSERT_EQ (recorder->calls().size(), 1u);
    EXPECT_EQ (recorder->calls()[0].arguments, juce::StringArray ("/SILENT"));
    clock.advance (4000);
    ASSERT_TRUE (pumpUntil ([&] { return model.uninstallStatusText.isEmpty(); }, 2000));

    // Then a real spawn, and the removal watch sees the bundle go.
    auto recording = platform::installProcesses (std::make_unique<platform::LinuxProcesses>());
    model.uninstallProduct ("braxo");
    EXPECT_EQ (model.uninstallStatusText, "REMOVING BRAXO...");
    EXPECT_EQ (model.uninstallingProductId, "braxo");
    model.uninstallProduct ("braxo"); // one at a time
    ASSERT_TRUE (pumpUntil ([&] { return ! vst3.getChildFile ("Brisel BRAXO.vst3").exists(); }));
    tick();
    ASSERT_TRUE (pumpUntil ([&] { return model.uninstallStatusText == "BRAXO REMOVED"; }, 2000));
    EXPECT_TRUE (log.contains ("[Uninstall] braxo: disk scan no longer finds it - REMOVED"));
    EXPECT_FALSE (model.findProduct ("braxo")->installed);
    platform::installProcesses (std::move (recording));
}

// The same version is on disk before and after, so the watch can't tell a finished reinstall from
// one that never happened. It gives up after a fixed number of looks: 90 leave it waiting and the
// 91st settles it, with an empty status line instead of a claim that the product was installed.
TEST_F (PipelineFixture, ReinstallOfTheSameVersionSettlesAfterTheLastLook)
{
    const std::string script = "#!/bin/sh\nexit 0\n";
    model.setCardsForTesting ({ plugin ("braxo", hostInstaller ("braxo", script)) });
    makeBundleWithVersion ("Brisel BRAXO", "1.2.0");
    model.rescanInstalled();
    model.requestInstall ("braxo");
    ASSERT_TRUE (pumpUntil ([&] { return isInstallerOnDisk (*model.findProduct ("braxo")) && ! downloading(); }));

    model.openInstaller ("braxo");
    ASSERT_TRUE (pumpUntil ([&] { return model.installWatchProductId == "braxo"; }));

    tick (90);
    EXPECT_EQ (model.installWatchProductId, "braxo") << "90 looks so far";
    tick();
    ASSERT_TRUE (pumpUntil ([&] { return model.installWatchProductId.isEmpty(); }, 2000));
    EXPECT_TRUE (log.contains ("[Install] braxo: watch -> settled version=1.2.0"));
    EXPECT_TRUE (model.installStatusText.isEmpty());
}

} // namespace
} // namespace brisel::orvolite
