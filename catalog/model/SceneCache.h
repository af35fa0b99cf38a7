#pragma once

#include "catalog/CatalogProduct.h"

namespace brisel::orvolite::face
{

/** The process-wide store of the products' scene pictures. */
class SceneCache
{
public:
    /** The one instance, made on first use. */
    static SceneCache& instance();

    /** Registers the products' scene addresses; returns at once. Any thread.
        Scene pictures are not fetched yet, so the addresses are not kept. */
    void setSources (const juce::Array<CatalogProduct>& products);

private:
    SceneCache() = default;

    JUCE_DECLARE_NON_COPYABLE (SceneCache)
};

} // namespace brisel::orvolite::face
