#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::face
{

/** One slot of the stage's shelf band: an offered product, the all-access plan or a blog post, drawn
    as a dark card with a picture, a kicker, a title and a subtitle. Its action is onClick. */
class ShelfTile : public juce::Button
{
public:
    /** What a tile shows. */
    struct Item
    {
        juce::String kicker;
        juce::String title;             // also the button's name
        juce::String subtitle;
        juce::Colour accent { 0u };
        bool accentStripe = false;
        juce::String productId;         // the scene picture's key
        juce::StringArray artworkURLs;  // a pack's covers, for the thumbnail
        juce::String coverURL;          // a blog post's picture; replaces the scene picture
        juce::String linkURL;           // what a blog tile opens
        bool planTile = false;
    };

    /** The model is not owned and must outlive the tile (the artwork cache is read while painting). */
    ShelfTile (OrvoModel& model, Item item, bool compact);

    const Item& getItem() const noexcept { return item; }

    /** Set by the stage's layout: true when the band is 88 px high. */
    void setCompact (bool shouldBeCompact);
    bool isCompact() const noexcept { return compact; }

    /** The pressed state is not drawn. */
    void paintButton (juce::Graphics& g, bool hovered, bool pressed) override;

    /** The glow ground of the plan tile at scale s, made once per round (s x 100) and kept for the
        run. Message thread. */
    static const juce::Image& planGroundPicture (float scale);

private:
    void paintPicture (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintPlanArt (juce::Graphics& g, juce::Rectangle<int> bounds);

    OrvoModel& model;
    Item item;
    bool compact = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShelfTile)
};

} // namespace brisel::orvolite::face
