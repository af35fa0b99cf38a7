/*
 * Sets the alive flag on construction, clears it on destruction; fetch does nothing.
 */
#include "catalog/model/BlogFeed.h"

namespace brisel::orvolite::blog
{

Feed::Feed() : alive (std::make_shared<std::atomic<bool>> (true)) {}

Feed::~Feed()
{
    alive->store (false);
}

void Feed::fetch() {}

} // namespace brisel::orvolite::blog
