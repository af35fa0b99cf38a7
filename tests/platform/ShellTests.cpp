/*
 * Checks which addresses may be opened, how a path becomes a file address, and which arguments
 * reach the desktop programs. The LinuxShell tests that succeed start real child processes, but
 * FakePrograms puts scripts first on PATH, so nothing opens on the desktop. Each script writes its
 * arguments to a file, argumentsWritten waits for that file, and the test compares the lines.
 * Scripts must be added before the call they serve, and FakePrograms must outlive the reading,
 * because its end restores PATH and deletes the folder.
 */
#include "platform/Shell.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace brisel::orvolite::platform;
using namespace brisel::orvolite::platform::testing;

TEST (Shell, AddressCheckerTable)
{
    struct Case { const char* address; bool openable; };
    const Case cases[] = {
        { "http://brisel.example/a",        true },
        { "HTTPS://BRISEL.EXAMPLE/",        true },
        { "MailTo:help@brisel.example",     true },
        { "  https://x  ",                  true },
        { "https://x\t",                    true },  // blanks at the ends are trimmed off
        { "javascript:alert(1)",            false },
        { "file:///etc/passwd",             false },
        { "ftp://x",                        false },
        { "-https://x",                     false },
        { "--help",                         false },
        { "",                               false },
        { "   ",                            false },
        { "https://",                       false },
        { "mailto:",                        false },
        { "http:/x",                        false },
        { "https://x\nhttps://y",           false },
        { "https://x\r",                    true },
        { "https://x\r\x01",                false },
        { "https://x\x7f",                  false },
        { "https://x\xc2\x85y",            false },  // NEL, a C1 control in UTF-8
    };

    // Decoding as UTF-8 turns the bytes C2 85 into the single character U+0085, which the checker
    // must see as a control.
    for (const auto& c : cases)
        EXPECT_EQ (isOpenableAddress (juce::String::fromUTF8 (c.address)), c.openable) << c.address;
}

TEST (Shell, FileAddressesArePercentEncoded)
{
    // Each UTF-8 byte outside the unreserved set is encoded, so the two bytes of the u-umlaut give
    // %C3%BC. The comma matters too: dbus-send splits array items at commas.
    EXPECT_EQ (LinuxShell::fileAddressOf (juce::File (juce::CharPointer_UTF8 ("/tmp/a b,c/\xc3\xbc~x-y_z.wav"))),
               "file:///tmp/a%20b%2Cc/%C3%BC~x-y_z.wav");
    // The percent sign itself becomes %25; left alone, a name holding "%3B" would be read back as
    // a semicolon.
    EXPECT_EQ (LinuxShell::fileAddressOf (juce::File ("/tmp/%;$(x)'\"")), "file:///tmp/%25%3B%24%28x%29%27%22");
}

TEST (Shell, RecordingShellRecordsEveryCallAndAnswersAsTold)
{
    RecordingShell recording;
    EXPECT_TRUE (recording.openAddress ("https://x"));
    EXPECT_FALSE (recording.openAddress ("javascript:x")); // refused like the real one, still recorded
    EXPECT_TRUE (recording.openFolder (juce::File ("/tmp/folder")));
    recording.setResult (false);
    EXPECT_FALSE (recording.revealFile (juce::File ("/tmp/folder/file.wav")));
    EXPECT_FALSE (recording.openAddress ("https://x"));

    const auto calls = recording.calls();
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ (calls.size(), 5u);
    EXPECT_EQ (calls[1].kind, RecordingShell::Kind::openAddress);
    EXPECT_EQ (calls[1].text, "javascript:x");
    EXPECT_EQ (calls[2].kind, RecordingShell::Kind::openFolder);
    EXPECT_EQ (calls[2].text, "/tmp/folder");
    EXPECT_EQ (calls[3].kind, RecordingShell::Kind::revealFile);
    EXPECT_EQ (calls[3].text, "/tmp/folder/file.wav");

    // The plain pointer is kept for the comparison, since installShell takes ownership. It must
    // not be used once the previous shell is back.
    auto* installed = new RecordingShell();
    auto previous = installShell (std::unique_ptr<Shell> (installed));
    EXPECT_EQ (&shell(), installed);
    installShell (std::move (previous));
}

