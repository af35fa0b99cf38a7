/*
 * Covers the small platform pieces that the rest builds on: user folders, process start time,
 * hashing, random bytes and the mute switch for notifications. Parsing is tested with tables of
 * text and expected results, with no system involved. Where the code reads the environment or a
 * system source, the tests set variables for one scope or install an override, then remove it and
 * check that the normal answer returns.
 */
#include "platform/Crypto.h"
#include "platform/Folders.h"
#include "platform/Notifications.h"
#include "platform/ProcessInfo.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brisel::orvolite::platform;
using namespace brisel::orvolite::platform::testing;

TEST (Folders, ReadUserDirTable)
{
    const juce::String home = "/home/ada";

    // An empty expected string means that no usable folder was found, and the caller is left to
    // pick its own default.
    struct Case { const char* text; const char* key; const char* expected; };
    // A value that names the home folder itself counts as switched off, with or without the slash.
    // Values must start with $HOME or "/", so "Music" alone is refused, and so is the bare root.
    // Quotes are optional, a trailing slash is dropped, and the key has to match in full up to the
    // "=".
    const Case cases[] = {
        { "XDG_MUSIC_DIR=\"$HOME/Music\"",                  "XDG_MUSIC_DIR",     "/home/ada/Music" },
        { "XDG_MUSIC_DIR=$HOME/Tunes",                      "XDG_MUSIC_DIR",     "/home/ada/Tunes" },
        { "XDG_MUSIC_DIR=\"/srv/music/\"",                  "XDG_MUSIC_DIR",     "/srv/music" },
        { "XDG_MUSIC_DIR=\"$HOME/My Music\"",               "XDG_MUSIC_DIR",     "/home/ada/My Music" },
        { "  XDG_DOWNLOAD_DIR = \"$HOME/Down\"  ",          "XDG_DOWNLOAD_DIR",  "" },  // blank before '=' is not the key
        { "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\r\n",            "XDG_DOWNLOAD_DIR",  "/home/ada/Down" },
        { "XDG_DESKTOP_DIR=\"$HOME/Desktop\"",              "XDG_MUSIC_DIR",     "" },  // missing key
        { "XDG_MUSIC_DIRS=\"$HOME/Other\"",                 "XDG_MUSIC_DIR",     "" },  // a longer key is another key
        { "# XDG_MUSIC_DIR=\"$HOME/Commented\"",            "XDG_MUSIC_DIR",     "" },
        { "# XDG_MUSIC_DIR=\"/x\"\nXDG_MUSIC_DIR=\"$HOME/Real\"", "XDG_MUSIC_DIR", "/home/ada/Real" },
        { "XDG_MUSIC_DIR=\"$HOME/\"",                       "XDG_MUSIC_DIR",     "" },  // switched off
        { "XDG_MUSIC_DIR=\"$HOME\"",                        "XDG_MUSIC_DIR",     "" },
        { "XDG_MUSIC_DIR=\"Music\"",                        "XDG_MUSIC_DIR",     "" },  // relative
        { "XDG_MUSIC_DIR=\"\"",                             "XDG_MUSIC_DIR",     "" },
        { "XDG_MUSIC_DIR=\"/\"",                            "XDG_MUSIC_DIR",     "" },
        { "",                                               "XDG_MUSIC_DIR",     "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LinuxFolders::readUserDir (c.text, c.key, home), juce::String (c.expected)) << c.text;

    // A home given with a trailing slash still gives single slashes.
    EXPECT_EQ (LinuxFolders::readUserDir ("XDG_MUSIC_DIR=\"$HOME/Music\"", "XDG_MUSIC_DIR", "/home/ada/"),
               "/home/ada/Music");
}

TEST (Folders, HonoursXdgVariablesAndFallsBackToHome)
{
    TemporaryFolder temp;
    const auto home = temp / "home";
    const auto config = temp / "cfg";
    config.createDirectory();
    config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Klang\"\n"
                                                            "XDG_DOWNLOAD_DIR=\"$HOME/\"\n");

    // Stays in force for both halves of the test; the inner scopes change only the two XDG
    // variables.
    ScopedEnvironment homeVariable ("HOME", home.getFullPathName().toStdString());

    {
        ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.getFullPathName().toStdString());
        ScopedEnvironment dataHome ("XDG_DATA_HOME", (temp / "data").getFullPathName().toStdString());
        // Created after the variables are set, and again in each round below, so that each object
        // sees the environment it is tested with.
        const LinuxFolders folders;

        EXPECT_EQ (folders.dataFolder(), config.getChildFile ("Brisel"));
        EXPECT_EQ (folders.dataHome(), temp / "data");
        EXPECT_EQ (folders.musicFolder(), home.getChildFile ("Klang"));
        // The file switches this folder off with "$HOME/", so the answer falls back to the usual
        // name under home. The documents folder isn't mentioned in the file at all and falls back
        // in the same way.
        EXPECT_EQ (folders.downloadsFolder(), home.getChildFile ("Downloads"));
        EXPECT_EQ (folders.documentsFolder(), home.getChildFile ("Documents"));
    }

    // Unset, relative and empty are treated alike: the XDG rules call for an absolute path, and
    // anything else counts as not set. The music folder is back to "Music" because the file that
    // named "Klang" is no longer where the code looks.
    for (std::optional<std::string> unusable : { std::optional<std::string>(), std::optional<std::string> ("relative/cfg"),
                                                 std::optional<std::string> ("") })
    {
        ScopedEnvironment configHome ("XDG_CONFIG_HOME", unusable);
        ScopedEnvironment dataHome ("XDG_DATA_HOME", unusable);
        const LinuxFolders folders;

        EXPECT_EQ (folders.dataFolder(), home.getChildFile (".config/Brisel"));
        EXPECT_EQ (folders.dataHome(), home.getChildFile (".local/share"));
        EXPECT_EQ (folders.musicFolder(), home.getChildFile ("Music"));
    }
}

