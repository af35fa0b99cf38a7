/*
 * Exercises the platform layer against the real file system, real child processes and signatures
 * made on the spot. The tests plant a value, call the class under test and compare what comes
 * back. Where the machine's own state would decide the outcome, a test swaps in its own:
 * environment variables, the installed shell or a made-up process folder. A spawned script reports
 * through a file it writes, so its result is read after waiting for that file.
 */
#include "platform/Shell.h"
#include "platform/system/Processes.h"
#include "platform/system/SignatureCheck.h"
#include "platform/system/UninstallRegistry.h"
#include "platform/system/Vst3Folders.h"
#include "tests/TestSupport.h"
#include "tests/platform/system/SigningFixture.h"

namespace brisel::orvolite::platform
{
namespace
{

using namespace testing;

// The maker's file appears under both checkers, ok with one bundle and untrusted-root with the
// other, so the bundle decides and not the file. Rows with a result other than ok also expect an
// empty signer and thumbprint: a name is reported for a verified signature alone.
TEST (SignatureCheck, VerifiesTestMadeSignaturesAndReadsTheSigner)
{
    SigningFixture signing;
    ASSERT_TRUE (signing.ok);

    const auto maker = signing.signedBy ("maker", "maker.exe");
    const auto other = signing.signedBy ("other", "other.exe");

    const auto tampered = signing.tamperedCopyOf (maker, "tampered.exe");
    // Without this stop, a copy that was not written would come back as missing-file and hide what
    // the bad-digest row is about.
    ASSERT_TRUE (tampered.existsAsFile());

    OsslSigncodeChecker trusting ([&] { return signing.trustBundle(); });
    OsslSigncodeChecker foreign ([&] { return signing.otherTrustBundle(); });

    struct Case { const char* what; SignatureChecker& checker; juce::File file; const char* result; const char* signer; juce::String thumbprint; };
    const Case cases[] {
        { "the maker's signature",      trusting, maker,                     "ok",             "Dorvane",       signing.thumbprintOf ("maker") },
        { "another company's",          trusting, other,                     "ok",             "Another Maker", signing.thumbprintOf ("other") },
        { "unsigned",                   trusting, signing.unsigned_(),       "no-signature",   "",              "" },
        { "changed after signing",      trusting, tampered,                  "bad-digest",     "",              "" },
        { "root not in the bundle",     foreign,  maker,                     "untrusted-root", "",              "" },
        { "missing file",               trusting, signing.file ("gone.exe"), "missing-file",   "",              "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto report = c.checker.verify (c.file);
        EXPECT_EQ (report.result, c.result);
        EXPECT_EQ (report.signer, c.signer);
        EXPECT_EQ (report.thumbprint, c.thumbprint);
    }

    EXPECT_EQ (signing.thumbprintOf ("maker").length(), 40);
}

TEST (UninstallRegistry, FileBackedKeysPerViewAndOnlyPlainNames)
{
    const auto root = makeUniqueTempFolder ("orvo-registry");
    FileUninstallRegistry registry (root);

    auto key = juce::var (new juce::DynamicObject());
    key.getDynamicObject()->setProperty ("DisplayName", "Brisel BRAXO");
    key.getDynamicObject()->setProperty ("EstimatedSize", 12);

    EXPECT_TRUE (registry.writeKey ("HKLM", "Braxo_is1", key));
    EXPECT_TRUE (registry.writeKey ("HKCU", "Aaa", key));
    EXPECT_TRUE (root.getChildFile ("HKLM").getChildFile ("Braxo_is1.json").existsAsFile());

    // The key name becomes a file name, as in HKLM/Braxo_is1.json, so an empty name, a dot name or
    // one holding a separator must be refused. The backslash is refused too, though Linux would
    // take it as an ordinary character.
    for (auto* bad : { "", ".", "..", "../escape", "a/b", "a\\b" })
        EXPECT_FALSE (registry.writeKey ("HKLM", bad, key)) << bad;

    EXPECT_FALSE (registry.writeKey ("HKEY_OTHER", "Key", key));

    // The name comes back without .json, Aaa stays in its own view, and the refused writes above
    // have left no key here.
    EXPECT_EQ (registry.keyNames ("HKLM"), juce::StringArray ("Braxo_is1"));
    EXPECT_EQ (registry.keyNames ("HKLM32"), juce::StringArray());
    EXPECT_EQ (registry.readKey ("HKLM", "Braxo_is1").getProperty ("DisplayName", {}).toString(), "Brisel BRAXO");
    EXPECT_TRUE (registry.readKey ("HKLM", "Missing").isVoid());

    // A key file that is not a JSON object counts as a key that cannot be opened.
    root.getChildFile ("HKLM").getChildFile ("Broken.json").replaceWithText ("[1, 2");
    EXPECT_TRUE (registry.readKey ("HKLM", "Broken").isVoid());
    root.getChildFile ("HKLM").getChildFile ("List.json").replaceWithText ("[{\"DisplayName\": \"Brisel BRAXO\"}]");
    EXPECT_TRUE (registry.readKey ("HKLM", "List").isVoid());

    EXPECT_TRUE (registry.removeKey ("HKLM", "Braxo_is1"));
    EXPECT_TRUE (registry.readKey ("HKLM", "Braxo_is1").isVoid());
    root.deleteRecursively();
}

TEST (Vst3Folders, EnvironmentFirstThenTheLinuxPlaces)
{
    struct Case { const char* common; const char* local; const char* home; const char* machine; const char* user; };
    // CommonProgramFiles is trimmed, so "  /c  " gives /c/VST3. A relative path counts as no
    // value, just like an empty one. The fallbacks differ: the machine folder becomes the fixed
    // /usr/lib/vst3, the user folder becomes .vst3 under HOME.
    const Case cases[] {
        { "/c/Common Files", "/l/AppData", "/h", "/c/Common Files/VST3", "/l/AppData/Programs/Common/VST3" },
        { "  /c  ",          "",           "/h", "/c/VST3",              "/h/.vst3" },
        { "",                "",           "/h", "/usr/lib/vst3",        "/h/.vst3" },
        { "relative",        "relative",   "/h", "/usr/lib/vst3",        "/h/.vst3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.common);
        ScopedEnv common ("CommonProgramFiles", c.common), local ("LOCALAPPDATA", c.local), home ("HOME", c.home);
        EXPECT_EQ (machineVst3Folder().getFullPathName(), c.machine);
        EXPECT_EQ (userVst3Folder().getFullPathName(), c.user);
    }
}

TEST (Processes, SpawnsTheFileWithItsArgumentsAndNoShell)
{
    const auto folder = makeUniqueTempFolder ("orvo-spawn");
    const auto script = folder.getChildFile ("helper.sh");
    const auto out = folder.getChildFile ("out.txt");
    // The script prints each argument followed by a bar into a temporary name and then renames it,
    // so whoever sees out.txt sees the whole text. The explicit "\n" matters: JUCE writes "\r\n"
    // by default, and the kernel would then look for an interpreter whose name ends in a carriage
    // return.
    script.replaceWithText ("#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out.getFullPathName() + ".tmp\"\nmv \"" + out.getFullPathName() + ".tmp\" \"" + out.getFullPathName() + "\"\n", false, false, "\n");
    script.setExecutePermission (true);

    LinuxProcesses processes;

    // An argument with a shell metacharacter arrives as one plain argument.
    EXPECT_EQ (processes.startFile (script, { "one two", "$(touch injected)", "x;y" }), StartResult::started);
    ASSERT_TRUE (pumpUntil ([&] { return out.existsAsFile(); }));
    // The bars show the argument boundaries. Split at the space, the first argument would read
    // "one|two|", and a shell expanding the second would leave it empty, because touch prints
    // nothing.
    EXPECT_EQ (out.loadFileAsString(), "one two|$(touch injected)|x;y|");
    EXPECT_FALSE (folder.getChildFile ("injected").exists());

    // The first run's output has to go, or the next wait would end at once on the old text.
    out.deleteFile();
    // Here the arguments come as one command line. It is split at the space outside the quotes,
    // the quotes are dropped and the backslashes stay as they are, which gives two arguments.
    EXPECT_EQ (processes.runUninstaller (script, "/S \"/D=C:\\Program Files\\X\""), StartResult::started);
    ASSERT_TRUE (pumpUntil ([&] { return out.existsAsFile(); }));
    EXPECT_EQ (out.loadFileAsString(), "/S|/D=C:\\Program Files\\X|");

    EXPECT_EQ (processes.startFile (folder.getChildFile ("missing.sh"), {}), StartResult::failed);

    const auto notExecutable = folder.getChildFile ("plain.txt");
    notExecutable.replaceWithText ("#!/bin/sh\n", false, false, "\n");
    EXPECT_EQ (processes.startFile (notExecutable, {}), StartResult::failed);

    folder.deleteRecursively();
}

TEST (Processes, AWindowsProgramIsShownInTheFileManagerAndNeverRun)
{
    const auto folder = makeUniqueTempFolder ("orvo-pe");
    const auto marker = folder.getChildFile ("ran.txt");
    const auto installer = folder.getChildFile ("braxo-setup.exe");
    // Begins like a PE, but would also run as a script if it were ever executed.
    installer.replaceWithText ("MZ=1; touch \"" + marker.getFullPathName() + "\"\n", false, false, "\n");
    installer.setExecutePermission (true);

    // Ownership passes to installShell; the raw pointer is kept to read the recorded calls. Use it
    // only until the previous shell is put back below.
    auto* recording = new RecordingShell();
    auto previous = installShell (std::unique_ptr<Shell> (recording));

    LinuxProcesses processes;
    EXPECT_EQ (processes.startFile (installer, {}), StartResult::started);
    ASSERT_EQ (recording->calls().size(), 1u);
    EXPECT_EQ (recording->calls()[0].kind, RecordingShell::Kind::revealFile);
    EXPECT_EQ (recording->calls()[0].text, installer.getFullPathName());

    // When the shell cannot reveal the file, startFile reports failed and does not fall back to
    // running it, which the marker check below confirms.
    recording->setResult (false);
    EXPECT_EQ (processes.startFile (installer, {}), StartResult::failed);

    installShell (std::move (previous));
    EXPECT_FALSE (marker.exists());
    folder.deleteRecursively();
}

TEST (Processes, RunningProgramNamesAreTheBasenamesOfArgvZero)
{
    const auto proc = makeUniqueTempFolder ("orvo-proc");
    auto write = [&] (const char* pid, const std::string& cmdline)
    {
        proc.getChildFile (pid).createDirectory();
        proc.getChildFile (pid).getChildFile ("cmdline").replaceWithData (cmdline.data(), cmdline.size());
    };

    // The length is passed because a plain C string would end at the first NUL. Here 17 characters
    // of path, a NUL, 6 characters of flag and a NUL make 25.
    write ("12", std::string ("/opt/Ableton/Live\0--flag\0", 25));
    write ("13", std::string ("Max\0", 4));
    write ("14", "");                                   // a kernel thread
    write ("self", std::string ("/bin/ignored\0", 13)); // not a process number

    auto names = LinuxProcesses::programNamesIn (proc);
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ("Live", "Max"));

    // This reads the live process list, in which the test program must find itself, so the name
    // has to match the built executable.
    EXPECT_TRUE (LinuxProcesses().runningProgramNames().contains ("orvo_platform_system_tests"));
    proc.deleteRecursively();
}

} // namespace
} // namespace brisel::orvolite::platform
