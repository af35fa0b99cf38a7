/*
 * Keeps a scrolling stack of blocks in step with the model while touching as few of them as it
 * can. A change travels from modelChanged() through a posted call to applyModelChange(), which
 * compares signatures and either rebuilds the stack or refreshes the blocks in view. A rebuild
 * lets the derived page fill the stack through addBlock(), trades new blocks for equal old ones
 * and ends in resized(), whose bounds the in-view tests then read. The lists blocks, layout and
 * refreshWaiting share one index, so they are emptied and extended together.
 */
#include "pages/PageBase.h"

#include "store/FaceText.h"
#include "toolkit/Fonts.h"

namespace brisel::orvolite::ui
{

namespace
{
    constexpr int margin = 24;              // left and right margin of everything on the page
    // The button and the chips centre on about the same line: 247 + 20 = 267 and 253 + 13.5 =
    // 266.5. Both end above the default header height of 307.
    constexpr int refreshTop = 247;
    constexpr int refreshHeight = 40;
    constexpr int chipTop = 253;
    constexpr int chipHeight = 27;
    constexpr int chipGap = 12;
    constexpr int noticeHeight = 31;        // what a notice line adds above the blocks
    constexpr int bottomSpace = 24;         // below the last block when the stack scrolls
    constexpr int emptyTextHeight = 20;

    const juce::Colour background (0xff17181b);
    const juce::Colour amber (0xffffb020);
    const juce::Colour cyan (0xff81e3ff);
    const juce::Colour grey (0xff9da1a9);

    // The list order is the chips' order from left to right, and it is the same for both pages of
    // a group, so the chips keep their places when the user switches. Other kinds get no chips.
    std::vector<Page> chipGroupOf (Page kind)
    {
        if (kind == Page::downloads || kind == Page::updates)
            return { Page::downloads, Page::updates };

        if (kind == Page::settings || kind == Page::support)
            return { Page::settings, Page::support };

        return {};
    }
} // namespace

PageBase::PageBase (OrvoModel& modelToUse, Page kindToUse, bool withRefreshButton)
    : model (modelToUse), kind (kindToUse), withRefresh (withRefreshButton)
{
    setOpaque (true);

    content = std::make_unique<juce::Component>();
    // The false leaves ownership with the page's unique_ptr, so the viewport does not delete the
    // content as well.
    viewport.setViewedComponent (content.get(), false);
    // No scroll bars, but the mouse wheel still scrolls vertically.
    viewport.setScrollBarsShown (false, false, true, false);
    viewport.onVisibleAreaChanged = [this] { refreshBlocksInView(); };
    addAndMakeVisible (viewport);

    for (auto chipKind : chipGroupOf (kind))
    {
        auto chip = std::make_unique<face::ChipButton> (pageTitle (chipKind));
        chip->selected = chipKind == kind;

        chip->onClick = [this, chipKind]
        {
            if (chipKind == kind || onNavigate == nullptr)
                return;

            // The main view replaces this page when it navigates, so the call must not run inside
            // the chip's own click.
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PageBase> (this), chipKind]
            {
                // Page and handler are tested again here, since either may have gone between the
                // click and this call.
                if (auto* page = safe.getComponent())
                    if (page->onNavigate != nullptr)
                        page->onNavigate (chipKind);
            });
        };

        addAndMakeVisible (*chip);
        chips.push_back (std::move (chip));
    }

    if (withRefresh)
    {
        refreshButton = std::make_unique<face::CanonButton> (face::CanonButton::primary, "REFRESH");
        refreshButton->onClick = [this] { model.refreshCatalogue(); };
        addAndMakeVisible (*refreshButton);
        // If the catalogue is already loading, this changes the text and runs resized(). During
        // construction the virtual calls in there reach the base class versions; prepare() lays
        // the page out again with the derived ones.
        updateRefreshButton();
    }

    model.addListener (this);
}

PageBase::~PageBase()
{
    // First of all, so no model change can arrive while the members are being taken down.
    model.removeListener (this);

    chips.clear();
    refreshButton.reset();
    layout.clear();

    while (! blocks.empty())
        blocks.pop_back();

    // Detaching the content changes the visible area, so the callback is cut off before that, and
    // the viewport lets go of the content before it is deleted.
    viewport.onVisibleAreaChanged = nullptr;
    viewport.setViewedComponent (nullptr, false);
    content.reset();
}

void PageBase::prepare()
{
    // Virtual calls reach the derived page only once its constructor has run, hence this separate
    // step. Storing the signature first means the next model change rebuilds only if something
    // differs from what is built here.
    signature = stateSignature();
    rebuild();
}

Block* PageBase::addBlock (Block* block, int gapBefore)
{
    jassert (block != nullptr);

    if (block == nullptr)
        return nullptr;

    blocks.emplace_back (block);
    content->addAndMakeVisible (block);
    layout.push_back ({ block, gapBefore });
    refreshWaiting.push_back (false);
    return block;
}

