/*
 * Builds the services in dependency order, names the finished set through one file-local pointer,
 * and answers the service classes' getInstance accessors from it. The pointer is set once
 * construction is complete and cleared before teardown begins, so those accessors work only in
 * between. Construction and destruction both belong on the message thread.
 */
#include "samples/SampleServices.h"

#include "platform/Folders.h"
#include "samples/Favourites.h"
#include "samples/PeaksCache.h"
#include "samples/Player.h"
#include "samples/RemoteArchive.h"
#include "samples/SampleFetcher.h"
#include "samples/SamplesModel.h"

namespace brisel::orvolite::samples
{

namespace
{
    // Not an owner: the composition root owns the services; this only names them for getInstance.
    SampleServices* current = nullptr;

    SampleServices& registeredServices()
    {
        // Built by the composition root before any screen or test asks for a service.
        jassert (current != nullptr);
        return *current;
    }
} // namespace

SampleServices::SampleServices (OrvoModel& modelToUse, const juce::File& favouritesFile)
    : orvoModel (modelToUse),
      remoteArchive (std::make_unique<RemoteArchive>()),
      peaksCache (std::make_unique<PeaksCache>()),
      favouriteStore (std::make_unique<Favourites> (favouritesFile))
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (current == nullptr);

    favouriteStore->load();
    sampleFetcher = std::make_unique<SampleFetcher> (*remoteArchive, *peaksCache);
    previewPlayer = std::make_unique<Player> (*sampleFetcher);
    model = std::make_unique<SamplesModel> (orvoModel, *sampleFetcher);
    // Set last: a getInstance call from one of the constructors above would find nothing
    // registered and trip the assertion.
    current = this;
}

SampleServices::SampleServices (OrvoModel& modelToUse)
    : SampleServices (modelToUse, platform::dataFolder().getChildFile ("favourites.json"))
{
}

SampleServices::~SampleServices()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (current == this)
        current = nullptr;

    // Closed while the fetcher that the player was built on is still there.
    previewPlayer->close();
    // Must go before the fetcher, because the model's destructor calls the fetcher to remove its
    // archive access callback.
    model.reset();
    previewPlayer.reset();
    sampleFetcher.reset();
    favouriteStore.reset();
    peaksCache.reset();
    remoteArchive.reset();
}

SampleServices* SampleServices::registered() { return current; }

RemoteArchive& RemoteArchive::getInstance() { return registeredServices().archive(); }
PeaksCache& PeaksCache::getInstance() { return registeredServices().peaks(); }
Favourites& Favourites::getInstance() { return registeredServices().favourites(); }
SampleFetcher& SampleFetcher::getInstance() { return registeredServices().fetcher(); }
Player& Player::getInstance() { return registeredServices().player(); }

SamplesModel& SamplesModel::getInstance (OrvoModel& model)
{
    auto& services = registeredServices();
    // The caller's model only checks that both sides mean the same catalogue; the services' own
    // model is returned either way.
    jassert (&services.catalogueModel() == &model);
    juce::ignoreUnused (model);
    return services.samplesModel();
}

} // namespace brisel::orvolite::samples
