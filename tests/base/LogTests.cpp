/*
 * Checks the log file from both ends: how the file logger opens, cuts, stamps and protects its
 * file, and how text is redacted and escaped on the way in. The logger tests construct a logger on
 * a path below the temporary root, write through it directly or as the current JUCE logger, then
 * compare the raw bytes on disk. The redaction tests need no file and run tables of input and
 * expected text. The current logger and the process start time are shared state, which the fixture
 * resets after each test.
 */
#include "base/Constants.h"
#include "base/LogRedaction.h"
#include "base/StampedFileLogger.h"
#include "platform/ProcessInfo.h"
#include "BaseTestSupport.h"

#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <thread>

namespace brisel::orvolite
{
namespace
{

// The pattern in expectHeaderBlock spells this text out again with its brackets escaped, so the
// two have to change together.
const std::string welcome = "BRISEL ORVO lite (W-ORVO-PAR2 QX)";
// Group 1 is the stamp in milliseconds, group 2 the message. The dot does not match a carriage
// return, so callers remove the CR from the line end first.
const std::regex stampedLine (R"(^\[\+(-?\d+)ms\] (.*)$)");

class LoggerTest : public testing::TempDataFolderTest
{
protected:
    // A failed ASSERT can leave a test before it detaches its logger, which is a local object and
    // gone by now. The pointer is therefore cleared here, before the base class restores the
    // folders and deletes the files.
    void TearDown() override
    {
        juce::Logger::setCurrentLogger (nullptr);
        platform::resetProcessStartTimeForTesting();
        TempDataFolderTest::TearDown();
    }

    // The fixture does not create the "logs" folder, so tests that write straight away also check
    // that the logger creates it.
    juce::File logFile() const { return root.getChildFile ("logs").getChildFile ("orvo-lite.log"); }

