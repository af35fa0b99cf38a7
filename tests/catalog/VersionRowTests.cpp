/*
 * Checks how a JSON answer becomes a VersionRow, which log line each read leaves, and how the
 * fetch over HTTP treats success and failure. The reader tests parse a text with parseJsonAnswer
 * and hand the result to readVersionRow; the fetch test scripts the fixture's service and then
 * inspects the requests it recorded. Log lines are compared as exact text, so a change of wording
 * in the reader has to be made here too.
 */
#include "catalog/VersionRow.h"
#include "tests/service/ServiceTestSupport.h"
#include "platform/Json.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::devservice;
using namespace brisel::orvolite::testing;

namespace
{
    using VersionRowTest = StandInFixture;

    // Compares field by field: a field added to VersionRow must be added here too, or a refused
    // answer that changes it would go unnoticed.
    bool sameRow (const VersionRow& a, const VersionRow& b)
    {
        return a.product == b.product && a.latestVersion == b.latestVersion && a.windowsDownloadURL == b.windowsDownloadURL
               && a.macDownloadURL == b.macDownloadURL && a.macLatestVersion == b.macLatestVersion
               && a.releaseNotes == b.releaseNotes && a.isRequiredUpdate == b.isRequiredUpdate
               && a.windowsMinSupportedVersion == b.windowsMinSupportedVersion && a.windowsSha256 == b.windowsSha256
               && a.windowsBuildNumber == b.windowsBuildNumber && a.macBuildNumber == b.macBuildNumber
               && a.windowsBuildKind == b.windowsBuildKind && a.answered == b.answered;
    }

    // Drops the reader's result, so a refused answer shows only as answered == false. Members
    // missing from the JSON keep the defaults of a fresh row.
    VersionRow read (const char* json)
    {
        VersionRow row;
        readVersionRow (parseJsonAnswer (json), "p", row);
        return row;
    }
} // namespace

TEST (VersionRowReader, TakesTheRowBareOrWrappedAndRefusesEverythingElse)
{
    struct Case { const char* json; bool answered; };
    // A row may sit under "data", under "version", or under "version" inside "data". An array is
    // refused even when its one element would be a good row.
    const Case cases[] {
        { R"({"product":"orvo"})", true },
        { R"({"version":{"product":"orvo"}})", true },
        { R"({"data":{"product":"orvo"}})", true },
        { R"({"data":{"version":{"product":"orvo"}}})", true },
        { R"({"version":"1.2.3","product":"orvo"})", false },   // "version" is taken even when it is no row
        { R"({"data":[{"product":"orvo"}]})", false },
        { R"({"data":null})", false },
        { R"([{"product":"orvo"}])", false },
        { "not json", false },
    };

    for (const auto& c : cases)
    {
        LogCapture log;
        VersionRow row;
        // The marker makes both outcomes visible: an accepted answer must replace it with "orvo",
        // a refused one must leave it standing.
        row.product = "untouched";
        const auto before = row;

        EXPECT_EQ (readVersionRow (parseJsonAnswer (c.json), "orvo", row), c.answered) << c.json;
        EXPECT_EQ (row.answered, c.answered) << c.json;

        if (c.answered)
            EXPECT_EQ (row.product, "orvo");
        else
        {
            EXPECT_TRUE (sameRow (row, before)) << c.json;
            // The id in the line comes from the argument, since the row still says "untouched" at
            // this point.
            EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre ("[Update] version row for 'orvo' had no readable body"));
        }
    }
}

