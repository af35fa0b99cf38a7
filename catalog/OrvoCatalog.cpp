/*
 * Turns the products answer into a list of products, whether it comes from the network or from the
 * cache file. Both ways end in `parseProducts`, which takes the list out of the answer and
 * converts it element by element. The cache holds the answer as JSON and not the parsed products,
 * so a cached catalogue passes through the same rules as a fresh one. Fetching does not write the
 * cache; the caller hands the answer to `writeCache`. Values that are absent or of the wrong kind
 * become defaults, so one bad field does not cost the entry.
 */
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
    // Made once: a name given as text is looked up in the framework's string pool on every use,
    // which a shelf of thousands of entries pays for tens of thousands of times.
    namespace keys
    {
        const juce::Identifier windows { "windows" };
        const juce::Identifier version { "version" };
        const juce::Identifier notes { "notes" };
        const juce::Identifier id { "id" };
        const juce::Identifier label { "label" };
        const juce::Identifier position { "position" };
        const juce::Identifier name { "name" };
        const juce::Identifier description { "description" };
        const juce::Identifier type { "type" };
        const juce::Identifier product_type { "product_type" };
        const juce::Identifier latestVersion { "latestVersion" };
        const juce::Identifier latest_version { "latest_version" };
        const juce::Identifier windowsInstallerURL { "windowsInstallerURL" };
        const juce::Identifier windows_installer_url { "windows_installer_url" };
        const juce::Identifier sizeBytes { "sizeBytes" };
        const juce::Identifier size_bytes { "size_bytes" };
        const juce::Identifier downloadEndpoint { "downloadEndpoint" };
        const juce::Identifier download_endpoint { "download_endpoint" };
        const juce::Identifier downloadURL { "downloadURL" };
        const juce::Identifier download_url { "download_url" };
        const juce::Identifier purchaseURL { "purchaseURL" };
        const juce::Identifier purchase_url { "purchase_url" };
        const juce::Identifier imageURL { "imageURL" };
        const juce::Identifier image_url { "image_url" };
        const juce::Identifier thumbnailURL { "thumbnailURL" };
        const juce::Identifier thumbnail_url { "thumbnail_url" };
        const juce::Identifier allAccessIncluded { "allAccessIncluded" };
        const juce::Identifier all_access_included { "all_access_included" };
        const juce::Identifier owned { "owned" };
        const juce::Identifier accent { "accent" };
        const juce::Identifier tagline { "tagline" };
        const juce::Identifier storeChips { "storeChips" };
        const juce::Identifier store_chips { "store_chips" };
        const juce::Identifier pluginCategory { "pluginCategory" };
        const juce::Identifier plugin_category { "plugin_category" };
        const juce::Identifier freeProduct { "freeProduct" };
        const juce::Identifier free_product { "free_product" };
        const juce::Identifier compatibleWith { "compatibleWith" };
        const juce::Identifier compatible_with { "compatible_with" };
        const juce::Identifier sceneURL { "sceneURL" };
        const juce::Identifier scene_url { "scene_url" };
        const juce::Identifier demoVideoURL { "demoVideoURL" };
        const juce::Identifier demo_video_url { "demo_video_url" };
        const juce::Identifier demoVideoPosterURL { "demoVideoPosterURL" };
        const juce::Identifier demo_video_poster_url { "demo_video_poster_url" };
        const juce::Identifier releasedAt { "releasedAt" };
        const juce::Identifier released_at { "released_at" };
        const juce::Identifier releaseNotes { "releaseNotes" };
        const juce::Identifier release_notes { "release_notes" };
    }

    // Limits the decimals written for fractional numbers in the cache file.
    static constexpr int jsonDecimalPlaces = 15;

    // Stands in for an absent member. The readers below return references to it, so it has to be a
    // lasting object and not a local one.
    const juce::var missing;

    // Members are read straight from the entry's property list: a member read as a var copy
    // through a type test costs a cast and a reference count, and a shelf reads thousands of them.
    const juce::var& member (const juce::NamedValueSet& entry, const juce::Identifier& key)
    {
        // The reference points into the entry or at `missing`, so it must not be used after the
        // entry is gone.
        if (auto* value = entry.getVarPointer (key))
            return *value;

        return missing;
    }

    // Entry text rule: camelCase first, the snake_case key only when that gives an empty text;
    // texts are kept as they are ("null" included).
    juce::String entryText (const juce::NamedValueSet& entry, const juce::Identifier& key)
    {
        return jsonValueText (member (entry, key));
    }

    juce::String entryText (const juce::NamedValueSet& entry, const juce::Identifier& camelKey, const juce::Identifier& snakeKey)
    {
        auto text = jsonValueText (member (entry, camelKey));

        // An empty camelCase text does not win: "latestVersion" as "" with "latest_version" as
        // "1.2" gives "1.2".
        if (text.isEmpty())
            text = jsonValueText (member (entry, snakeKey));

        return text;
    }

    // The "else" rule: the camelCase member whenever it exists, even empty or null.
    const juce::var& chosenValue (const juce::NamedValueSet& entry, const juce::Identifier& camelKey, const juce::Identifier& snakeKey)
    {
        // Unlike the text rule, presence decides: a "sizeBytes" of null hides a filled
        // "size_bytes", and the size then counts as unknown.
        if (auto* value = entry.getVarPointer (camelKey))
            return *value;

        return member (entry, snakeKey);
    }

    // Booleans and numbers written as text do not pass, so "12" in quotes is not a number here.
    bool isJsonNumber (const juce::var& value)
    {
        return value.isInt() || value.isInt64() || value.isDouble();
    }

    // Expects an object with one size per platform and reads the Windows one; a bare number in its
    // place gives 0.
    juce::int64 readSize (const juce::var& value)
    {
        const auto windows = jsonMember (value, keys::windows);

        if (! isJsonNumber (windows))
            return 0;

        // The range is tested on the double, because casting a value that does not fit into 64
        // bits is undefined. Asking for "not at least 1" also turns away NaN, which a plain "less
        // than 1" would let through.
        const auto number = static_cast<double> (windows);

        // Sizes beyond the 64-bit range cannot be real; they count as unknown.
        if (! (number >= 1.0) || number >= 9.0e18)
            return 0;

        // The cast cuts off a fraction, so 1536.9 becomes 1536.
        return static_cast<juce::int64> (number);
    }

    // Flattens two shapes into one list of lines, in order: "Fixes" followed by an object with
    // version "v1.2" and notes "A" and " " gives "Fixes", "V1.2", "A". Elements of any other kind
    // are skipped.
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
                    const auto version = jsonValueText (jsonMember (element, keys::version)).trim().toUpperCase();

                    if (version.isNotEmpty())
                        notes.add (version);

                    // Read whether or not a version was found, so notes without a version still
                    // appear.
                    if (auto* lines = jsonMember (element, keys::notes).getArray())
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

    // All or nothing: a category lacking its id, label or numeric position comes back empty, so
    // callers do not meet a half-filled one.
    CatalogProduct::PluginCategory readCategory (const juce::var& value)
    {
        if (! isJsonObject (value))
            return {};

        const auto id = jsonValueText (jsonMember (value, keys::id)).trim();
        const auto label = jsonValueText (jsonMember (value, keys::label)).trim();
        const auto position = jsonMember (value, keys::position);

        if (id.isEmpty() || label.isEmpty() || ! isJsonNumber (position))
            return {};

        // Compared as a double first, since a value outside the int range must not reach the cast
        // below.
        const auto number = static_cast<double> (position);

        // A position outside the 32-bit range is not a usable place in the rail.
        if (number < (double) std::numeric_limits<int>::min() || number > (double) std::numeric_limits<int>::max())
            return {};

        return { id, label, static_cast<int> (number) };
    }

    // Keeps order and duplicates and drops blank entries; anything but an array gives an empty
    // list.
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

    // Accepts an array or one comma-separated text. "vst3, aax" splits into "vst3" and " aax"; the
    // space is left in, as `normaliseFormats` trims each entry.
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