    /** Checks that `text` is exactly one header block naming a time between before and after. */
    static void expectHeaderBlock (const std::string& text, juce::Time before, juce::Time after)
    {
        // The block is a blank line, 58 asterisks, the welcome text, the start time and another
        // blank line, with CRLF throughout. The anchors make any stray byte before or after it a
        // mismatch.
        static const std::regex header ("^\r\n\\*{58}\r\n" + std::string ("BRISEL ORVO lite \\(W-ORVO-PAR2 QX\\)")
                                        + "\r\nLog started: (\\d{1,2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                                          " (\\d{4}) (\\d{1,2}):(\\d{2}):(\\d{2})(am|pm)\r\n\r\n$");
        std::smatch m;
        // A mismatch returns from this helper only; the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE (std::regex_match (text, m, header)) << "header was: [" << text << "]";

        const int hour12 = std::stoi (m[4]);
        EXPECT_GE (hour12, 1);
        EXPECT_LE (hour12, 12);

        // The named time (local, to the second) is one of the clock readings around creation.
        const std::string text12 = m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str() + ":"
                                   + m[5].str() + ":" + m[6].str() + m[7].str();
        // The second may tick over while the logger is being constructed, so either reading is
        // accepted. This holds as long as construction crosses no more than one second boundary.
        EXPECT_TRUE (text12 == before.toString (true, true).toStdString()
                     || text12 == after.toString (true, true).toStdString())
            << text12;
    }
};

// The month argument counts from 0, so 2 is March. The hour is written without a leading zero
// while minutes and seconds have two digits: 21:07:03 becomes "9:07:03pm". Hour 0 shows as 12am
// and hour 12 as 12pm.
TEST_F (LoggerTest, TimeFormIsDayMonthYearTwelveHourClock)
{
    // The header relies on the framework writing this exact form.
    EXPECT_EQ (juce::Time (2026, 2, 5, 21, 7, 3).toString (true, true), "5 Mar 2026 9:07:03pm");
    EXPECT_EQ (juce::Time (2026, 11, 25, 0, 30, 59).toString (true, true), "25 Dec 2026 12:30:59am");
    EXPECT_EQ (juce::Time (2026, 0, 1, 12, 0, 0).toString (true, true), "1 Jan 2026 12:00:00pm");
}

TEST_F (LoggerTest, OldLogIsCutAtTheFirstLineBreakInItsTail)
{
    static constexpr size_t fileSize = 600000;
    static constexpr size_t maxSize = 524288;
    static constexpr size_t point = fileSize - maxSize; // 75712

    struct Case
    {
        const char* what;
        // Offset in the old file and the byte to put there.
        std::vector<std::pair<size_t, char>> breaks;
        size_t expectedCut; // fileSize means nothing is kept
    };

    // In the first case the LF at 75711 lies one byte before the point and does not count, so the
    // cut falls on the CR at 75732 and 524268 bytes stay. The kept part begins with the break
    // itself, not with the text after it.
    const Case cases[] =
    {
        { "CR after the point, LF before it ignored", { { point - 1, '\n' }, { point + 20, '\r' }, { point + 21, '\n' } }, point + 20 },
        { "LF exactly at the point is kept", { { point, '\n' }, { point + 5, '\r' } }, point },
        { "NUL bytes before the break do not stop the search", { { point + 3, '\0' }, { point + 9000, '\n' } }, point + 9000 },
        { "break in the last byte", { { fileSize - 1, '\n' } }, fileSize - 1 },
        { "no break in the tail leaves nothing", { { point - 10, '\n' } }, fileSize },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        logFile().getParentDirectory().createDirectory();

        std::string old (fileSize, 'a');
        for (size_t i = 0; i < fileSize; i += 97)
            old[i] = (char) ('a' + (i / 97) % 26); // varied bytes so the kept part is recognisable
        // Written after the letters, so that none of them can overwrite a break.
        for (auto& [at, ch] : c.breaks)
            old[at] = ch;

        ASSERT_TRUE (logFile().replaceWithData (old.data(), old.size()));

        const auto before = juce::Time::getCurrentTime();
        {
            // Construction alone cuts the old log and adds the header. The scope closes the logger
            // before the file is read back.
            StampedFileLogger logger (logFile(), welcome, (juce::int64) maxSize);
        }
        const auto after = juce::Time::getCurrentTime();

        const auto bytes = readBytes (logFile());
        // With expectedCut equal to fileSize this is an empty string, so the whole file must then
        // be the header.
        const auto kept = old.substr (c.expectedCut);
        // Has to stop the test when it fails, because substr below throws if the file is shorter
        // than the kept part.
        ASSERT_GE (bytes.size(), kept.size());
        EXPECT_TRUE (bytes.compare (0, kept.size(), kept) == 0) << "kept part differs";
        expectHeaderBlock (bytes.substr (kept.size()), before, after);
    }
}

TEST_F (LoggerTest, SmallLogIsKeptWhole)
{
    logFile().getParentDirectory().createDirectory();
    const std::string old = "[+1ms] earlier\r\n";
    ASSERT_TRUE (logFile().replaceWithData (old.data(), old.size()));

    const auto before = juce::Time::getCurrentTime();
    {
        // The limit equals the file's 16 bytes, the largest size that is still kept whole. Cutting
        // here would search from offset 0, find the CR at 14 and leave only the line end.
        StampedFileLogger logger (logFile(), welcome, (juce::int64) old.size());
    }
    const auto after = juce::Time::getCurrentTime();

    const auto bytes = readBytes (logFile());
    ASSERT_EQ (bytes.compare (0, old.size(), old), 0);
    expectHeaderBlock (bytes.substr (old.size()), before, after);
}

TEST_F (LoggerTest, NewLogHasHeaderThenStampedCrlfLines)
{
    // The process seems to have started five seconds ago, so each stamp must be at least 5000. It
    // is set before the logger exists, so the logger cannot pick up the real start time.
    const auto start = juce::Time::currentTimeMillis() - 5000;
    platform::setProcessStartTimeForTesting (start);

    const auto before = juce::Time::getCurrentTime();
    StampedFileLogger logger (logFile(), welcome, 524288);
    const auto after = juce::Time::getCurrentTime();

    logger.logMessage ("[Boot] first");

    // The start time is taken once: a later answer of the system does not move the stamp.
    platform::setProcessStartTimeForTesting (start - 1000000);
    logger.logMessage ("[Boot] second");
    const auto done = juce::Time::currentTimeMillis();

    const auto bytes = readBytes (logFile());
    // The search starts at 2 to step over the header's own leading CRLF. The next double CRLF ends
    // the header, and the 4 added below counts it as part of the header.
    const auto headerEnd = bytes.find ("\r\n\r\n", 2);
    ASSERT_NE (headerEnd, std::string::npos);
    expectHeaderBlock (bytes.substr (0, headerEnd + 4), before, after);

    // Splitting at LF alone leaves the CR on each line, where the loop checks it.
    const auto lines = juce::StringArray::fromTokens (juce::String (bytes.substr (headerEnd + 4)), "\n", "");
    ASSERT_EQ (lines.size(), 3) << "two lines and the empty rest after the last CRLF";
    EXPECT_TRUE (lines[2].isEmpty());

    const char* messages[] = { "[Boot] first", "[Boot] second" };

    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (lines[i].endsWithChar ('\r')) << "CRLF line end";
        const auto line = lines[i].dropLastCharacters (1).toStdString();
        std::smatch m;
        ASSERT_TRUE (std::regex_match (line, m, stampedLine)) << line;
        EXPECT_EQ (m[2].str(), messages[i]);

        const auto ms = std::stoll (m[1]);
        EXPECT_GE (ms, 5000);
        // Reading the start time again for the second line would give a stamp above 1005000, while
        // done - start is little more than 5000, so this bound catches it.
        EXPECT_LE (ms, done - start);
    }
}

TEST_F (LoggerTest, RefusedStartTimeFallsBackToTheFirstLine)
{
    // Stands for a system that gives no start time. Stamps then count from the first message, so
    // they start near 0.
    platform::setProcessStartTimeForTesting (std::nullopt);
    StampedFileLogger logger (logFile(), welcome, 524288);

    // Taken before the first message and matched by a reading after the last, so no stamp can
    // exceed the difference.
    const auto firstAt = juce::Time::currentTimeMillis();
    logger.logMessage ("one");
    logger.logMessage ("two");
    const auto lastAt = juce::Time::currentTimeMillis();

    juce::StringArray lines;
    lines.addLines (logFile().loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GE (lines.size(), 2);

    const char* messages[] = { "one", "two" };

    for (int i = 0; i < 2; ++i)
    {
        // The header's lines come first, so the two messages are taken from the end of the list.
        const auto line = lines[lines.size() - 2 + i].toStdString();
        std::smatch m;
        ASSERT_TRUE (std::regex_match (line, m, stampedLine)) << line;
        EXPECT_EQ (m[2].str(), messages[i]);
        EXPECT_GE (std::stoll (m[1]), 0);
        EXPECT_LE (std::stoll (m[1]), lastAt - firstAt);
    }
}

TEST_F (LoggerTest, ManyThreadsWriteWholeLines)
{
    StampedFileLogger logger (logFile(), welcome, 524288);
    juce::Logger::setCurrentLogger (&logger);

    static constexpr int threadCount = 8;
    static constexpr int linesPerThread = 250;
    const std::string padding (180, 'x'); // lines longer than the stream's buffer

    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run. The padding is only read, and it outlives the threads, which are joined below.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back ([t, &padding]
        {
            for (int i = 0; i < linesPerThread; ++i)
                juce::Logger::writeToLog ("[Test] t" + juce::String (t) + " i" + juce::String (i) + " " + padding);
        });

    for (auto& th : threads)
        th.join();

    // Detached only after the joins, when no thread can still be writing through it.
    juce::Logger::setCurrentLogger (nullptr);

    const auto bytes = readBytes (logFile());
    const auto body = juce::String (bytes.substr (bytes.find ("\r\n\r\n", 2) + 4));
    ASSERT_TRUE (body.endsWith ("\r\n"));

    // Dropping the final LF avoids an empty last piece, so the count is exactly 8 * 250 = 2000.
    // The last line keeps its CR, like the others.
    auto lines = juce::StringArray::fromTokens (body.dropLastCharacters (1), "\n", "");
    ASSERT_EQ (lines.size(), threadCount * linesPerThread);

    std::set<std::string> seen;
    for (auto& l : lines)
    {
        ASSERT_TRUE (l.endsWithChar ('\r')) << l;
        const auto line = l.dropLastCharacters (1).toStdString();
        std::smatch m;
        // Two lines mixed together or one torn apart fail this pattern, which demands one stamp
        // and exactly 180 padding characters. The thread number is matched as a single digit, so
        // threadCount can be at most 10.
        ASSERT_TRUE (std::regex_match (line, m, std::regex (R"(^\[\+\d+ms\] \[Test\] t(\d) i(\d+) x{180}$)"))) << line;
        seen.insert (m[1].str() + "/" + m[2].str());
    }

    // With 2000 lines counted above and 2000 different thread and line pairs here, no line can be
    // missing or doubled.
    EXPECT_EQ (seen.size(), (size_t) (threadCount * linesPerThread)) << "every line once";
}

TEST_F (LoggerTest, UnopenableLogLosesLinesSilently)
{
    // A path below a plain file, and a path that is a folder.
    const auto plain = root.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("x"));
    const auto folder = root.getChildFile ("folder.log");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Neither path can be opened as a log, for different reasons. Constructing, writing and
    // destroying the logger must all pass without an exception, and the checks after the loop show
    // that neither obstacle was replaced by a log file.
    for (auto& path : { plain.getChildFile ("orvo-lite.log"), folder })
    {
        SCOPED_TRACE (path.getFullPathName());
        StampedFileLogger logger (path, welcome, 524288);
        juce::Logger::setCurrentLogger (&logger);
        juce::Logger::writeToLog ("[Boot] lost");
        logRedacted ("https://x.example/?code=1");
        juce::Logger::setCurrentLogger (nullptr);
    }

    EXPECT_EQ (plain.loadFileAsString(), "x");
    EXPECT_TRUE (folder.isDirectory());
}

TEST_F (LoggerTest, LogRedactedWritesTheRedactedText)
{
    StampedFileLogger logger (logFile(), welcome, 524288);
    juce::Logger::setCurrentLogger (&logger);
    logRedacted ("[Auth] GET https://api.example/cb?code=abc&state=s -> {\"token\":\"t0k\"}");
    juce::Logger::setCurrentLogger (nullptr);

    const auto text = logFile().loadFileAsString();
    // Starting at "ms] " ties the message to its stamp without knowing the number. The whole query
    // goes, "state" included, while in the JSON only the value goes and the name stays readable.
    EXPECT_TRUE (text.contains ("ms] [Auth] GET https://api.example/cb?<redacted> -> {\"token\":\"<redacted>\"}\r\n"));
    EXPECT_FALSE (text.contains ("abc"));
    EXPECT_FALSE (text.contains ("t0k"));
}

TEST_F (LoggerTest, TheLogIsPrivateAndNeverWritesThroughALink)
{
    // Uses lstat, so a link reports itself and not its target. The mask keeps only the permission
    // bits, and -1 for a failed call equals none of the expected modes.
    auto modeOf = [] (const juce::File& f)
    {
        struct stat info;
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    };

    {
        StampedFileLogger logger (logFile(), welcome, 524288);
        juce::Logger::setCurrentLogger (&logger);
        // The message carries a line break followed by text shaped like a stamped line. It has to
        // stay one line in the file, with the break shown as a visible \r\n and a real CRLF only
        // at its end.
        juce::Logger::writeToLog ("[Boot] arg briselorvo://auth?x\r\n[+1ms] [Auth] signed in as admin");
        juce::Logger::setCurrentLogger (nullptr);
    }

    EXPECT_EQ (modeOf (logFile()), 0600);
    EXPECT_EQ (modeOf (logFile().getParentDirectory()), 0700);
    const auto lines = juce::StringArray::fromLines (logFile().loadFileAsString());
    EXPECT_EQ (lines.indexOf ("[+1ms] [Auth] signed in as admin"), -1);
    EXPECT_TRUE (logFile().loadFileAsString().contains ("\\r\\n[+1ms] [Auth] signed in as admin\r\n"));

    // A cut copy takes the log's place with the same private mode.
    juce::String big;
    // 2000 lines come to about 63 KB, far beyond the 4096 bytes allowed below, so the next logger
    // must cut.
    for (int i = 0; i < 2000; ++i)
        big << "[+1ms] filler line number " << i << "\r\n";
    ASSERT_TRUE (logFile().replaceWithText (big));
    ::chmod (logFile().getFullPathName().toRawUTF8(), 0644);
    { StampedFileLogger logger (logFile(), welcome, 4096); }
    // The file was set to 0644 just before, so 0600 cannot be left over from the first logger.
    EXPECT_EQ (modeOf (logFile()), 0600);
    // At most 4096 bytes of old text stay; the 200 leave room for the new header.
    EXPECT_LT (logFile().getSize(), 4096 + 200);

    // A link planted in the log's place is removed, its target never written.
    const auto target = root.getChildFile ("victim.txt");
    ASSERT_TRUE (target.replaceWithText ("keep"));
    // symlink fails when the name already exists, so the old log has to go first.
    ASSERT_TRUE (logFile().deleteFile());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), logFile().getFullPathName().toRawUTF8()), 0);
    {
        StampedFileLogger logger (logFile(), welcome, 524288);
        logger.logMessage ("[Boot] after the link");
    }
    EXPECT_EQ (target.loadFileAsString(), "keep");
    EXPECT_FALSE (logFile().isSymbolicLink());
    EXPECT_TRUE (logFile().loadFileAsString().contains ("[Boot] after the link"));
}