void PageBase::rebuild()
{
    jassert (! building);   // buildBlocks must not rebuild

    if (building)
        return;

    // The old blocks stay alive, and children of the content, until the new ones exist to be
    // compared with them. The clear() puts the moved-from vector into a known state.
    auto previous = std::move (blocks);
    blocks.clear();
    layout.clear();
    refreshWaiting.clear();

    building = true;
    buildBlocks();
    building = false;

    // Old blocks that show the same thing stay, so their hover and focus survive the rebuild.
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        for (auto& old : previous)
        {
            if (old != nullptr && old->sameAs (*blocks[i]))
            {
                // Moving empties the old slot, so one old block serves one new block at most: for
                // new A, B, A against old A, A, the first A takes the first and the last A the
                // second. The assignment deletes the replacement, so the layout must point to the
                // kept block, which then refreshes because its content may be stale.
                blocks[i] = std::move (old);
                layout[i].block = blocks[i].get();
                blocks[i]->refresh();
                break;
            }
        }
    }

    while (! previous.empty())
        previous.pop_back();

    resized();
    repaint();
}

void PageBase::updateRefreshButton()
{
    if (refreshButton == nullptr)
        return;

    const juce::String wanted (model.catalogueLoading ? "REFRESHING..." : "REFRESH");

    if (refreshButton->getButtonText() != wanted)
    {
        refreshButton->setButtonText (wanted);
        // The button is right-aligned by its ideal width, so a longer text also moves its left
        // edge.
        resized();
    }

    refreshButton->setEnabled (! model.catalogueLoading);
}

void PageBase::modelChanged()
{
    // The button is only relabelled, not deleted, so it can follow at once, even when its own
    // click caused the change.
    updateRefreshButton();

    // One pending call answers every change that arrives before it runs.
    if (changePending)
        return;

    changePending = true;

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PageBase> (this)]
    {
        if (auto* page = safe.getComponent())
            page->applyModelChange();
    });
}

void PageBase::applyModelChange()
{
    // Cleared before the work, so a change raised during it posts a new call instead of being
    // lost.
    changePending = false;
    const auto now = stateSignature();

    if (now != signature)
    {
        signature = now;
        rebuild();
        return;
    }

    // Blocks out of view wait: refreshing every row of a long list on each progress tick would cost
    // more than the tick. They refresh the moment they scroll into view (refreshBlocksInView).
    const auto inView = viewport.getViewArea();

    for (size_t i = 0; i < layout.size(); ++i)
    {
        // An empty rectangle intersects nothing, so a block without area (not laid out yet, or of
        // height 0) would wait for good. It refreshes now, and resized() below asks for its height
        // again.
        if (layout[i].block->getBounds().intersects (inView) || layout[i].block->getBounds().isEmpty())
        {
            refreshWaiting[i] = false;
            layout[i].block->refresh();
        }
        else
        {
            refreshWaiting[i] = true;
        }
    }

    // A refresh may alter a block's height, and the notice line may have come or gone, so all
    // positions are worked out again.
    resized();
    repaint();
}

void PageBase::refreshBlocksInView()
{
    const auto inView = viewport.getViewArea();

    for (size_t i = 0; i < layout.size() && i < refreshWaiting.size(); ++i)
    {
        if (refreshWaiting[i] && layout[i].block->getBounds().intersects (inView))
        {
            refreshWaiting[i] = false;
            layout[i].block->refresh();
        }
    }
}

bool PageBase::isWaitingForRefresh (const Block* block) const
{
    for (size_t i = 0; i < layout.size() && i < refreshWaiting.size(); ++i)
        if (layout[i].block == block)
            return refreshWaiting[i];

    return false;
}

void PageBase::resized()
{
    const auto W = juce::jmax (0, getWidth() - 2 * margin);
    const auto x = margin;

    if (refreshButton != nullptr)
    {
        const auto w = refreshButton->getIdealWidth();
        refreshButton->setBounds (x + W - w, refreshTop, w, refreshHeight);
    }

    auto cx = x;

    for (auto& chip : chips)
    {
        const auto w = chip->getIdealWidth();
        chip->setBounds (cx, chipTop, w, chipHeight);
        cx += w + chipGap;
    }

    const auto top = notice().isNotEmpty() ? headerHeight() + noticeHeight : headerHeight();
    // The viewport is wider than the margins allow by the thickness of the hidden scroll bar, and
    // cw takes that off again. Blocks thus get exactly W: a page 1160 wide gives 1112.
    const auto thickness = viewport.getScrollBarThickness();
    viewport.setBounds (x, top, W + thickness, juce::jmax (0, getHeight() - top));

    const auto cw = viewport.getWidth() - thickness;

    if (cw <= 0)
        return;

    int sum = 0;

    for (auto& entry : layout)
        sum += entry.gapBefore + entry.block->heightForWidth (cw);

    // The content is never shorter than the viewport. With a viewport of 400, a stack of 500 gives
    // 524 and scrolls, while a stack of 400 gives 400 and gets no bottom space. Heights are asked
    // for again below, so heightForWidth() must answer the same both times.
    content->setSize (cw, viewport.getHeight() < sum ? sum + bottomSpace : viewport.getHeight());

    int y = 0;

    for (auto& entry : layout)
    {
        y += entry.gapBefore;
        const auto h = entry.block->heightForWidth (cw);
        entry.block->setBounds (0, y, cw, h);
        y += h;
    }
}