TEST (VersionRowReader, EveryKeyFallbackAndTheTextRule)
{
    // The text "null" and empty text count as missing, so the reader goes on to the next spelling:
    // windows_download_url is passed over for windowsDownloadURL, and the empty release_notes for
    // releaseNotes.
    const auto row = read (R"({"product":" talmo ","windows_download_url":"null","windowsDownloadURL":"https://a/w.exe",
        "macDownloadURL":"https://a/m.dmg","latest_version":"2.0.1","windows_latest_version":"null",
        "release_notes":"","releaseNotes":"Notes.","is_required_update":true,"windowsMinSupportedVersion":"1.0",
        "windowsSha256":" ABCDEF ","mac_build_number":"7"})");

    EXPECT_TRUE (row.answered);
    EXPECT_EQ (row.product, "talmo");
    EXPECT_EQ (row.windowsDownloadURL, "https://a/w.exe");
    EXPECT_EQ (row.macDownloadURL, "https://a/m.dmg");
    EXPECT_EQ (row.macLatestVersion, "2.0.1");   // falls back to the general key
    EXPECT_EQ (row.latestVersion, "2.0.1");
    EXPECT_EQ (row.releaseNotes, "Notes.");
    EXPECT_TRUE (row.isRequiredUpdate);
    EXPECT_EQ (row.windowsMinSupportedVersion, "1.0");
    // The hash is trimmed and lower-cased, so later comparisons need not care how the service
    // wrote it.
    EXPECT_EQ (row.windowsSha256, "abcdef");
    EXPECT_EQ (row.macBuildNumber, 7);

    struct Case { const char* json; const char* latest; const char* source; };
    // The label tells which group of keys was used, not the exact spelling: windowsLatestVersion
    // is still reported as windows_latest_version. The fallback label also appears when the
    // fallback itself yields nothing, as with "null" or the object.
    const Case sources[] {
        { R"({"windows_latest_version":"3.0","latest_version":"2.0"})", "3.0", "windows_latest_version" },
        { R"({"windowsLatestVersion":"3.1","latestVersion":"2.0"})", "3.1", "windows_latest_version" },
        { R"({"windows_latest_version":"null","latest_version":"2.0.1"})", "2.0.1", "latest_version (legacy fallback)" },
        { R"({"windows_latest_version":null,"latestVersion":" 2.2 "})", "2.2", "latest_version (legacy fallback)" },
        { R"({"latest_version":"null"})", "", "latest_version (legacy fallback)" },
        { R"({"windows_latest_version":{"x":1}})", "", "latest_version (legacy fallback)" },
    };

    for (const auto& c : sources)
    {
        LogCapture log;
        EXPECT_EQ (read (c.json).latestVersion, c.latest) << c.json;
        ASSERT_EQ (log.lines().size(), 1);
        // The text on both sides pins the whole label; without " win_url=" a longer label with the
        // same beginning would pass.
        EXPECT_TRUE (log.lines()[0].contains (juce::String (" version_source=") + c.source + " win_url=")) << log.lines()[0];
    }
}

TEST (VersionRowReader, BuildNumberKindsAndTheRowLogLine)
{
    struct Case { const char* members; int number; const char* kind; };
    // Usable numbers run from 1 to 2147483647 and have no fraction, so 12.0 passes and 3.5 does
    // not. Text may hold digits only; leading zeros count neither as octal nor towards the size,
    // so "0042" is 42. A null under the first key lets the second key answer. The number is 0 in
    // every refused case, and only the kind tells them apart.
    const Case cases[] {
        { R"("windows_build_number":"0042")", 42, "string" },
        { R"("windows_build_number":3.5)", 0, "number(unusable)" },
        { R"("windows_build_number":12)", 12, "number" },
        { R"("windows_build_number":12.0)", 12, "number" },
        { R"("windows_build_number":0)", 0, "number(unusable)" },
        { R"("windows_build_number":-4)", 0, "number(unusable)" },
        { R"("windows_build_number":4294967296)", 0, "number(unusable)" },
        { R"("windows_build_number":null)", 0, "null" },
        { R"("windows_build_number":null,"windowsBuildNumber":9)", 9, "number" },
        { R"("windowsBuildNumber":null)", 0, "null" },
        { R"("other":1)", 0, "absent" },
        { R"("windows_build_number":true)", 0, "unusable" },
        { R"("windows_build_number":[1])", 0, "unusable" },
        { R"("windows_build_number":" ")", 0, "string(null)" },
        { R"("windows_build_number":"null")", 0, "string(null)" },
        { R"("windows_build_number":"0")", 0, "string(unusable)" },
        { R"("windows_build_number":"12a")", 0, "string(unusable)" },
        { R"("windows_build_number":"+12")", 0, "string(unusable)" },
        { R"("windows_build_number":"99999999999")", 0, "string(unusable)" },
        { R"("windows_build_number":"0002147483647")", 2147483647, "string" },
    };

    for (const auto& c : cases)
    {
        // The temporary string lives until the end of this statement, which is enough because read
        // returns a row by value.
        const auto row = read ((juce::String ("{") + c.members + "}").toRawUTF8());
        EXPECT_EQ (row.windowsBuildNumber, c.number) << c.members;
        EXPECT_EQ (row.windowsBuildKind, c.kind) << c.members;
    }

    LogCapture log;
    // The download address is logged only as present, which keeps its query with the signature out
    // of the log.
    read (R"({"product":"orvo","windows_latest_version":"0.13.24","windows_download_url":"https://a/s.exe?sig=1",
              "is_required_update":1,"windows_min_supported_version":"0.12","windows_sha256":"AB",
              "windows_build_number":1324,"mac_build_number":"x"})");
    EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre (
        "[Update] version row -> product=orvo latest=0.13.24 version_source=windows_latest_version win_url=present"
        " required_flag=1 floor=0.12 sha256=present win_build=1324 (number) mac_build=<none> (string(unusable), diagnosis only)"));

    log.clear();
    // An empty object still counts as a row and gets the full line, with each gap spelled out.
    read ("{}");
    EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre (
        "[Update] version row -> product= latest=<none> version_source=latest_version (legacy fallback) win_url=MISSING"
        " required_flag=0 floor=<none> sha256=<none> win_build=<none> (absent) mac_build=<none> (absent, diagnosis only)"));
}

