#pragma once

#include "install/SorvikFiles.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace brisel::orvolite
{

/** The Max for Live device's status for the screens. */
struct MaxDeviceStatus
{
    juce::int32 code = 0;       // 0 none, 9 failed, 11 waiting for Ableton Live or Max to close
    juce::String message;
    bool waiting = false;
};

/** The result of one plain HTTP request that follows no redirect. */
struct HttpReply
{
    juce::int32 status = 0;
    juce::String body;
    juce::StringPairArray responseHeaders;
};

/** Blocking; any thread. Nothing is logged. */
HttpReply sendHttpRequest (const juce::String& url, const juce::String& method, const juce::String& body,
                           const juce::String& extraHeaders);

namespace sorvik
{

/** True when a running program is Ableton Live or Max (platform::processes()). */
bool isLiveOrMaxRunning();

/** Runs one install pass of the Max for Live device on a worker thread and publishes its progress. */
class Coordinator
{
public:
    enum Phase : juce::int32 { idle = 0, askingServer = 1, downloading = 2, verifying = 3, installing = 4 };

    struct Settings
    {
        juce::String apiBaseUrl;
        juce::File appDataFolder;
        juce::File packagesFolder;
        juce::File legacyDeviceFolder;
        std::function<bool()> isHostBusy;
        juce::String platform;
        std::function<bool (const juce::File&, juce::String&)> signatureCheck;
        std::function<void()> onUnauthorised;
        std::function<void (const juce::String&)> log;
    };

    explicit Coordinator (Settings settingsToUse);

    /** Asks a running pass to stop and waits for the coordinator's pass thread. */
    ~Coordinator();

    /** Runs install() on the coordinator's own thread, then ended (on that thread). False when the
        previous pass thread is still running. Any thread. */
    bool startPass (std::function<void()> ended);

    /** One pass; blocking; worker thread only. Returns at once when a pass is already running.
        Only a busy host (Live, Max or a held package folder) leaves the coordinator waiting; every
        other failure ends the wait. */
    void install();

    /** Asks the running pass to stop at its next step (the session it runs for ended). Any thread. */
    void requestStop();

    /** Whether the pass runs for this session. */
    bool sessionIs (const juce::String& otherEmail, const juce::String& otherToken) const;

    /** The last pass stopped because its session ended (a sign-out or a refused token). */
    bool wasLastPassStopped() const;

    juce::String phaseText() const;

    void setSession (const juce::String& newEmail, const juce::String& newToken);
    void setStatus (const MaxDeviceStatus& newStatus);
    MaxDeviceStatus getStatus() const;
    juce::String getLastError() const;

    bool isRunning() const         { return running.load(); }
    bool isWaitingForHost() const  { return waitingForHost.load(); }

    /** The User Library of the newest Live, else Documents/Ableton/User Library. */
    static juce::File userLibraryFolder();

    std::atomic<juce::int32> phase { 0 };
    std::atomic<juce::int64> bytesDone { 0 };
    std::atomic<juce::int64> bytesTotal { 0 };

private:
    enum class PassOutcome { succeeded, waiting, failed, stopped };

    PassOutcome runPass();
    PassOutcome stopped();
    bool downloadArchive (const juce::String& address, const juce::File& archive);
    void log (const juce::String& line) const;

    juce::String lastError;
    const Settings settings;
    mutable std::mutex mutex;
    std::atomic<bool> running { false };
    std::atomic<bool> waitingForHost { false };
    std::atomic<bool> stopRequested { false };
    bool lastPassStopped = false;
    MaxDeviceStatus status;
    juce::String email, token;
    std::mutex threadLock;
    std::thread passThread;

    JUCE_DECLARE_NON_COPYABLE (Coordinator)
};

} // namespace sorvik
} // namespace brisel::orvolite
