/*
 * Turns one JSON element of a pack's sound list into a Row and derives what is not stated
 * outright. parseRow reads the fields, refuses an element that lacks an id, a title or both a file
 * and a preview address, and then asks browseCategoryFromText and guessForm for the derived
 * numbers. guessForm looks at the tags, then the category, and last at the file name.
 * Row::fileKind works on demand from the file's extension. The word tables are constant, so calls
 * on different threads share no changing state.
 */
#include "samples/Row.h"

#include "base/LogRedaction.h"
#include "samples/JsonFields.h"

#include <array>
#include <limits>

namespace brisel::orvolite::samples
{

namespace
{
    // Function-local statics: initialised once, safely, from whichever thread asks first.
    const std::array<const char*, 8>& categoryNames()
    {
        // The position is the category number used by the two browse functions, so the order must
        // not change; slot 0 is the number for no category.
        static const std::array<const char*, 8> names { "", "Drums", "Bass & 808", "Vocals", "Instruments",
                                                         "FX", "Construction Kits", "Presets" };
        return names;
    }

    const juce::StringArray& audioExtensions()
    {
        // Entries are lower case and without the dot, because fileKind compares them with an
        // extension in that form.
        static const juce::StringArray list { "wav", "aif", "aiff", "aifc", "mp3", "m4a", "flac", "ogg", "caf", "wave" };
        return list;
    }

    const juce::StringArray& presetExtensions()
    {
        static const juce::StringArray list { "fxp", "fxb", "serumpreset", "vstpreset", "nmsv", "adg", "adv", "h2p",
                                              "nki", "nkm", "nksn", "spf", "massive", "sylenth1", "preset" };
        return list;
    }

    juce::String lastSegment (const juce::String& path)
    {
        return path.fromLastOccurrenceOf ("/", false, false);
    }

    // One-shot spellings are tested before loops, so "kick_oneshot_loop.wav" gives 1.
    // "Drum_Loop-120.wav" splits into drum, loop and 120 and gives 0; "Loophole.wav" has no token
    // equal to "loop" and gives 2.
    int formFromFileName (const juce::String& name)
    {
        auto s = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
        s = s.toLowerCase();

        for (auto* word : { "one_shot", "one shot", "oneshot", "one-shot", "_os_", "oneshots", "one_shots" })
            if (s.contains (word))
                return 1;

        // The "_os_" above needs a break on both sides, so a name that begins with it is caught
        // here.
        if (s.startsWith ("os_"))
            return 1;

        // Split at every break character; neighbouring breaks give empty tokens, which never match.
        juce::String token;

        for (auto p = s.getCharPointer(); ; ++p)
        {
            const auto c = *p;

            // The terminating zero counts as a break, so the last word of "bass_loop" is tested as
            // well.
            if (c == 0 || juce::String ("_- .()").containsChar (c))
            {
                if (token == "loop" || token == "loops")
                    return 0;

                token.clear();

                if (c == 0)
                    break;
            }
            else
            {
                token += c;
            }
        }

        return 2;
    }
} // namespace

int Row::fileKind() const
{
    if (file.isEmpty())
        return 0;

    const auto name = lastSegment (file);
    // Taken from the last segment, so a dot in a folder name does not count: "Kit v1.2/readme" has
    // no extension and ends as 3.
    const auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false).toLowerCase()
                                                   : juce::String();

    if (audioExtensions().contains (extension))
        return 0;

    if (presetExtensions().contains (extension))
        return 1;

    if (extension == "mid" || extension == "midi")
        return 2;

    return 3;
}