void PageBase::paint (juce::Graphics& g)
{
    g.fillAll (background);

    const auto W = juce::jmax (0, getWidth() - 2 * margin);

    if (! hidesHeader())
        drawHeader (g, margin, 0, W);

    const auto noticeText = notice();

    if (noticeText.isNotEmpty())
    {
        const auto font = brisel::ui::monoFont (10.0f, 0.8f);
        // With the default header the line runs from 295 to 310, below the REFRESH button, which
        // ends at 287, and above the stack, which then starts at 338.
        const auto y = hidesHeader() ? 8 : headerHeight() - 12;

        g.setFont (font);
        g.setColour (model.catalogueError.isNotEmpty() ? amber : cyan);
        g.drawText (face::fitText (font, "// " + noticeText.toUpperCase(), (float) W),
                    juce::Rectangle<int> (margin, y, W, 15), juce::Justification::centredLeft, false);
    }

    if (layout.empty())
    {
        // The two offsets differ by 31, the noticeHeight by which resized() moves the stack down.
        const auto y = headerHeight() + (noticeText.isNotEmpty() ? 63 : 32);

        g.setFont (brisel::ui::monoFont (11.0f, 0.8f));
        g.setColour (grey);
        g.drawText (emptyText(), juce::Rectangle<int> (margin, y, W, emptyTextHeight),
                    juce::Justification::centred, false);
    }
}

void PageBase::drawHeader (juce::Graphics& g, int x, int y, int width)
{
    face::drawHeaderLine (g, { x, y + 24, width, 13 }, kicker(), subtitle(), accentColour(), breadcrumb(), true);
    face::drawDisplayTitle (g, title(), (float) x, (float) (y + 48), (float) width, juce::Colours::white, 110.0f, false);
    face::drawFacts (g, facts(), (float) x, (float) (y + 168), (float) width, 150.0f, 8.0f);
    face::drawHairline (g, { x, y + 224, width, 1 }, 1.0f);
}

bool PageBase::hidesHeader() const          { return false; }
juce::String PageBase::summary() const      { return {}; }
// The stack starts at this height even when hidesHeader() is true, which only stops the drawing. A
// page that wants the space must override both.
int PageBase::headerHeight() const          { return 307; }
juce::String PageBase::kicker() const       { return pageTitle (kind); }
juce::String PageBase::subtitle() const     { return {}; }
juce::Colour PageBase::accentColour() const { return juce::Colour (0xff3ddc84); }
juce::String PageBase::breadcrumb() const   { return summary(); }
juce::String PageBase::title() const        { return pageTitle (kind); }
std::vector<face::Fact> PageBase::facts() const { return {}; }

juce::String PageBase::emptyText() const
{
    return model.catalogueLoading ? "LOADING..." : "NOTHING HERE";
}

juce::String PageBase::stateSignature() const
{
    return catalogueSignature (model);
}

juce::String PageBase::notice() const
{
    // The first text that is not empty wins, so a catalogue error hides any status, which matches
    // the amber colour paint() picks for it.
    for (const auto* text : { &model.catalogueError, &model.uninstallStatusText,
                              &model.installStatusText, &model.statusText })
        if (text->isNotEmpty())
            return *text;

    return {};
}

juce::String PageBase::catalogueSignature (const OrvoModel& m)
{
    juce::String s (m.catalogueLoading ? "L" : "-");
    s << (int) m.cards.size();

    for (const auto& card : m.cards)
    {
        // An idle catalogue with one installed card "abc", version "1.2.0", no ownership word and
        // no content gives "-1|abc+1.2.0n0r". Missing bytes count only as a flag, so a falling
        // number during a download leads to refreshes, not rebuilds.
        s << "|" << card.id
          << (card.installed ? "+" : "-")
          << card.installedVersion
          << card.ownershipWord
          << (card.contentApplies ? (card.contentLoaded ? "k" : "?") : "n")
          << (int) card.contentItems.size()
          << (card.contentBytesMissing > 0 ? "m" : "r");
    }

    return s;
}

} // namespace brisel::orvolite::ui
