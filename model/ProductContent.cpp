#include "model/ProductContent.h"

namespace brisel::orvolite
{

namespace
{
    juce::int64 sizeOf (const ContentDownloader::Job& item)
    {
        if (item.expectedBytes > 0)
            return item.expectedBytes;

        return item.nominalBytes > 0 ? item.nominalBytes : item.minimumBytes;
    }

    bool isComplete (const ContentDownloader::Job& item)
    {
        const auto file = item.folder.getChildFile (item.fileName);

        if (item.fileName.isEmpty() || ! file.existsAsFile())
            return false;

        const auto size = file.getSize();

        if (item.expectedBytes > 0)
            return size == item.expectedBytes;

        return size >= juce::jmax ((juce::int64) 1, item.minimumBytes);
    }
} // namespace

void loadContentItems (CatalogCard& card, const OrvoCatalog::Session& session)
{
    juce::ignoreUnused (card, session);
}

void recountCardContent (CatalogCard& card)
{
    card.contentBytesTotal = 0;
    card.contentBytesMissing = 0;
    card.contentItemsComplete = 0;
    card.contentSizesExact = true;

    for (const auto& item : card.contentItems)
    {
        const auto size = sizeOf (item);
        card.contentBytesTotal += size;

        if (item.expectedBytes <= 0)
            card.contentSizesExact = false;

        if (isComplete (item))
            ++card.contentItemsComplete;
        else
            card.contentBytesMissing += size;
    }
}

std::vector<ContentDownloader::Job> missingContentItems (const CatalogCard& card)
{
    std::vector<ContentDownloader::Job> missing;

    for (const auto& item : card.contentItems)
        if (! isComplete (item))
            missing.push_back (item);

    return missing;
}

} // namespace brisel::orvolite