namespace
{
    /** A folder put first on PATH holding fake programs that write the arguments they got into a file:
        the count on the first line, then one argument per line. */
    struct FakePrograms
    {
        // Without the rest of PATH just the fakes can be found by name, which lets a test act as
        // if a program were not installed.
        FakePrograms (bool keepRestOfPath = true)
            : path ("PATH", (bin.getFullPathName() + (keepRestOfPath ? ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})
                                                                     : juce::String())).toStdString())
        {
        }

        juce::File add (const juce::String& name, int exitCode = 0)
        {
            const auto out = temp.folder.getChildFile (name + ".args");
            const auto script = bin.getChildFile (name);
            // The arguments go to a .tmp file that is then renamed, so a reader waiting for the
            // final name never sees half of them. For "a b" and "c" the file holds 2, a b, c. The
            // script uses shell built-ins and the full path of mv, so it also runs when PATH holds
            // nothing else. Plain "\n" line ends are asked for because a carriage return would
            // become part of the interpreter's name.
            script.replaceWithText ("#!/bin/sh\n"
                                    "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + out.getFullPathName() + ".tmp'\n"
                                    "/bin/mv '" + out.getFullPathName() + ".tmp' '" + out.getFullPathName() + "'\n"
                                    "exit " + juce::String (exitCode) + "\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
            return out;
        }

        // The order matters: bin is made inside temp, and path is built from bin. In reverse, PATH
        // is restored before the folder is deleted.
        TemporaryFolder temp;
        juce::File bin = [this] { auto folder = temp.folder.getChildFile ("bin"); folder.createDirectory(); return folder; }();
        ScopedEnvironment path;
    };

    /** Polls (bounded) for the file a fake program writes when it has run. */
    juce::StringArray argumentsWritten (const juce::File& out)
    {
        // If the program never runs, the file is missing at the deadline and reads as empty, so
        // the caller's comparison fails instead of hanging.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (! out.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        juce::StringArray lines;
        // Trimming also drops an empty last argument, but the count on the first line still
        // includes it.
        lines.addLines (out.loadFileAsString().trimCharactersAtEnd ("\n"));
        return lines;
    }

    /** Child processes of this process that still exist (running or zombies). */
    int childProcessCount()
    {
        const auto self = juce::String ((int) ::getpid());
        int count = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // The line reads "pid (name) state parent ...", and the name may hold spaces or
            // brackets, so splitting starts after the last ")": "12 (a b) S 345" gives S, then 345
            // as the parent.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            // The size check skips entries without a readable stat file, such as a process that
            // ended during the walk.
            if (fields.size() > 1 && fields[1] == self)
                ++count;
        }

        return count;
    }

    /** Polls (bounded) until every child has been reaped. */
    bool childrenAllReaped()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        // Counts children of the whole process, so one left by an earlier test would also hold
        // this up.
        while (childProcessCount() > 0)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (5);
        }

        return true;
    }
} // namespace

TEST (Shell, XdgOpenGetsTheAddressAsOneUntouchedArgument)
{
    FakePrograms fake;
    const auto out = fake.add ("xdg-open");
    const auto marker = fake.temp / "ran";

    // Had the address passed through a command shell, one of the touch commands would create the
    // marker file.
    const juce::String address = "https://brisel.example/a b?x=1;touch " + marker.getFullPathName()
                               + "&y=$(touch " + marker.getFullPathName() + ")`id`'\"\\ end";

    LinuxShell shell; // its reaper waits for the children while it lives
    ASSERT_TRUE (shell.openAddress ("  " + address + "  "));
    EXPECT_EQ (argumentsWritten (out), juce::StringArray ("1", address));
    // Means something only after the arguments have arrived, when the program has surely been
    // started.
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (childrenAllReaped()); // no zombie is left behind

    // The fake xdg-open would exit with 0, so these refusals come from the shell's own checks.
    EXPECT_FALSE (LinuxShell().openAddress ("javascript:alert(1)"));
    EXPECT_FALSE (LinuxShell().openFolder (fake.temp / "missing"));
    EXPECT_FALSE (LinuxShell().revealFile (fake.temp / "missing"));
}

TEST (Shell, OpenFolderAndRevealByArgumentVector)
{
    FakePrograms fake;
    const auto folder = fake.temp / "Brisel Packs, old";
    const auto file = folder.getChildFile ("kick $1.wav");
    // Also creates the parent folder, which openFolder needs to exist.
    file.create();

    const auto opened = fake.add ("xdg-open");
    // The temporary shell ends with this statement, so the child must still deliver its arguments
    // without it.
    ASSERT_TRUE (LinuxShell().openFolder (folder));
    EXPECT_EQ (argumentsWritten (opened), juce::StringArray ("1", folder.getFullPathName()));

    const auto shown = fake.add ("dbus-send");
    ASSERT_TRUE (LinuxShell().revealFile (file));
    // The comma in the folder name arrives as %2C, which keeps the array at one item.
    EXPECT_EQ (argumentsWritten (shown),
               juce::StringArray ("7", "--session", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                                  "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                  "array:string:" + LinuxShell::fileAddressOf (file), "string:"));
}

TEST (Shell, RevealFallsBackToTheParentFolder)
{
    {
        FakePrograms fake;
        fake.add ("dbus-send", 1); // no file manager answered
        const auto opened = fake.add ("xdg-open");
        const auto file = fake.temp / "a.wav";
        file.create();

        // The shell lives on while the fallback runs: its reaper calls it when dbus-send ends.
        LinuxShell shell;
        // True although dbus-send will fail: the answer does not wait for its exit code, and the
        // fallback follows later.
        ASSERT_TRUE (shell.revealFile (file));
        EXPECT_EQ (argumentsWritten (opened), juce::StringArray ("1", fake.temp.folder.getFullPathName()));
    }

    {
        FakePrograms fake (false); // nothing but the fake xdg-open on PATH: no dbus-send at all
        const auto opened = fake.add ("xdg-open");
        const auto file = fake.temp / "b.wav";
        file.create();

        LinuxShell shell;
        ASSERT_TRUE (shell.revealFile (file));
        EXPECT_EQ (argumentsWritten (opened), juce::StringArray ("1", fake.temp.folder.getFullPathName()));
    }
}