// Saves the conversion for text that is already lower-case, which ids and types often are.
// "sorvik" comes back as it is, while "Sorvik" goes through the full conversion.
juce::String lowerCased (const juce::String& text)
{
    // A byte with the high bit set belongs to a non-ASCII character, which may be a capital this
    // test cannot judge, so it is left to `toLowerCase`. The cast keeps the bit test independent
    // of whether char is signed.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        if ((*p >= 'A' && *p <= 'Z') || (static_cast<unsigned char> (*p) & 0x80) != 0)
            return text.toLowerCase();

    return text;
}

// Makes lists comparable whatever their order or spelling: " VST3", "aax", "vst3" and "" become
// "aax", "vst3".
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
        // "#12aBcF" passes with its letter case kept; the short form "#fff" and a colour name give
        // an empty text.
        if (text.length() == 7 && text.startsWithChar ('#') && text.substring (1).containsOnly ("0123456789abcdefABCDEF"))
            return text;

        return {};
    }
} // namespace

// Converts one element and cannot fail: anything but an object gives a product with default
// values, which has an empty id and is therefore not actionable.
CatalogProduct parseProduct (const juce::var& element)
{
    CatalogProduct product;

    auto* object = element.getDynamicObject();

    if (object == nullptr)
        return product;

    // A reference into the element's own properties, valid here because the element outlives the
    // call.
    const auto& entry = object->getProperties();

    // Id and type are lower-cased on the way in, because later checks such as `isPlugin` compare
    // them exactly.
    product.id = lowerCased (entryText (entry, keys::id));
    product.name = entryText (entry, keys::name);
    product.description = entryText (entry, keys::description);
    product.type = lowerCased (entryText (entry, keys::type, keys::product_type));
    product.latestVersion = entryText (entry, keys::latestVersion, keys::latest_version);
    product.windowsInstallerURL = entryText (entry, keys::windowsInstallerURL, keys::windows_installer_url);
    product.sizeBytes = readSize (chosenValue (entry, keys::sizeBytes, keys::size_bytes));
    product.downloadEndpoint = entryText (entry, keys::downloadEndpoint, keys::download_endpoint);
    product.downloadURL = entryText (entry, keys::downloadURL, keys::download_url);
    product.purchaseURL = entryText (entry, keys::purchaseURL, keys::purchase_url);
    product.imageURL = entryText (entry, keys::imageURL, keys::image_url);
    product.thumbnailURL = entryText (entry, keys::thumbnailURL, keys::thumbnail_url);

    // A void value, from an absent member or a JSON null, keeps the product included; it takes a
    // given value to exclude it.
    const auto& allAccess = chosenValue (entry, keys::allAccessIncluded, keys::all_access_included);
    product.allAccessIncluded = allAccess.isVoid() ? true : jsonBool (allAccess);
    product.owned = jsonBool (member (entry, keys::owned));

    product.accent = accentText (entryText (entry, keys::accent));
    product.tagline = entryText (entry, keys::tagline);
    product.storeChips = readChips (chosenValue (entry, keys::storeChips, keys::store_chips));
    product.pluginCategory = readCategory (chosenValue (entry, keys::pluginCategory, keys::plugin_category));

    // Three states keep "not said" apart from "no". Presence decides here too, so "freeProduct" as
    // null gives 0 even beside a "free_product" of true.
    const auto& free = chosenValue (entry, keys::freeProduct, keys::free_product);
    product.freeProduct = free.isVoid() ? 0 : (jsonBool (free) ? 2 : 1);

    // The full list is kept beside the filtered one for the log: "AU, VST3" becomes "au,vst3" here
    // and "vst3" in the product. Removing "au" by exact match works because the entries are
    // lower-cased by now.
    const auto manifestFormats = normaliseFormats (formatSource (chosenValue (entry, keys::compatibleWith, keys::compatible_with)));
    product.compatibleWith = manifestFormats;
    product.compatibleWith.removeString ("au");

    // An entry that names no format is not logged, while one that names just "au" is, with a note
    // that none is left.
    if (! manifestFormats.isEmpty())
        logRedacted ("[Formats] " + product.id + ": manifest " + manifestFormats.joinIntoString (",") + " -> "
                     + (product.compatibleWith.isEmpty() ? juce::String ("(none on this platform)")
                                                         : face::formatsText (product.compatibleWith)));

    product.sceneURL = entryText (entry, keys::sceneURL, keys::scene_url);
    product.demoVideoURL = entryText (entry, keys::demoVideoURL, keys::demo_video_url);
    product.demoVideoPosterURL = entryText (entry, keys::demoVideoPosterURL, keys::demo_video_poster_url);
    product.releasedAt = entryText (entry, keys::releasedAt, keys::released_at);
    product.releaseNotes = readReleaseNotes (chosenValue (entry, keys::releaseNotes, keys::release_notes));

    return product;
}

