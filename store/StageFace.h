#pragma once

#include "catalog/CatalogProduct.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::face
{

/** The video service's host names: its short-link host, its main host and its privacy-enhanced
    embed host, lower case. */
struct VideoHosts
{
    juce::String shortHost, mainHost, embedHost;
};

/** The hosts from the settings "VIDEO_SHORT_HOST", "VIDEO_MAIN_HOST" and "VIDEO_EMBED_HOST", with
    ".invalid" defaults that match nothing real. Reads the settings file; call it once per screen. */
VideoHosts videoHostsFromSettings();

/** The 11-character video id of a demo video address on one of the hosts, else empty. */
juce::String parseVideoId (const juce::String& demoVideoURL, const VideoHosts& hosts);

/** The product's pictures in preference order: imageURL, then thumbnailURL; empty ones left out. */
juce::StringArray artworkUrls (const CatalogProduct& product);

/** The middle of the stage: the selected product's artwork, its demo video card (store page) or the
    all-access plan. Takes clicks only in video and plan modes. Message thread. */
class StageFace : public juce::Component
{
public:
    enum Mode
    {
        nothing = 0,
        artwork = 1,
        video = 2,
        plan = 3
    };

    struct PlanSwatch
    {
        juce::Colour colour;
        bool isPlugin = false;
    };

    /** The model is not owned (the artwork cache is read while painting). */
    StageFace (OrvoModel& model, VideoHosts hosts);

    /** Plan mode with one bar per product in the plan; turns clicks on for the hover outline. */
    void showPlan (std::vector<PlanSwatch> swatches);

    /** The area of the face the video card fills: the bottom 16:9 band. */
    juce::Rectangle<int> videoArea() const;

    /** The address a click on the video card opens. */
    juce::String videoAddress() const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    OrvoModel& model;
    const VideoHosts hosts;
    CatalogProduct product;
    bool hasProduct = false;
    bool storeMode = false;
    bool hovered = false;
    int mode = nothing;
    juce::String videoId;
    std::vector<PlanSwatch> planSwatches;

private:
    void paintArtwork (juce::Graphics& g, juce::Rectangle<int> r);
    void paintPlan (juce::Graphics& g, juce::Rectangle<int> r);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageFace)
};

} // namespace brisel::orvolite::face
