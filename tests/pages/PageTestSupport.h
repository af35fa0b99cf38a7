#pragma once

#include "pages/KeyValueBlock.h"
#include "pages/PageBase.h"
#include "pages/TableRow.h"
#include "tests/TestSupport.h"

#include <functional>

namespace brisel::orvolite::testing
{

/** A block that counts its refreshes; never the same as a fresh one. */
struct CountingBlock : ui::Block
{
    explicit CountingBlock (int heightToUse) : height (heightToUse) {}
    int heightForWidth (int) const override { return height; }
    void refresh() override { ++refreshes; ui::Block::refresh(); }

    int height;
    int refreshes = 0;
};

/** A row that paints its base and its product's name. */
struct NameRow : ui::TableRow
{
    using ui::TableRow::TableRow;

    void refresh() override { ++refreshes; repaint(); }

    void paint (juce::Graphics& g) override
    {
        ui::paintRowBase (g, *this, juce::Colour (0xff3ddc84), true);

        if (const auto* c = card())
        {
            const auto cells = cellBounds();
            g.setColour (juce::Colour (0xffe8e9ec));
            g.setFont (13.0f);
            g.drawText (c->name.toUpperCase(), cells.front(), juce::Justification::centredLeft, false);

            if (cells.size() > 1)
                g.drawText (c->installed ? "INSTALLED" : "NOT INSTALLED", cells.back(),
                            juce::Justification::centredRight, false);
        }
    }

    int refreshes = 0;
};

/** A page whose blocks come from a function the test sets. */
struct TestPage : ui::PageBase
{
    TestPage (OrvoModel& m, ui::Page pageKind = ui::Page::downloads, bool showsRefresh = true)
        : ui::PageBase (m, pageKind, showsRefresh) {}

    void buildBlocks() override
    {
        ++builds;

        if (build)
            build (*this);
    }

    std::vector<face::Fact> facts() const override { return pageFacts; }
    juce::String summary() const override { return pageSummary; }

    std::function<void (TestPage&)> build;
    std::vector<face::Fact> pageFacts;
    juce::String pageSummary;
    int builds = 0;
};

inline CatalogCard makeCard (const juce::String& id, const juce::String& name)
{
    CatalogProduct product;
    product.id = id;
    product.name = name;
    product.latestVersion = "1.2.0";
    return CatalogCard (product);
}

inline juce::Image paintToImage (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** True when some pixel of the area is close to the colour. */
inline bool areaHasColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = data.getPixelColour (x, y);

            if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                return true;
        }
    }

    return false;
}

/** True when some clearly coloured pixel of the area has the colour's hue: thin anti-aliased text
    never reaches its full colour over the dark ground. */
inline bool areaHasHue (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = data.getPixelColour (x, y);
            auto distance = std::abs (p.getHue() - colour.getHue());
            distance = juce::jmin (distance, 1.0f - distance);

            if (p.getSaturation() > 0.3f && p.getBrightness() > 0.3f && distance < 0.04f)
                return true;
        }
    }

    return false;
}

/** True when every pixel of the area is exactly the colour. */
inline bool areaIsPlain (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (data.getPixelColour (x, y).getARGB() != colour.getARGB())
                return false;

    return true;
}

} // namespace brisel::orvolite::testing