// Appends to the list and does not clear it, so a caller who wants a fresh list passes an empty
// one. An answer without a products array leaves the list as it was and reports nothing.
void parseProducts (const juce::var& answer, juce::Array<CatalogProduct>& products)
{
    const auto list = jsonMember (unwrapData (answer), "products");

    if (auto* elements = list.getArray())
    {
        // Reserves room for the old and new entries together, so the list does not grow step by
        // step.
        products.ensureStorageAllocated (products.size() + elements->size());

        for (const auto& element : *elements)
        {
            // Every element stays in its place, also one without an id (the screens offer no action
            // for an empty id).
            products.add (parseProduct (element));
        }
    }
}

// The address can be replaced by a setting and otherwise comes from the API base. A failed call
// leaves the products untouched, and the result tells the caller why.
ApiResult fetchProductsManifest (juce::Array<CatalogProduct>& products)
{
    const auto url = config::resolveSetting ("PRODUCTS_MANIFEST_URL", config::apiBaseUrl() + "/api/productsManifest").value;
    auto result = callApi (url, "GET", {}, {});

    if (result.ok)
    {
        // The result stays ok even when no product was found, so the caller has to look at the
        // list. The logged count includes entries that were there before the call.
        parseProducts (result.json, products);
        logRedacted ("[Catalog] productsManifest -> " + juce::String (products.size()) + " product(s)");
    }

    return result;
}

