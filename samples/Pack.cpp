/*
 * Turns one JSON element into a Pack: id and name are required, while other missing fields become
 * empty text or -1. An embedded "samples" array goes row by row to parseRow(), and refused rows
 * are counted and logged together instead of failing the pack.
 */
#include "samples/Pack.h"

#include "base/LogRedaction.h"
#include "samples/JsonFields.h"

namespace brisel::orvolite::samples
{

bool parsePack (const juce::var& element, Pack& pack)
{
    if (! element.isObject())
        return false;

    pack.id = json::text (element, "id");
    pack.name = json::text (element, "name");

    // The pack already holds whichever of the two was found, so a caller drops it on false.
    if (pack.id.isEmpty() || pack.name.isEmpty())
        return false;

    pack.categories = json::texts (element, "categories");
    pack.format = json::text (element, "format");
    pack.licence = json::text (element, "licence");

    // Both spellings of the key are accepted; "licence" wins when both hold text.
    if (pack.licence.isEmpty())
        pack.licence = json::text (element, "license");

    pack.coverURL = json::text (element, "coverURL");
    pack.bannerURL = json::text (element, "bannerURL");
    pack.downloadEndpoint = json::text (element, "downloadEndpoint");

    static constexpr int dateLength = 10; // "YYYY-MM-DD" of an ISO time
    pack.releasedAt = json::text (element, "releasedAt").substring (0, dateLength);
    pack.sampleCount = json::integer (element, "sampleCount", -1);
    pack.longestSeconds = json::integer (element, "longestSeconds", -1);

    if (json::isPresent (element, "samples"))
    {
        if (auto* array = element.getDynamicObject()->getProperty ("samples").getArray())
        {
            int failures = 0;
            int position = 1;

            for (const auto& sound : *array)
            {
                Row row;

                // Rows are appended without clearing the vector first, so the caller passes a
                // fresh Pack.
                if (parseRow (sound, pack.id, position, row))
                    pack.samples.push_back (std::move (row));
                else
                    ++failures;

                // Refused rows count too: when the second of three is refused, the third still
                // gets position 3.
                ++position;
            }

            if (failures > 0)
                logRedacted ("[PackDirectory] " + juce::String (failures) + " ornek satiri COZULEMEDI ve atlandi (pack "
                             + pack.id + ")");
        }
    }

    return true;
}

} // namespace brisel::orvolite::samples