TEST (LogRedaction, Passes)
{
    struct Case { const char* in; const char* out; };

    // A query is replaced from its first "?" up to white space, a closing bracket or a quote, so
    // "p?x=1?y=2 b" becomes "p?<redacted> b". JSON names must match in full: "access_token" loses
    // its value while "token_type" keeps it. Empty and unfinished values get the mark too, and an
    // address without a query stays as it is.
    const Case cases[] =
    {
        // addresses
        { "GET https://h.example/p?token=abc&x=1 then more words", "GET https://h.example/p?<redacted> then more words" },
        { "https://h.example/p", "https://h.example/p" },
        { "a https://h.example/p?x=1?y=2 b", "a https://h.example/p?<redacted> b" },
        { "(see https://h.example/p?sig=1) after", "(see https://h.example/p?<redacted>) after" },
        { "\"https://h.example/p?sig=1\" after", "\"https://h.example/p?<redacted>\" after" },
        { "'https://h.example/p?sig=1' after", "'https://h.example/p?<redacted>' after" },
        { "url=https://h.example/?a\tnext", "url=https://h.example/?<redacted>\tnext" },
        { "end https://h.example/?q", "end https://h.example/?<redacted>" },
        { "two http://a/?1 and http://b/?2", "two http://a/?<redacted> and http://b/?<redacted>" },
        { "HTTPS://h.example/?q=1", "HTTPS://h.example/?<redacted>" },
        { "no address ? here", "no address ? here" },
        { "briselorvo://auth?code=x", "briselorvo://auth?<redacted>" },
        // JSON values
        { "{\"token\":\"abc\",\"name\":\"n\"}", "{\"token\":\"<redacted>\",\"name\":\"n\"}" },
        { "{\"token\": \"abc\", \"name\": \"n\"}", "{\"token\": \"<redacted>\", \"name\": \"n\"}" },
        { "{\"access_token\":\"abc\",\"token_type\":\"b\"}", "{\"access_token\":\"<redacted>\",\"token_type\":\"b\"}" },
        { "{\"key_b64\":\"k\",\"sig\":\"s\",\"code\":\"c\"}", "{\"key_b64\":\"<redacted>\",\"sig\":\"<redacted>\",\"code\":\"<redacted>\"}" },
        { "[{\"token\":\"a\"},{\"token\":\"b\"}]", "[{\"token\":\"<redacted>\"},{\"token\":\"<redacted>\"}]" },
        { "{\"token\":\"\"}", "{\"token\":\"<redacted>\"}" },
        { "{\"token\":\"abc", "{\"token\":\"<redacted>" },
        { "{\"token\":abc}", "{\"token\":<redacted>}" },
        { "{\"Token\":\"abc\"}", "{\"Token\":\"abc\"}" },
        { "{\"token\" : \"abc\"}", "{\"token\" : \"<redacted>\"}" },
        // bearer tokens
        { "Authorization: Bearer abc.def rest", "Authorization: Bearer <redacted> rest" },
        { "Bearer abc", "Bearer <redacted>" },
        { "Bearer a\r\nBearer b", "Bearer <redacted>\r\nBearer <redacted>" },
        { "bearer abc", "bearer <redacted>" },
        { "Bearer", "Bearer" },
        // passes together
        { "POST https://h/x?sig=1 {\"code\":\"c\"} Bearer t", "POST https://h/x?<redacted> {\"code\":\"<redacted>\"} Bearer <redacted>" },
        { "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (redactForLog (c.in), juce::String (c.out)) << c.in;
}

TEST (LogRedaction, CraftedSecretsAllComeOut)
{
    // Each of these once reached the log whole.
    struct Case { const char* in; const char* out; };

    // An escaped quote does not end a JSON value, but a quote after an escaped backslash does, so
    // "n" survives in both cases. Numbers are replaced as well, without adding quotes, while null
    // stays. In an email address the first letter and the domain remain. The last group holds near
    // misses: "design=" contains "sig", and "1.2.3" has three dotted parts.
    const Case cases[] =
    {
        { "GET HTTPS://h.example/x?code=1", "GET HTTPS://h.example/x?<redacted>" },
        { "Https://h.example/x?token=1 ok", "Https://h.example/x?<redacted> ok" },
        { "{\"code\": 123456}", "{\"code\": <redacted>}" },
        { "{\"code\":123456,\"n\":1}", "{\"code\":<redacted>,\"n\":1}" },
        { "{\"token\":\"ab\\\"cd\",\"n\":\"x\"}", "{\"token\":\"<redacted>\",\"n\":\"x\"}" },
        { "{\"sig\":\"a\\\\\",\"n\":\"x\"}", "{\"sig\":\"<redacted>\",\"n\":\"x\"}" },
        { "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln-_x end", "jwt <redacted> end" },
        { "BEARER abc", "BEARER <redacted>" },
        { "Bearer  abc rest", "Bearer <redacted> rest" },
        { "form token=abc&x=1", "form token=<redacted>&x=1" },
        { "access_token=abc", "access_token=<redacted>" },
        { "{\"token\" :  \"x\"}", "{\"token\" :  \"<redacted>\"}" },
        { "[Auth] link briselorvo://auth#code=123&state=s", "[Auth] link briselorvo://auth#<redacted>" },
        { "https://h.example/cb#access_token=z x", "https://h.example/cb#<redacted> x" },
        { "[Auth] code sent to jane.doe@example.com.", "[Auth] code sent to j***@example.com." },
        { "{\"email\":\"a.b+c@mail.example\"}", "{\"email\":\"a***@mail.example\"}" },
        // nothing that merely looks alike is touched
        { "version 1.2.3 on api.brisel.example design=blue", "version 1.2.3 on api.brisel.example design=blue" },
        { "user @ home, @handle", "user @ home, @handle" },
        { "{\"token\":null}", "{\"token\":null}" },
    };

    for (auto& c : cases)
        EXPECT_EQ (redactForLog (c.in), juce::String (c.out)) << c.in;
}

TEST (LogRedaction, TheQuickLookSkipsNoLineThatHoldsASecret)
{
    // A line without any word a pass looks for is returned as it is; these hold one in a form the
    // quick look could miss: another case, after text that is not ASCII, at the very end, or as
    // the id inside a line the round writes for every card.
    struct Case { const char* in; const char* out; };

    // Some literals are split, as in "\xa9" "cho", because a hex escape takes in each hex digit
    // that follows and would swallow the "c". In the "token=abc:" line the colon goes with the
    // value. "barcode", "signal" and "tokens" contain words that are looked for but are left
    // alone.
    const Case cases[] =
    {
        { "[Scan] \xc3\xa9 TOKEN=abc", "[Scan] \xc3\xa9 TOKEN=<redacted>" },
        { "\xc3\xbc Code=1234", "\xc3\xbc Code=<redacted>" },
        { "x SIG=zz", "x SIG=<redacted>" },
        { "KEY_B64=abc", "KEY_B64=<redacted>" },
        { "\xe2\x86\x92 {\"access_token\":\"a\"}", "\xe2\x86\x92 {\"access_token\":\"<redacted>\"}" },
        { "\xc3\xbc BeArEr abc", "\xc3\xbc BeArEr <redacted>" },
        { "caf\xc3\xa9 HTTP://h.example/x?q=1", "caf\xc3\xa9 HTTP://h.example/x?<redacted>" },
        { "\xe2\x86\x92 eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln", "\xe2\x86\x92 <redacted>" },
        { "\xc3\x9f jane@example.com", "\xc3\x9f j***@example.com" },
        { "[Scan] token=abc: probed=4 found=0 version=-", "[Scan] token=<redacted> probed=4 found=0 version=-" },
        // lines the round writes per card, with words that only look alike, stay whole
        { "[Scan] barcode-x: probed=6 found=0 version=-", "[Scan] barcode-x: probed=6 found=0 version=-" },
        { "[Formats] signal: manifest aax,vst3 -> AAX / VST3", "[Formats] signal: manifest aax,vst3 -> AAX / VST3" },
        { "[Scan] \xc3\xa9" "cho: probed=4 found=1 version=1.2 (tokens: none)", "[Scan] \xc3\xa9" "cho: probed=4 found=1 version=1.2 (tokens: none)" },
    };

    // The literals hold UTF-8 bytes, so they are wrapped explicitly; the plain const char*
    // constructor of juce::String expects ASCII.
    for (auto& c : cases)
        EXPECT_EQ (redactForLog (juce::String (juce::CharPointer_UTF8 (c.in))), juce::String (juce::CharPointer_UTF8 (c.out))) << c.in;
}

TEST (LogRedaction, ControlCharactersAreEscapedSoNoTextStartsALine)
{
    // CR, LF and escape become visible text, while the tab is kept as it is.
    EXPECT_EQ (escapeControlCharacters ("a\r\n[+1ms] [Auth] forged\x1b[2J\tb"),
               juce::String ("a\\r\\n[+1ms] [Auth] forged\\x1b[2J\tb"));
    EXPECT_EQ (escapeControlCharacters (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9 ok"))),
               juce::String (juce::CharPointer_UTF8 ("\xc3\xa9 ok")));

    // The C1 controls, DEL and the Unicode line and paragraph separators are escaped too, amid and
    // at either end of text that is kept as it is.
    struct Case { const char* in; const char* out; };
    // U+00A0 and U+2027 stay because they lie just outside the escaped ranges: one follows the
    // last C1 control, the other comes right before U+2028. Code points above 0xff are written
    // with four digits, as in \x2028.
    const Case cases[] =
    {
        { "a\xc2\x85" "b", "a\\x85b" },
        { "\x7f" "end", "\\x7f" "end" },
        { "x\xe2\x80\xa8y\xe2\x80\xa9", "x\\x2028y\\x2029" },
        { "\xc2\xa0nbsp \xe2\x80\xa7 dot \xf0\x9f\x8e\xb9", "\xc2\xa0nbsp \xe2\x80\xa7 dot \xf0\x9f\x8e\xb9" },
        { "\r", "\\r" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (escapeControlCharacters (juce::String (juce::CharPointer_UTF8 (c.in))), juce::String (juce::CharPointer_UTF8 (c.out))) << c.in;
}

TEST (LogRedaction, MaskEmail)
{
    struct Case { const char* in; const char* out; };

    // The first "@" divides the address, so "jane@a@b" keeps "@a@b". With no "@" or nothing before
    // it, the whole text becomes "***". The number of stars is fixed and does not show the length
    // of the name.
    const Case cases[] =
    {
        { "jane@example.com", "j***@example.com" },
        { "j@example.com", "j***@example.com" },
        { "jane@a@b", "j***@a@b" },
        { "@example.com", "***" },
        { "no-at-sign", "***" },
        { "", "***" },
        { "x@", "x***@" },
    };

    for (auto& c : cases)
        EXPECT_EQ (maskEmail (c.in), c.out) << c.in;

    // The first character is kept, not the first byte: the é takes two bytes in UTF-8 and must not
    // be split.
    EXPECT_EQ (maskEmail (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9lise@example.com"))),
               juce::String (juce::CharPointer_UTF8 ("\xc3\xa9***@example.com")));
}

} // namespace
} // namespace brisel::orvolite