TEST (VersionRowReader, WronglyTypedMembersNeverFillPartOfARow)
{
    // Members of the wrong type do not refuse the row: objects and arrays read as empty text or
    // false, while the plain number 5 reads as the text "5".
    const auto row = read (R"({"product":{"a":1},"windows_download_url":[1,2],"windows_sha256":5,
                                "is_required_update":{"x":true},"release_notes":null})");
    EXPECT_TRUE (row.answered);
    EXPECT_EQ (row.product, "");
    EXPECT_EQ (row.windowsDownloadURL, "");
    EXPECT_EQ (row.windowsSha256, "5");
    EXPECT_FALSE (row.isRequiredUpdate);
}

TEST_F (VersionRowTest, FetchEscapesTheIdSendsNoTokenAndLeavesTheRowAloneOnFailure)
{
    service.handle ("GET", "/api/getVersion", [] (const LoggedRequest& request)
    {
        if (request.query ("product") == "talmo")
            return Reply::text (R"({"data":{"version":{"product":"talmo","windows_latest_version":"2.3.1"}}})", 200, "application/json");

        return Reply::text (R"({"ok":false,"reason":"unknown_product"})", 404, "application/json");
    });

    VersionRow row;
    auto result = fetchVersionRow ("talmo", row);
    EXPECT_TRUE (result.ok);
    EXPECT_TRUE (row.answered);
    EXPECT_EQ (row.latestVersion, "2.3.1");

    VersionRow untouched;
    log.clear();
    // The hex escape ends at the bracket; a letter from a to f directly after \xa7 would be read
    // as part of it.
    const auto oddId = juce::String::fromUTF8 ("a b/\xc3\xa7(x)~");
    result = fetchVersionRow (oddId, untouched);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.status, 404);
    EXPECT_FALSE (untouched.answered);
    // "absent" is also the kind a fresh row starts with, so the failed fetch has not written to
    // it.
    EXPECT_EQ (untouched.windowsBuildKind, "absent");
    EXPECT_EQ (log.linesStartingWith ("[Update]")[0],
               "[Update] version row unreadable for '" + oddId + "' reason=unknown_product http=404 -> nothing is claimed");

    const auto sent = service.requestsTo ("/api/getVersion");
    ASSERT_EQ (sent.size(), 2u);
    // The space becomes %20 rather than a plus, the slash %2F, and the two UTF-8 bytes of the
    // accented letter one escape each; brackets and tilde stay as they are.
    EXPECT_EQ (sent[1].path, "/api/getVersion?product=a%20b%2F%C3%A7(x)~");
    EXPECT_TRUE (sent[1].header ("Authorization").isEmpty());
}
