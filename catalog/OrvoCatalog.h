#pragma once

#include "service/ApiClient.h"
#include "catalog/CatalogProduct.h"

/*  The products manifest: fetching it, reading its entries and the catalogue cache
    "catalog-cache.json". Everything here runs on the catalogue worker thread; the cache file is
    written and read by that thread only, one round at a time.
*/
namespace brisel::orvolite::OrvoCatalog
{

/** GET of the manifest ("PRODUCTS_MANIFEST_URL" from the settings file, else from the environment,
    else <API base>/api/productsManifest) without a token; on an ok answer its products are appended.
    Blocking. */
ApiResult fetchProductsManifest (juce::Array<CatalogProduct>& products);

/** Appends the entries of the answer's "products" array (after unwrapping "data"), in order.
    Every element keeps its place: one that is not an object gives a default product. */
void parseProducts (const juce::var& answer, juce::Array<CatalogProduct>& products);

/** One manifest entry; a non-object gives a default product. */
CatalogProduct parseProduct (const juce::var& element);

/** The text lower-cased as the framework does it; the text itself (no copy) when it has no letter
    to change, as product ids from the manifest mostly are. */
juce::String lowerCased (const juce::String& text);

/** Trimmed, lower-cased, without empty entries and duplicates, sorted by character code. */
juce::StringArray normaliseFormats (const juce::StringArray& source);

/** "catalog-cache.json" in the data folder. */
juce::File cacheFile();

/** Writes the whole manifest answer (an object or an array) to the cache through a ".part" file.
    A failed write leaves the old cache as it was. */
void writeCache (const juce::var& answer);

/** Reads the cache into products; true when at least one product came out of it. */
bool readCache (juce::Array<CatalogProduct>& products);

} // namespace brisel::orvolite::OrvoCatalog