juce::File cacheFile()
{
    return platform::dataFolder().getChildFile ("catalog-cache.json");
}

// Takes the answer as received. Anything but an object or an array is turned away first, so a bare
// text or an empty answer cannot replace a usable cache.
void writeCache (const juce::var& answer)
{
    if (! isJsonObject (answer) && ! answer.isArray())
        return;

    // Written on one line without indentation, which keeps the file small.
    const auto text = juce::JSON::toString (answer, true, jsonDecimalPlaces);

    if (text.isEmpty())
        return;

    const auto target = cacheFile();

    // A failed write leaves no log line and is not reported to the caller; the next start then
    // works with whatever file is there.
    if (platform::writeTextAtomically (target, text))
        logRedacted ("[Catalog] cache written: " + juce::File::descriptionOfSizeInBytes (target.getSize()));
}

// Returns true when at least one product was added. False covers a missing file, unreadable JSON
// and an empty list alike.
bool readCache (juce::Array<CatalogProduct>& products)
{
    const auto file = cacheFile();

    if (! file.existsAsFile())
        return false;

    const auto answer = parseJsonAnswer (file.loadFileAsString());

    if (answer.isVoid())
        return false;

    // The list may already hold products, so the gain is counted: 3 before and 5 after means 2
    // decoded.
    const int before = products.size();
    parseProducts (answer, products);
    const int decoded = products.size() - before;

    if (decoded > 0)
    {
        // The age is for the log alone; a cache is accepted however old it is.
        const auto ageMs = juce::Time::currentTimeMillis() - file.getLastModificationTime().toMilliseconds();
        logRedacted ("[Catalog] cache read: " + juce::String (decoded) + " product(s), "
                     + juce::String (ageMs / 1000) + " sn onceki tur");
        return true;
    }

    logRedacted ("[Catalog] cache is here but decoded 0 product(s) - ignored");
    return false;
}

} // namespace brisel::orvolite::OrvoCatalog
