#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace brisel::orvolite::ui
{

/** The browse grid: full-width headers, dividers and messages, and category and pack cards in
    columns of at least 240 px. Sets its own height. Message thread. */
class CardGrid : public juce::Component
{
public:
    enum Kind
    {
        Header = 0,
        Divider = 1,
        Message = 2,
        Category = 3,
        Pack = 4,
        Bridge = 5
    };

    struct Card
    {
        int kind = Header;
        juce::String title, rightText, subText, key, coverURL;
        double fraction = -1.0;
    };

    CardGrid() = default;

    std::function<void (const Card&)> onCard;
    std::function<juce::Image (const juce::String&)> getImage;
    std::function<juce::Image (const juce::String&)> getBackdrop;
    /** The bridge band's height at a width, and its painting; both may be empty (no band). */
    std::function<int (int width)> bridgeHeight;
    std::function<void (juce::Graphics&, juce::Rectangle<int>, bool buttonHover)> paintBridge;
    /** Whether a point (relative to the band's box) is on the band's button. */
    std::function<bool (juce::Point<int>, int width)> isOnBridgeButton;
    std::function<void()> onBridgeButton;

    void setCards (std::vector<Card> newCards);
    const std::vector<Card>& getCards() const { return cards; }
    const std::vector<juce::Rectangle<int>>& getCardBounds() const { return cardBounds; }
    void layoutCards();
    int cardAt (juce::Point<int> p) const;
    int bridgeIndex() const;
    void repaintBridge();

    static int columnsFor (int width);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void paintCategoryCard (juce::Graphics& g, const Card& card, juce::Rectangle<int> box, bool hovered);
    void paintPackCard (juce::Graphics& g, const Card& card, juce::Rectangle<int> box, bool hovered);
    bool overBridgeButton (juce::Point<int> p) const;

    std::vector<Card> cards;
    std::vector<juce::Rectangle<int>> cardBounds;
    int hoverIndex = -1;
    bool bridgeButtonHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CardGrid)
};

} // namespace brisel::orvolite::ui
