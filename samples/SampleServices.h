#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::samples
{

class Favourites;
class PeaksCache;
class Player;
class RemoteArchive;
class SampleFetcher;
class SamplesModel;

/** The sample-pack service's objects, built in order (archive reader, peaks cache, favourites,
    fetcher, player, samples model) and torn down in reverse, so each one's threads are joined before
    the objects they touch go. The composition root builds one on the message thread after the
    catalogue model and destroys it before the model and before the framework shuts down. While it
    lives it is the registered one that the getInstance accessors of these classes return. */
class SampleServices
{
public:
    /** Favourites are read from favouritesFile here. Only one may be registered at a time. */
    SampleServices (OrvoModel& model, const juce::File& favouritesFile);

    /** With favourites in the per-user folder's "favourites.json". */
    explicit SampleServices (OrvoModel& model);

    /** Closes the player (and its device), then joins the model's fetches and the fetcher's pools. */
    ~SampleServices();

    /** The registered services, or null when none are built. */
    static SampleServices* registered();

    RemoteArchive& archive() { return *remoteArchive; }
    PeaksCache& peaks() { return *peaksCache; }
    Favourites& favourites() { return *favouriteStore; }
    SampleFetcher& fetcher() { return *sampleFetcher; }
    Player& player() { return *previewPlayer; }
    SamplesModel& samplesModel() { return *model; }
    OrvoModel& catalogueModel() { return orvoModel; }

private:
    OrvoModel& orvoModel;
    std::unique_ptr<RemoteArchive> remoteArchive;
    std::unique_ptr<PeaksCache> peaksCache;
    std::unique_ptr<Favourites> favouriteStore;
    std::unique_ptr<SampleFetcher> sampleFetcher;
    std::unique_ptr<Player> previewPlayer;
    std::unique_ptr<SamplesModel> model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleServices)
};

} // namespace brisel::orvolite::samples