TEST (ProcessInfo, ParseStartTimeTable)
{
    // Fields 3..21 before the start time (field 22), then a few after it.
    auto stat = [] (const juce::String& command, const juce::String& startTicks)
    {
        // The command name is inserted unescaped, as the kernel does it, so it may itself contain
        // blanks and brackets. The start time is therefore found by counting from the last closing
        // bracket.
        return "4242 (" + command + ") S 1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 "
             + startTicks + " 12345678 300 18446744073709551615\n";
    };

    // 1000 s since boot now, at a wall clock of 1700000000000.5 ms.
    const double sinceBoot = 1000000.0, wall = 1700000000000.5;
    const long hz = 100;

    struct Case { juce::String self; long ticks; double sinceBootMs; std::optional<juce::int64> expected; };
    // Boot was at 1700000000000.5 - 1000000 = 1699999000000.5 ms. At 100 ticks a second, 250 ticks
    // are 2500 ms, which gives 1699999002500.5 and rounds up to ...2501. At 250 ticks a second one
    // tick is 4 ms, hence ...0005. 100000 ticks land exactly on now and are accepted; one more
    // would be 10 ms in the future and gives no value, as do a tick rate of zero and a number with
    // a letter in it.
    const Case cases[] = {
        { stat ("orvo", "250"),                hz,  sinceBoot, 1699999002501 },  // started 2.5 s after boot
        { stat ("my prog", "250"),             hz,  sinceBoot, 1699999002501 },
        { stat ("a) b (c) 1 2 3", "250"),      hz,  sinceBoot, 1699999002501 },
        { stat ("))", "1"),                    250, sinceBoot, 1699999000005 },
        { stat ("orvo", "100000"),             hz,  sinceBoot, 1700000000001 },  // started just now
        { stat ("orvo", "100001"),             hz,  sinceBoot, std::nullopt },   // later than now
        { stat ("orvo", "25x"),                hz,  sinceBoot, std::nullopt },
        { stat ("orvo", "250"),                0,   sinceBoot, std::nullopt },
        { "4242 (orvo) S 1 2 3",               hz,  sinceBoot, std::nullopt },   // too few fields
        { "4242 orvo S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22", hz, sinceBoot, std::nullopt },
        { "",                                  hz,  sinceBoot, std::nullopt },
        { "garbage ) x y",                     hz,  sinceBoot, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseProcessStartTimeMs (c.self, c.ticks, c.sinceBootMs, wall), c.expected) << c.self;
}

TEST (ProcessInfo, AFreshProcessStartsWhenTheWallClockSaysItDid)
{
    // A child made now reports its own start; with whole-second boot times it was up to 1 s out.
    int pipeEnds[2];
    // The child has its own copy of memory after the fork, so its answer has to come back through
    // a pipe.
    ASSERT_EQ (::pipe (pipeEnds), 0);

    // Taken before the fork, so the child can't have started earlier than this, apart from
    // rounding.
    const auto before = juce::Time::currentTimeMillis();
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // A failed lookup is sent as -1, which the lower bound below then rejects. The child
        // leaves through _exit, so it runs neither the remaining tests nor the parent's exit
        // handlers.
        const auto start = processStartTimeMs().value_or (-1);
        [[maybe_unused]] const auto written = ::write (pipeEnds[1], &start, sizeof (start));
        ::_exit (0);
    }

    juce::int64 start = 0;
    // Blocks until the child has written, so the time taken next is later than the child's start
    // and can serve as the upper bound.
    const auto got = ::read (pipeEnds[0], &start, sizeof (start));
    const auto after = juce::Time::currentTimeMillis();
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    int status = 0;
    ::waitpid (child, &status, 0);

    // Checked before the value is used: a short or failed read would leave start at 0 or half
    // filled.
    ASSERT_EQ (got, (ssize_t) sizeof (start));
    // Length of a tick in whole milliseconds, for example 10 at 100 ticks a second. The lower
    // bound allows for one tick and one more millisecond of rounding.
    const auto tickMs = 1000 / sysconf (_SC_CLK_TCK);

    // The kernel counts the start in ticks, so it may read up to one tick early.
    EXPECT_GE (start, before - tickMs - 1) << "before fork " << before << ", after " << after;
    EXPECT_LE (start, after + 1) << "before fork " << before << ", after " << after;
}

