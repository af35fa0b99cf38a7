#include "catalog/OrvoCatalog.h"

#include "base/LogRedaction.h"
#include "base/Settings.h"
#include "catalog/FormatsText.h"
#include "platform/Json.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <algorithm>

namespace brisel::orvolite::OrvoCatalog
{

namespace
{
    static constexpr int jsonDecimalPlaces = 15;

    // Entry text rule: camelCase first, the snake_case key only when that gives an empty text;
    // texts are kept as they are ("null" included).
    juce::String entryText (const juce::var& entry, const char* camelKey, const char* snakeKey = nullptr)
    {
        auto text = jsonValueText (jsonMember (entry, camelKey));

        if (text.isEmpty() && snakeKey != nullptr)
            text = jsonValueText (jsonMember (entry, snakeKey));

        return text;
    }

    // The "else" rule: the camelCase member whenever it exists, even empty or null.
    juce::var chosenValue (const juce::var& entry, const char* camelKey, const char* snakeKey)
    {
        return jsonHasMember (entry, camelKey) ? jsonMember (entry, camelKey) : jsonMember (entry, snakeKey);
    }

    bool isJsonNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    juce::int64 readSize (const juce::var& value)
    {
        const auto windows = jsonMember (value, "windows");

        if (! isJsonNumber (windows))
            return 0;

        const auto number = static_cast<double> (windows);

        // Sizes beyond the 64-bit range cannot be real; they count as unknown.
        if (! (number >= 1.0) || number >= 9.0e18)
            return 0;

        return static_cast<juce::int64> (number);
    }

    juce::StringArray readReleaseNotes (const juce::var& value)
    {
        juce::StringArray notes;

        if (auto* elements = value.getArray())
        {
            for (const auto& element : *elements)
            {
                if (element.isString())
                {
                    const auto text = element.toString().trim();

                    if (text.isNotEmpty())
                        notes.add (text);
                }
                else if (isJsonObject (element))
                {
                    const auto version = jsonValueText (jsonMember (element, "version")).trim().toUpperCase();

                    if (version.isNotEmpty())
                        notes.add (version);

                    if (auto* lines = jsonMember (element, "notes").getArray())
                        for (const auto& line : *lines)
                        {
                            const auto text = jsonValueText (line).trim();

                            if (text.isNotEmpty())
                                notes.add (text);
                        }
                }
            }
        }

        return notes;
    }

    CatalogProduct::PluginCategory readCategory (const juce::var& value)
    {
        if (! isJsonObject (value))
            return {};

        const auto id = jsonValueText (jsonMember (value, "id")).trim();
        const auto label = jsonValueText (jsonMember (value, "label")).trim();
        const auto position = jsonMember (value, "position");

        if (id.isEmpty() || label.isEmpty() || ! isJsonNumber (position))
            return {};

        const auto number = static_cast<double> (position);

        // A position outside the 32-bit range is not a usable place in the rail.
        if (number < (double) std::numeric_limits<int>::min() || number > (double) std::numeric_limits<int>::max())
            return {};

        return { id, label, static_cast<int> (number) };
    }

    juce::StringArray readChips (const juce::var& value)
    {
        juce::StringArray chips;

        if (auto* elements = value.getArray())
            for (const auto& element : *elements)
            {
                const auto text = jsonValueText (element).trim();

                if (text.isNotEmpty())
                    chips.add (text);
            }

        return chips;
    }

