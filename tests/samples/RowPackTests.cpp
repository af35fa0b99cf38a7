/*
 * Checks how parsed JSON becomes a Row or a Pack, and how a sound's form, file kind and browse
 * category are worked out from plain text. Most tests are tables: a local Case lists an input with
 * its expected results, and one loop runs them, streaming the input into the failure message so
 * that a broken case can be told from its neighbours. Log lines count as results too, so
 * LogCapture is created before the parsing whose lines it has to see. The tests share no state
 * beyond the small rowFrom helper.
 */
#include "samples/Pack.h"
#include "samples/Row.h"
#include "tests/samples/SamplesTestSupport.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

using namespace brisel::orvolite::samples;
using brisel::orvolite::samples::testing::LogCapture;

namespace
{
    // Returns the row even when parseRow refuses the text, so a caller that cares has to pass
    // usable. Without an "index" member in the text, the index argument becomes the row's
    // position.
    Row rowFrom (const juce::String& jsonText, bool* usable = nullptr, const juce::String& packId = "MyPack", int index = 7)
    {
        Row row;
        const bool ok = parseRow (brisel::orvolite::parseJsonAnswer (jsonText), packId, index, row);

        if (usable != nullptr)
            *usable = ok;

        return row;
    }
} // namespace

TEST (SampleRow, RejectsElementsWithoutIdTitleOrSource)
{
    LogCapture log;
    struct Case { const char* json; bool usable; int noSourceLines; };

    const Case cases[] = {
        { R"([1])", false, 0 },
        { R"({"title":"T","file":"a.wav"})", false, 0 },
        { R"({"id":"s1","file":"a.wav"})", false, 0 },
        { R"({"id":"s1","title":"T","file":null,"previewURL":""})", false, 0 },   // keys present: no line
        { R"({"id":"s2","title":"T"})", false, 1 },                               // neither key: one line
        { R"({"id":"s3","title":"T","previewURL":"https://x/p.mp3"})", true, 0 },
        { R"({"id":5,"title":"T","file":"a.wav"})", true, 0 },                    // a number id becomes its text
    };

    for (const auto& c : cases)
    {
        // The captured log grows over the whole loop, so each case is judged by the difference.
        // For s3 the count is 1 before and 1 after, which gives the expected 0.
        const auto before = log.count ("[PackSamples] satir ne file ne previewURL yayinliyor: ");
        bool usable = false;
        rowFrom (c.json, &usable);
        EXPECT_EQ (usable, c.usable) << c.json;
        EXPECT_EQ (log.count ("[PackSamples] satir ne file ne previewURL yayinliyor: ") - before, c.noSourceLines) << c.json;
    }

    EXPECT_EQ (log.count ("[PackSamples] satir ne file ne previewURL yayinliyor: s2"), 1);
}

TEST (SampleRow, ReadsFieldsByTheirRules)
{
    struct Case { const char* json; int seconds; const char* length; bool hasBpm; int bpm; juce::int64 bytes; };

    // Milliseconds round to the nearest second but not below 1: 400 gives 1, 1500 gives 2, 2499
    // gives 2. A negative "seconds" becomes 0. The "length" text is kept beside that unusable
    // value but dropped when durationMs gives a real one. For bpm, null means absent while 0 is a
    // given value, so hasBpm has to tell them apart; 127.9 is cut to 127 and 1e300 is held at the
    // largest int.
    const Case cases[] = {
        { R"({"durationMs":400})", 1, "", false, 0, 0 },
        { R"({"durationMs":1500})", 2, "", false, 0, 0 },
        { R"({"durationMs":2499})", 2, "", false, 0, 0 },
        { R"({"seconds":-3,"length":"0:03"})", 0, "0:03", false, 0, 0 },
        { R"({"seconds":4})", 4, "", false, 0, 0 },
        { R"({"durationMs":3000,"length":"0:03"})", 3, "", false, 0, 0 },
        { R"({"bpm":null})", 0, "", false, 0, 0 },
        { R"({"bpm":0})", 0, "", true, 0, 0 },
        { R"({"bpm":"128"})", 0, "", true, 128, 0 },
        { R"({"bpm":127.9})", 0, "", true, 127, 0 },
        { R"({"bpm":1e300})", 0, "", true, std::numeric_limits<int>::max(), 0 },
        { R"({"bytes":-5})", 0, "", false, 0, 0 },
        { R"({"bytes":123456789012})", 0, "", false, 0, 123456789012 },
    };

    for (const auto& c : cases)
    {
        auto object = brisel::orvolite::parseJsonAnswer (c.json);
        // The required members are added after parsing, so each case spells only the field it is
        // about. This needs every case text to be a JSON object, as getDynamicObject is used
        // unchecked.
        object.getDynamicObject()->setProperty ("id", "s");
        object.getDynamicObject()->setProperty ("title", "T");
        object.getDynamicObject()->setProperty ("file", "Kicks/a.wav");

        Row row;
        ASSERT_TRUE (parseRow (object, "MyPack", 3, row)) << c.json;
        EXPECT_EQ (row.seconds, c.seconds) << c.json;
        EXPECT_EQ (row.length, juce::String (c.length)) << c.json;
        EXPECT_EQ (row.hasBpm, c.hasBpm) << c.json;
        EXPECT_EQ (row.bpm, c.bpm) << c.json;
        EXPECT_EQ (row.bytes, c.bytes) << c.json;
        EXPECT_EQ (row.packId, "mypack");
        EXPECT_EQ (row.index, 3);
    }

    // The text's own index wins over the 7 that rowFrom passes, even though it is written as a
    // string. Tags that are not strings keep their place in the list: 3 becomes "3" and null
    // becomes an empty entry.
    const auto full = rowFrom (R"({"id":"s","title":"T","file":"K/a.wav","index":"12","key":"F#m","category":"Kick",
        "tags":["Punchy",3,null],"format":"WAV","previewURL":"p","peaksURL":"k","browseCategory":" bass & 808 "})");
    EXPECT_EQ (full.index, 12);
    EXPECT_EQ (full.key, "F#m");
    EXPECT_EQ (full.tags, juce::StringArray ({ "Punchy", "3", "" }));
    EXPECT_EQ (full.peaksURL, "k");
    EXPECT_EQ (full.browseCategory, 2);

    EXPECT_TRUE (rowFrom (R"({"id":"s","title":"T","file":"a","tags":"not an array"})").tags.isEmpty());
}

