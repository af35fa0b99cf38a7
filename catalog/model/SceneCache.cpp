/*
 * Keeps one shared instance in a function-local static; setSources ignores the products it gets.
 */
#include "catalog/model/SceneCache.h"

namespace brisel::orvolite::face
{

SceneCache& SceneCache::instance()
{
    static SceneCache cache;
    return cache;
}

void SceneCache::setSources (const juce::Array<CatalogProduct>& products)
{
    juce::ignoreUnused (products);
}

} // namespace brisel::orvolite::face