TEST (ProcessInfo, StartTimeIsBeforeNowAndCanBeFixed)
{
    const auto start = processStartTimeMs();
    ASSERT_TRUE (start.has_value());
    const auto now = juce::Time::currentTimeMillis();
    EXPECT_LE (*start, now + 1000);
    // The test program is expected to have started within the last hour, which catches a result in
    // the wrong unit or counted from boot.
    EXPECT_GT (*start, now - 3600 * 1000);

    // An override with no value is not the same as no override: it makes the lookup report
    // failure. That is why going back to the real time needs a separate reset call.
    setProcessStartTimeForTesting (std::nullopt);
    EXPECT_FALSE (processStartTimeMs().has_value());
    setProcessStartTimeForTesting (12345);
    EXPECT_EQ (processStartTimeMs(), 12345);
    resetProcessStartTimeForTesting();
    // The same value as at the start, so the real answer is stable and the override has left no
    // trace.
    EXPECT_EQ (processStartTimeMs(), start);
}

TEST (Crypto, Sha256KnownVectorsWholeAndSplit)
{
    const std::string million (1000000, 'a');

    struct Case { std::string input; const char* digest; };
    // The third input is 56 bytes long, the first length at which the end mark and the eight-byte
    // length no longer fit into the same 64-byte block. The million letters go through many
    // blocks.
    const Case cases[] = {
        { "",    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (sha256Hex (c.input.data(), c.input.size()), c.digest);

        // Every split point inside the 64-byte block boundaries gives the same digest.
        for (size_t split : { size_t (0), size_t (1), size_t (55), size_t (56), size_t (63), size_t (64), size_t (65) })
        {
            // Short inputs use just the split points they have: the empty one is split at 0, "abc"
            // at 0 and 1. A split at 0 or at the very end passes an empty piece, which update must
            // accept.
            if (split > c.input.size())
                continue;

            Sha256 hash;
            EXPECT_TRUE (hash.update (c.input.data(), split));
            EXPECT_TRUE (hash.update (c.input.data() + split, c.input.size() - split));
            EXPECT_EQ (hash.finishHex(), c.digest) << "split at " << split;
        }
    }

    // The one-call form returns raw bytes instead of text, so it is turned into hex before it is
    // compared with the same digest.
    const auto block = sha256 ("abc", 3);
    EXPECT_EQ (toHex (block.getData(), block.getSize()), cases[1].digest);
}

TEST (Crypto, Sha256FinishesOnce)
{
    Sha256 hash;
    hash.update ("abc", 3);
    // The first finish gives the 32 bytes and closes the object. Afterwards finishHex returns an
    // empty string and update returns false, so a second use can't pass for a valid digest.
    EXPECT_EQ (hash.finish().getSize(), 32u);
    EXPECT_TRUE (hash.finishHex().isEmpty());
    EXPECT_FALSE (hash.update ("abc", 3));
}

TEST (Crypto, RandomBytesFromRealTestAndFailingSources)
{
    unsigned char first[32] {}, second[32] {};
    // Both calls use the real source. Two equal results, or one of all zeros, would mean that the
    // buffer wasn't filled; by chance that is practically impossible with 32 bytes.
    ASSERT_TRUE (randomBytes (first, sizeof (first)));
    ASSERT_TRUE (randomBytes (second, sizeof (second)));
    EXPECT_NE (toHex (first, 32), toHex (second, 32));
    EXPECT_NE (toHex (first, 32), juce::String::repeatedString ("00", 32));

    // The source is asked for the exact size wanted, so four bytes of 0xab show as "abababab" in
    // hex.
    setRandomSourceForTesting ([] (void* destination, size_t size)
    {
        std::memset (destination, 0xab, size);
        return true;
    });
    unsigned char fixed[4] {};
    EXPECT_TRUE (randomBytes (fixed, sizeof (fixed)));
    EXPECT_EQ (toHex (fixed, 4), "abababab");

    // A source that fails must be passed on as false and not replaced by something weaker, so
    // callers have to check the result.
    setRandomSourceForTesting ([] (void*, size_t) { return false; });
    EXPECT_FALSE (randomBytes (fixed, sizeof (fixed)));

    // An empty function brings back the real source. The override is process-wide, so leaving it
    // set would affect tests that run later.
    setRandomSourceForTesting ({});
    EXPECT_TRUE (randomBytes (fixed, sizeof (fixed)));
}

TEST (Notifications, MutedOnlyWhenTheVariableSaysOneOrATestSaysSo)
{
    struct Case { std::optional<std::string> variable; bool muted; };
    // Blanks around the value are ignored, but after that only "1" mutes; "true" does not.
    const Case cases[] = { { std::nullopt, false }, { "1", true }, { " 1 ", true }, { "0", false },
                           { "true", false }, { "", false } };

    for (const auto& c : cases)
    {
        ScopedEnvironment variable ("ORVO_NOTIFICATIONS_MUTED", c.variable);
        EXPECT_EQ (notificationsMutedByUser(), c.muted) << c.variable.value_or ("(unset)");
    }

    ScopedEnvironment variable ("ORVO_NOTIFICATIONS_MUTED", "1");
    // The override is tried in both directions with the variable fixed at "1". False wins over the
    // variable, so the override comes first, and removing it lets the variable decide again.
    setNotificationsMutedForTesting (false);
    EXPECT_FALSE (notificationsMutedByUser());
    setNotificationsMutedForTesting (true);
    EXPECT_TRUE (notificationsMutedByUser());
    setNotificationsMutedForTesting (std::nullopt);
    EXPECT_TRUE (notificationsMutedByUser());
}