int guessForm (const juce::StringArray& tags, const juce::String& category, const juce::String& fileName)
{
    juce::StringArray candidates;

    // Tags are tried from last to first: { "Loop", "One Shot" } gives 1 and the reverse order
    // gives 0. The category follows once no tag has decided.
    for (int i = tags.size(); --i >= 0;)
        candidates.add (tags[i]);

    candidates.add (category);

    for (const auto& candidate : candidates)
    {
        const auto lower = candidate.toLowerCase();

        // Within one text the one-shot spelling wins over "loop". Both are matched as parts of
        // words here, unlike the loop test on file names.
        if (lower.contains ("one shot") || lower.contains ("one-shot") || lower.contains ("oneshot"))
            return 1;

        if (lower.contains ("loop"))
            return 0;
    }

    if (fileName.isEmpty())
        return 2;

    return formFromFileName (fileName);
}

int browseCategoryFromText (const juce::String& text)
{
    const auto wanted = text.trim().toLowerCase();

    for (int i = 1; i < (int) categoryNames().size(); ++i)
        if (wanted == juce::String (categoryNames()[(size_t) i]).toLowerCase())
            return i;

    return 0;
}

juce::String browseCategoryName (int category)
{
    if (category < 1 || category >= (int) categoryNames().size())
        return {};

    return categoryNames()[(size_t) category];
}

// On false the row may already hold some fields, such as the id, so the caller must drop it.
bool parseRow (const juce::var& element, const juce::String& packId, int defaultIndex, Row& row)
{
    auto* object = element.getDynamicObject();

    if (object == nullptr)
        return false;

    row.id = json::text (element, "id");
    row.title = json::text (element, "title");

    if (row.id.isEmpty() || row.title.isEmpty())
        return false;

    // This asks whether the fields exist at all and logs when neither does; fields that exist but
    // are both empty are refused quietly further down.
    if (! object->hasProperty ("file") && ! object->hasProperty ("previewURL"))
    {
        logRedacted ("[PackSamples] satir ne file ne previewURL yayinliyor: " + row.id);
        return false;
    }

    row.file = json::text (element, "file");
    row.previewURL = json::text (element, "previewURL");
    row.peaksURL = json::text (element, "peaksURL");

    if (row.file.isEmpty() && row.previewURL.isEmpty())
        return false;

    // Already lower-cased ids are shared, so the rows of one pack hold one text.
    const auto lowerId = packId.toLowerCase();
    row.packId = lowerId == packId ? packId : lowerId;
    row.index = json::integer (element, "index", defaultIndex);
    // Keeps a published tempo of 0 apart from a missing one, as bpm is 0 in both cases.
    row.hasBpm = json::isPresent (element, "bpm");
    row.bpm = row.hasBpm ? json::integer (element, "bpm", 0) : 0;
    row.key = json::text (element, "key");
    row.durationMs = json::integer64 (element, "durationMs", 0);

    if (row.durationMs > 0)
    {
        // Halves away from zero; a sound shorter than half a second still shows 1 second.
        const auto rounded = row.durationMs / 1000 + (row.durationMs % 1000 >= 500 ? 1 : 0);
        row.seconds = (int) juce::jlimit ((juce::int64) 1, (juce::int64) std::numeric_limits<int>::max(), rounded);
    }
    else
    {
        // Without a positive duration the published seconds are used, with negative values raised
        // to 0.
        row.seconds = juce::jmax (0, json::integer (element, "seconds", 0));
    }

    row.length = row.durationMs < 1 ? json::text (element, "length") : juce::String();
    row.category = json::text (element, "category");
    row.tags = json::texts (element, "tags");
    row.format = json::text (element, "format");
    row.bytes = juce::jmax ((juce::int64) 0, json::integer64 (element, "bytes", 0));
    row.browseCategory = browseCategoryFromText (json::text (element, "browseCategory"));

    const auto form = json::text (element, "form");

    // A stated form beats the guess even when its word is not known: that gives 2 and guessForm is
    // not asked.
    if (form.isNotEmpty())
    {
        const auto word = form.trim().toLowerCase();
        row.form = word == "loop" ? 0 : (word == "one_shot" ? 1 : 2);
    }
    else
    {
        row.form = guessForm (row.tags, row.category, lastSegment (row.file.isNotEmpty() ? row.file : row.previewURL));
    }

    return true;
}

} // namespace brisel::orvolite::samples