TEST (SampleRow, FormFromServiceOrGuess)
{
    struct Case { const char* extra; const char* file; int form; };

    // Forms are 0 for a loop, 1 for a one-shot and 2 for neither. A non-empty "form" decides
    // alone, even when its spelling is not known; an empty one counts as not given, and the tags,
    // category and file name are then consulted.
    const Case cases[] = {
        { R"("form":"  Loop ")", "x.wav", 0 },
        { R"("form":"one_shot")", "x.wav", 1 },
        { R"("form":"one-shot","tags":["Loop"])", "x.wav", 2 },          // given: no guess
        { R"("tags":["One Shot","Loops"])", "x.wav", 0 },                // last tag first
        { R"("tags":["Drum Loop"],"category":"One Shots")", "x.wav", 0 },
        { R"("category":"One_Shots")", "Kicks/Kick 01.wav", 2 },
        { R"("form":"")", "Loops/Pad Loop (120).wav", 0 },
    };

    for (const auto& c : cases)
    {
        // The extra text is spliced in as raw members after "file", so it has to be a valid member
        // list without a trailing comma.
        const auto row = rowFrom ("{\"id\":\"s\",\"title\":\"T\",\"file\":\"" + juce::String (c.file) + "\"," + c.extra + "}");
        EXPECT_EQ (row.form, c.form) << c.extra;
    }

    // Without a file the name comes from the preview address.
    EXPECT_EQ (rowFrom (R"({"id":"s","title":"T","previewURL":"https://x/os_kick.mp3"})").form, 1);
}

TEST (SampleRow, GuessFormFromFileNames)
{
    struct Case { const char* name; int form; };

    // The name has to hold the word on its own between separators: "Bass.Loop.wav" is a loop,
    // while "looped_pad.wav" stays undecided.
    const Case cases[] = {
        { "Kick_OS_01.wav", 1 }, { "os_kick.wav", 1 }, { "Snare One-Shot.wav", 1 }, { "hat_oneshots.wav", 1 },
        { "Pad Loop (120).wav", 0 }, { "looped_pad.wav", 2 }, { "Bass.Loop.wav", 0 }, { "drum__loops.wav", 0 },
        { "loop", 0 }, { "Kick 01.wav", 2 }, { "", 2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (guessForm ({}, {}, c.name), c.form) << c.name;

    // Tags know "loop" anywhere, but not "_os_".
    EXPECT_EQ (guessForm ({ "looped" }, {}, "x.wav"), 0);
    EXPECT_EQ (guessForm ({ "kick_os_" }, {}, "x.wav"), 2);
}

TEST (SampleRow, FileKinds)
{
    struct Case { const char* file; int kind; };

    // Kind 0 covers audio and also an empty path; 1 is a preset, 2 is MIDI and 3 is the rest. Only
    // a dot in the last path part starts an extension, so "Kits/a.b/kick" has none, and case does
    // not matter.
    const Case cases[] = {
        { "Presets/Lead.SerumPreset", 1 }, { "MIDI/Chords.MID", 2 }, { "Docs/readme", 3 }, { "Kits/a.b/kick", 3 },
        { "", 0 }, { "a/Kick.WAV", 0 }, { "a/x.aifc", 0 }, { "a/x.nksn", 1 }, { "a/x.txt", 3 }, { "a/x.", 3 },
    };

    for (const auto& c : cases)
    {
        Row row;
        row.file = c.file;
        EXPECT_EQ (row.fileKind(), c.kind) << c.file;
    }
}

TEST (SampleRow, BrowseCategories)
{
    EXPECT_EQ (browseCategoryFromText ("  bass & 808 "), 2);
    EXPECT_EQ (browseCategoryFromText ("Drum"), 0);
    EXPECT_EQ (browseCategoryFromText ("construction kits"), 6);
    EXPECT_EQ (browseCategoryName (9), "");
    EXPECT_EQ (browseCategoryName (0), "");

    // Names and numbers have to map back onto each other for 1 to 7. The value 0 stands for no
    // category and has no name, just like the out-of-range 9 above.
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ (browseCategoryFromText (browseCategoryName (i)), i);
}

TEST (SamplePack, ReadsPackAndItsSounds)
{
    LogCapture log;
    Pack pack;
    ASSERT_TRUE (parsePack (juce::JSON::parse (R"({"id":"MyPack","name":"My Pack","licence":"","license":"Royalty free",
        "releasedAt":"2024-03-05T10:00:00Z","categories":["Drums"],"downloadEndpoint":"/api/downloadPack?product=mypack",
        "samples":[{"id":"a","title":"A","file":"a.wav"},{"id":"b"},{"id":"c","title":"C","file":"c.wav"}]})"), pack));

    EXPECT_EQ (pack.id, "MyPack");
    // An empty "licence" does not hide a filled "license". The release date is cut to its day
    // part, and the shorter "2024" further down stays as it is.
    EXPECT_EQ (pack.licence, "Royalty free");
    EXPECT_EQ (pack.releasedAt, "2024-03-05");
    // -1 marks a number the service did not give, which keeps it apart from a real 0.
    EXPECT_EQ (pack.sampleCount, -1);
    EXPECT_EQ (pack.longestSeconds, -1);
    ASSERT_EQ (pack.samples.size(), 2u);
    // Positions count the elements as sent: "b" is refused for want of a title but still uses up
    // position 2, so "c" is 3.
    EXPECT_EQ (pack.samples[0].index, 1);
    EXPECT_EQ (pack.samples[1].index, 3);
    EXPECT_EQ (pack.samples[1].packId, "mypack");
    EXPECT_EQ (log.count ("[PackDirectory] 1 ornek satiri COZULEMEDI ve atlandi (pack MyPack)"), 1);

    Pack plain;
    ASSERT_TRUE (parsePack (juce::JSON::parse (R"({"id":"p","name":"P","licence":"CC0","releasedAt":"2024","sampleCount":"12"})"), plain));
    EXPECT_EQ (plain.licence, "CC0");
    EXPECT_EQ (plain.releasedAt, "2024");
    EXPECT_EQ (plain.sampleCount, 12);
    EXPECT_TRUE (plain.samples.empty());

    for (auto* bad : { R"({"name":"P"})", R"({"id":"p","name":null})", R"("p")", R"(null)" })
    {
        Pack p;
        EXPECT_FALSE (parsePack (brisel::orvolite::parseJsonAnswer (bad), p)) << bad;
    }

    EXPECT_EQ (log.count ("[PackDirectory]"), 1);   // failures only are logged
}