    juce::StringArray formatSource (const juce::var& value)
    {
        juce::StringArray source;

        if (auto* elements = value.getArray())
        {
            for (const auto& element : *elements)
                source.add (jsonValueText (element));
        }
        else if (value.isString())
        {
            source.addTokens (value.toString(), ",", {});
        }

        return source;
    }
} // namespace

juce::StringArray normaliseFormats (const juce::StringArray& source)
{
    juce::StringArray list;

    for (const auto& entry : source)
    {
        const auto word = entry.trim().toLowerCase();

        if (word.isNotEmpty())
            list.addIfNotAlreadyThere (word);
    }

    std::sort (list.begin(), list.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    return list;
}

namespace
{
    /** "#" and six hexadecimal digits, else empty: the screens draw the text as a colour. */
    juce::String accentText (const juce::String& text)
    {
        if (text.length() == 7 && text.startsWithChar ('#') && text.substring (1).containsOnly ("0123456789abcdefABCDEF"))
            return text;

        return {};
    }
} // namespace

CatalogProduct parseProduct (const juce::var& element)
{
    CatalogProduct product;

    if (! isJsonObject (element))
        return product;

    product.id = entryText (element, "id").toLowerCase();
    product.name = entryText (element, "name");
    product.description = entryText (element, "description");
    product.type = entryText (element, "type", "product_type").toLowerCase();
    product.latestVersion = entryText (element, "latestVersion", "latest_version");
    product.windowsInstallerURL = entryText (element, "windowsInstallerURL", "windows_installer_url");
    product.sizeBytes = readSize (chosenValue (element, "sizeBytes", "size_bytes"));
    product.downloadEndpoint = entryText (element, "downloadEndpoint", "download_endpoint");
    product.downloadURL = entryText (element, "downloadURL", "download_url");
    product.purchaseURL = entryText (element, "purchaseURL", "purchase_url");
    product.imageURL = entryText (element, "imageURL", "image_url");
    product.thumbnailURL = entryText (element, "thumbnailURL", "thumbnail_url");

    const auto allAccess = chosenValue (element, "allAccessIncluded", "all_access_included");
    product.allAccessIncluded = allAccess.isVoid() ? true : jsonBool (allAccess);
    product.owned = jsonBool (jsonMember (element, "owned"));

    product.accent = accentText (entryText (element, "accent"));
    product.tagline = entryText (element, "tagline");
    product.storeChips = readChips (chosenValue (element, "storeChips", "store_chips"));
    product.pluginCategory = readCategory (chosenValue (element, "pluginCategory", "plugin_category"));

    const auto free = chosenValue (element, "freeProduct", "free_product");
    product.freeProduct = free.isVoid() ? 0 : (jsonBool (free) ? 2 : 1);

    const auto manifestFormats = normaliseFormats (formatSource (chosenValue (element, "compatibleWith", "compatible_with")));
    product.compatibleWith = manifestFormats;
    product.compatibleWith.removeString ("au");

    if (! manifestFormats.isEmpty())
        logRedacted ("[Formats] " + product.id + ": manifest " + manifestFormats.joinIntoString (",") + " -> "
                     + (product.compatibleWith.isEmpty() ? juce::String ("(none on this platform)")
                                                         : face::formatsText (product.compatibleWith)));

    product.sceneURL = entryText (element, "sceneURL", "scene_url");
    product.demoVideoURL = entryText (element, "demoVideoURL", "demo_video_url");
    product.demoVideoPosterURL = entryText (element, "demoVideoPosterURL", "demo_video_poster_url");
    product.releasedAt = entryText (element, "releasedAt", "released_at");
    product.releaseNotes = readReleaseNotes (chosenValue (element, "releaseNotes", "release_notes"));

    return product;
}

void parseProducts (const juce::var& answer, juce::Array<CatalogProduct>& products)
{
    const auto list = jsonMember (unwrapData (answer), "products");

    if (auto* elements = list.getArray())
        for (const auto& element : *elements)
        {
            // Every element stays in its place, also one without an id (the screens offer no action
            // for an empty id).
            products.add (parseProduct (element));
        }
}

ApiResult fetchProductsManifest (juce::Array<CatalogProduct>& products)
{
    const auto url = config::resolveSetting ("PRODUCTS_MANIFEST_URL", config::apiBaseUrl() + "/api/productsManifest").value;
    auto result = callApi (url, "GET", {}, {});

    if (result.ok)
    {
        parseProducts (result.json, products);
        logRedacted ("[Catalog] productsManifest -> " + juce::String (products.size()) + " product(s)");
    }

    return result;
}

juce::File cacheFile()
{
    return platform::dataFolder().getChildFile ("catalog-cache.json");
}

void writeCache (const juce::var& answer)
{
    if (! isJsonObject (answer) && ! answer.isArray())
        return;

    const auto text = juce::JSON::toString (answer, true, jsonDecimalPlaces);

    if (text.isEmpty())
        return;

    const auto target = cacheFile();
    const auto part = target.getSiblingFile (target.getFileName() + ".part");

    bool written = false;

    if (target.getParentDirectory().createDirectory())
    {
        part.deleteFile();
        juce::FileOutputStream out (part);

        if (out.openedOk())
        {
            out.writeText (text, false, false, nullptr);
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (written && platform::replaceFile (part, target))
    {
        logRedacted ("[Catalog] cache written: " + juce::File::descriptionOfSizeInBytes (target.getSize()));
        return;
    }

    part.deleteFile();
}

bool readCache (juce::Array<CatalogProduct>& products)
{
    const auto file = cacheFile();

    if (! file.existsAsFile())
        return false;

    const auto answer = parseJsonAnswer (file.loadFileAsString());

    if (answer.isVoid())
        return false;

    const int before = products.size();
    parseProducts (answer, products);
    const int decoded = products.size() - before;

    if (decoded > 0)
    {
        const auto ageMs = juce::Time::currentTimeMillis() - file.getLastModificationTime().toMilliseconds();
        logRedacted ("[Catalog] cache read: " + juce::String (decoded) + " product(s), "
                     + juce::String (ageMs / 1000) + " sn onceki tur");
        return true;
    }

    logRedacted ("[Catalog] cache is here but decoded 0 product(s) - ignored");
    return false;
}

} // namespace brisel::orvolite::OrvoCatalog
