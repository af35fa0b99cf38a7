#pragma once

#include "catalog/VersionRow.h"
#include "install/ContentDownloader.h"
#include "install/InstallGates.h"

#include <vector>

/*  The model half of the program's own update: what a version row means for the installed
    version, the installer's download job and file name, the two gates before the installer opens,
    and the "[Update]" log lines. Pure functions unless said otherwise; any thread.
*/
namespace brisel::orvolite
{

/** What a version row means for the installed program. */
enum UpdateVerdict : int
{
    unreadable = 0,          // the service gave no row
    noVersionField = 1,      // the row has no latest version
    noInstalledVersion = 2,  // the installed version is empty
    upToDate = 3,
    installedIsNewer = 4,
    noWindowsAddress = 5,    // newer, but no http(s) Windows address
    updateAvailable = 6
};

/** The word the log uses for a verdict ("unreadable" ... "update-available"). */
juce::String updateVerdictWord (UpdateVerdict verdict);

/** The strip's decision on a row; the texts are empty unless show is true. */
struct UpdateStripDecision
{
    bool show = false;
    UpdateVerdict verdict = unreadable;
    juce::String title;
    juce::String youHave;
};

/** The launch-overlay rule's answer. */
struct UpdateOverlayDecision
{
    bool show = false;
    bool required = false;   // the installed version is below the oldest one the service supports
};

/** True for an address the update may be fetched from: "http://" or "https://" after trimming,
    any case. Other schemes (file:, ftp:, "httpx:") never are. */
bool isUpdateAddress (const juce::String& address);

UpdateVerdict computeUpdateVerdict (const juce::String& installed, const VersionRow& row);
UpdateStripDecision decideUpdateStrip (const juce::String& installed, const VersionRow& row, bool silenced);
UpdateOverlayDecision decideUpdateOverlay (const juce::String& installed, const VersionRow& row,
                                           juce::int64 nowSeconds, juce::int64 remindAfter, bool released);

juce::String latestVersionLabel (const juce::String& installed, const VersionRow& row);
juce::String installedVersionLabel (const juce::String& installed, const VersionRow& row);

/** The installer's download: no expected size and no SHA-256 (the gates check the digest). */
ContentDownloader::Job makeUpdateJob (const VersionRow& row, const juce::File& folder);

/** The installer's file name from the address, else "Brisel_Orvo_" + version + ".exe". Always a
    plain name that stays inside the Downloads folder. */
juce::String updateInstallerFileName (const VersionRow& row);

/** "update_remind_after" of the preferences as a whole number; 0 when missing. Reads the disk. */
juce::int64 readRemindAfter();

/** The gates' results before the installer may open: the digest gate, then the signature gate
    only when the digest passed. code is 0 when both passed, else the refusing gate's failure (1-5). */
struct UpdateGateOutcome
{
    std::vector<GateResult> results;
    int code = 0;
};

/** Runs both gates on the file. Blocking (hashes the file, runs the signature tool). */
UpdateGateOutcome runUpdateGates (const juce::File& installer, const juce::String& publishedSha256);

/** The strip text and the log sentence of a refusal code 1-5 (empty for others). */
juce::String updateRefusalStripText (int code);
juce::String updateRefusalLogSentence (int code);

// The "[Update]" lines.
juce::String updateLaunchCheckLine (const juce::String& installed);
juce::String updateVerdictLine (const juce::String& installed, const VersionRow& row, bool barShown,
                                const UpdateOverlayDecision& overlay, juce::int64 remindAfter);
juce::String updateGateLine (const GateResult& result);

} // namespace brisel::orvolite
