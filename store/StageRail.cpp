/*
 * Builds a vertical list of rows from sections, optionally grouped under headers that fold, and
 * filters it by the search text. New sections and search input both lead to rebuild, which turns
 * the data into built, a view of raw pointers to components owned by the rows, headers and bodies
 * maps. layOut walks built to measure or to place, and paint draws the texts and rules that
 * resized stored. A fold sets a tween that the timer advances, laying out again at each tick, and
 * each change of an open state is saved to the preferences.
 */
#include "store/StageRail.h"

#include "base/Prefs.h"
#include "platform/Clock.h"
#include "store/FaceDrawing.h"
#include "toolkit/Fonts.h"

#include <set>

namespace brisel::orvolite::face
{

namespace
{
    constexpr int framesPerSecond = 60;
    constexpr int foldMs = 150;
    constexpr int railWidthInset = 16;
    constexpr int labelStep = 41;
    constexpr int searchStep = 38;
    constexpr int emptyStep = 41;
    constexpr juce::uint32 grey = 0xff9da1a9;

    juce::Colour groupDotColour (const RailRow::Item& item)
    {
        return item.accentStripe ? item.accent : juce::Colour (grey);
    }
}

StageRail::StageRail()
{
    loadOpenStates();
    searchField.setPlaceholder ("Search plugins", juce::Colour (grey));
    // Goes through postRebuild, so the tree is not rebuilt inside the field's own callback and
    // several changes in one turn cost one rebuild.
    searchField.onChange = [this] (const juce::String& text)
    {
        searchText = text;
        postRebuild();
    };
    addChildComponent (searchField);
    setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (false);
}

StageRail::~StageRail()
{
    stopTimer();
}

void StageRail::setSections (std::vector<Section> newSections, const juce::String& newSelectedId,
                             std::function<void (const juce::String&)> newOnSelect)
{
    // built still points into the old sections here, so rebuild must follow before anything reads
    // it.
    sections = std::move (newSections);
    selectedId = newSelectedId;
    onSelect = std::move (newOnSelect);
    rebuild();
}

bool StageRail::someSectionGrouped() const
{
    for (const auto& section : sections)
        if (section.categorised || section.headless)
            return true;

    return false;
}

bool StageRail::isCategoryOpen (const juce::String& key) const
{
    // A search counts every group as open without changing the saved states, which apply again
    // once it ends.
    if (searching())
        return true;

    if (auto it = openStates.find (key); it != openStates.end())
        return it->second;

    // Without a saved state, the category named by the selected item is open and the others are
    // closed; the first item with the selected id decides. A saved state wins over this, so a
    // group the user closed stays closed even when it holds the selection.
    for (const auto& section : sections)
        for (const auto& item : section.items)
            if (item.id == selectedId)
                return key == item.categoryId;

    return key.isEmpty();
}

float StageRail::openFraction (const juce::String& key) const
{
    if (auto it = tweens.find (key); it != tweens.end())
        return it->second.value;

    return isCategoryOpen (key) ? 1.0f : 0.0f;
}

void StageRail::setCategoryOpen (const juce::String& key, bool open, bool force)
{
    if (! force && open == isCategoryOpen (key))
        return;

    openStates[key] = open;
    saveOpenStates();

    auto [it, created] = tweens.try_emplace (key);
    auto& tween = it->second;

    if (created)
    {
        // A new tween starts at the opposite end, or there would be no distance to animate. An
        // existing one keeps its value, so a fold reversed halfway is not reset to either end
        // here.
        tween.value = tween.from = tween.to = open ? 0.0f : 1.0f;
        tween.durationMs = foldMs;
    }

    tween.setTarget (open ? 1.0f : 0.0f, foldMs);

    // Taken before the timer starts: otherwise the first tick would count the idle time since the
    // last fold, and anything over 150 ms would finish the move at once.
    lastTick = platform::clock().millisecondCounter();
    startTimerHz (framesPerSecond);
    // Called from a header's click or key: the rebuild waits for the next turn.
    postRebuild();
}

void StageRail::postRebuild()
{
    // One queued call serves all requests until rebuild clears the flag. If a direct rebuild comes
    // first, the queued call finds the flag false and does nothing.
    if (rebuildPending)
        return;

    rebuildPending = true;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<StageRail> (this)]
    {
        if (safe != nullptr && safe->rebuildPending)
            safe->rebuild();
    });
}

void StageRail::rebuild()
{
    rebuildPending = false;
    juce::String focusMemory;

    // The focused component may be hidden, moved or deleted below, so it is remembered by key
    // instead of pointer: "h:" for a header and "r:" for a row.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
    {
        if (auto* header = dynamic_cast<CategoryHeader*> (focused))
            focusMemory = "h:" + header->key;
        else if (auto* row = dynamic_cast<RailRow*> (focused))
            focusMemory = "r:" + row->getName();
    }

    built.clear();

    // Everything made last time goes back into pools; what this rebuild does not take again is
    // deleted at the end, so unchanged rows and headers stay the same objects.
    auto oldRows = std::move (rows);
    auto oldHeaders = std::move (headers);
    auto oldBodies = std::move (bodies);
    rows.clear();
    headers.clear();
    bodies.clear();

    const bool rowsWantFocus = someSectionGrouped();
    const auto needle = searchText.trim();
    built.reserve (sections.size());

    auto takeRow = [&] (const RailRow::Item& item) -> RailRow*
    {
        auto key = item.id;

        // An id that occurs more than once gets numbered keys: a second "a" is stored as "a\n2", a
        // third as "a\n3". The same order in the next rebuild finds the same rows again.
        for (int n = 2; rows.count (key) > 0; ++n)
            key = item.id + "\n" + juce::String (n);

        auto& slot = rows[key];

        if (auto it = oldRows.find (key); it != oldRows.end())
            slot = std::move (it->second);
        else
            slot = std::make_unique<RailRow>();

        auto* raw = slot.get();
        raw->setItem (item);
        // The name is the plain id, without the number, because moveFocus and the focus memory
        // read it back as the id.
        raw->setName (item.id);
        raw->setSelected (item.id == selectedId);
        raw->setWantsKeyboardFocus (rowsWantFocus);
        raw->onClick = [this, id = item.id]
        {
            if (onSelect != nullptr)
                onSelect (id);
        };
        return raw;
    };

    for (const auto& section : sections)
    {
        BuiltSection b;
        b.section = &section;
        b.grouped = section.categorised || section.headless;

        bool hasCategories = false;
        for (const auto& item : section.items)
            hasCategories = hasCategories || item.categoryId.isNotEmpty();

        for (const auto& item : section.items)
        {
            const bool passes = needle.isEmpty() || item.title.containsIgnoreCase (needle)
                                || item.subtitle.containsIgnoreCase (needle);
            // Taken even when the search rejects it, so the row stays owned and the same object
            // returns when the search is cleared.
            auto* row = takeRow (item);

            if (! passes)
            {
                row->setVisible (false);
                continue;
            }

            ++b.passed;
            const BuiltRow builtRow { row, row->getRowHeight() };

            // A grouped section whose items name no category is listed flat, without a lone
            // "OTHER" header.
            if (b.grouped && hasCategories)
            {
                const auto key = item.categoryId.isNotEmpty() ? item.categoryId : juce::String ("unfiled");
                auto group = std::find_if (b.groups.begin(), b.groups.end(), [&] (const Group& g) { return g.key == key; });

                if (group == b.groups.end())
                {
                    Group fresh;
                    fresh.key = key;
                    fresh.label = item.categoryId.isNotEmpty() ? item.categoryLabel.toUpperCase() : juce::String ("OTHER");

                    auto storeKey = key;
                    // The same category in two sections needs two headers, stored for example as
                    // "synth" and "synth\n2". Both keep the plain key for open state and tween, so
                    // they fold together.
                    for (int n = 2; headers.count (storeKey) > 0; ++n)
                        storeKey = key + "\n" + juce::String (n);

                    std::unique_ptr<CategoryHeader> header;
                    if (auto it = oldHeaders.find (storeKey); it != oldHeaders.end())
                        header = std::move (it->second);
                    else
                        header = std::make_unique<CategoryHeader> (key, fresh.label);

                    header->label = fresh.label;
                    header->onClick = [this, key] { setCategoryOpen (key, ! isCategoryOpen (key), true); };
                    addAndMakeVisible (*header);

                    std::unique_ptr<juce::Component> body;
                    if (auto it = oldBodies.find (storeKey); it != oldBodies.end())
                        body = std::move (it->second);
                    else
                        body = std::make_unique<juce::Component>();

                    body->setInterceptsMouseClicks (false, true);
                    addAndMakeVisible (*body);

                    fresh.header = header.get();
                    fresh.body = body.get();
                    headers[storeKey] = std::move (header);
                    bodies[storeKey] = std::move (body);
                    b.groups.push_back (std::move (fresh));
                    group = std::prev (b.groups.end());
                }

                group->count += 1;
                group->colours.push_back (groupDotColour (item));
                group->bodyHeight += builtRow.height;
                group->rows.push_back (builtRow);
                // Makes the group's body the row's parent; the body's bounds clip the row while
                // the group is folded.
                group->body->addAndMakeVisible (*row);
            }
            else
            {
                b.flat.push_back (builtRow);
                addAndMakeVisible (*row);
            }
        }

        for (auto& group : b.groups)
        {
            const float target = isCategoryOpen (group.key) ? 1.0f : 0.0f;
            auto [it, created] = tweens.try_emplace (group.key);

            // A running fold keeps its current value across a rebuild. With the timer stopped the
            // value jumps to the target, so groups open at once when a search starts.
            if (created || ! isTimerRunning())
            {
                it->second.value = it->second.from = it->second.to = target;
                it->second.elapsedMs = 0;
                it->second.durationMs = foldMs;
            }

            group.header->count = group.count;
            group.header->colours = group.colours;
            group.header->openFraction = it->second.value;
            group.header->repaint();
        }

        built.push_back (std::move (b));
    }

    // A group the search hides keeps its header and body for the next key, like the rows.
    std::set<juce::String> contentKeys;
    for (const auto& section : sections)
    {
        const bool hasCategories = std::any_of (section.items.begin(), section.items.end(),
                                                [] (const RailRow::Item& i) { return i.categoryId.isNotEmpty(); });

        if ((section.categorised || section.headless) && hasCategories)
            for (const auto& item : section.items)
                contentKeys.insert (item.categoryId.isNotEmpty() ? item.categoryId : juce::String ("unfiled"));
    }

    for (auto& [storeKey, header] : oldHeaders)
    {
        // A null header was taken by this rebuild. Taken keys have therefore left the pool, and
        // putting a leftover back under its storeKey cannot overwrite a live header.
        if (header == nullptr || contentKeys.count (header->key) == 0)
            continue;

        header->setVisible (false);
        headers[storeKey] = std::move (header);

        if (auto body = oldBodies.find (storeKey); body != oldBodies.end() && body->second != nullptr)
        {
            body->second->setVisible (false);
            bodies[storeKey] = std::move (body->second);
        }
    }

    // Rows and headers that fell out of the content go now: this runs from setSections, the search
    // field or a header click, never from the click of a row that is gone.
    oldRows.clear();
    oldHeaders.clear();
    oldBodies.clear();

    bool anyCategorised = false;
    for (const auto& section : sections)
        anyCategorised = anyCategorised || section.categorised;
    searchField.setVisible (anyCategorised);

    // The rail's size has not changed, so the layout must be run by hand; the owner's callback
    // comes after it and can ask for the new height.
    resized();
    repaint();

    if (onLayoutChanged != nullptr)
        onLayoutChanged();

    // Focus returns last, when the components are visible and placed. If the item is filtered out
    // or gone, nothing takes it. Names are not unique, so a repeated id gives focus to its first
    // row in built.
    if (focusMemory.isNotEmpty())
    {
        for (const auto& b : built)
            for (const auto& group : b.groups)
                if ("h:" + group.key == focusMemory)
                    return group.header->grabKeyboardFocus();

        for (const auto& b : built)
        {
            for (const auto& r : b.flat)
                if ("r:" + r.row->getName() == focusMemory)
                    return r.row->grabKeyboardFocus();

            for (const auto& group : b.groups)
                for (const auto& r : group.rows)
                    if ("r:" + r.row->getName() == focusMemory)
                        return r.row->grabKeyboardFocus();
        }
    }
}

// With place false nothing is moved, so getContentHeight gets the height from the same arithmetic
// that resized uses. In a first section that is categorised and not headless, the label takes 41
// and the search field 38, so the first header starts at y 79.
StageRail::Layout StageRail::layOut (bool place) const
{
    Layout out;
    const int w = getWidth();
    int y = 0;
    bool first = true;
    int shown = 0;
    const bool isSearching = searching();

    for (const auto& b : built)
    {
        const auto& section = *b.section;

        if (isSearching && b.passed == 0)
            continue;

        if (! first)
        {
            out.separators.push_back ({ 0, y, w, 1 });
            y += 1;
        }

        ++shown;

        if (! section.headless)
        {
            out.boxes.push_back ({ { railWidthInset, y + 16, w - 32, 13 }, section.label, section.countText, true });
            y += labelStep;
        }

        if (section.categorised && ! section.headless)
        {
            out.searchBounds = { railWidthInset, y, w - 32, 32 };
            y += searchStep;
        }

        if (section.items.empty())
        {
            out.boxes.push_back ({ { railWidthInset, y, w - 32, 41 },
                                   section.loading ? "LOADING..." : "NOTHING INSTALLED YET", {}, false });
            y += emptyStep;
        }

        for (const auto& r : b.flat)
        {
            if (place)
                r.row->setBounds (0, y, w, r.height);
            y += r.height;
        }

        for (const auto& group : b.groups)
        {
            const auto fraction = openFraction (group.key);

            if (place)
                group.header->setBounds (0, y, w, CategoryHeader::headerHeight);
            y += CategoryHeader::headerHeight;

            // The body shrinks while its rows keep their full height and position: rows of 144 in
            // total at 0.5 give a body of 72 that shows the upper half.
            const int h = juce::roundToInt ((float) group.bodyHeight * fraction);

            if (place)
            {
                group.body->setBounds (0, y, w, h);
                // Rows take clicks only when the group is fully open, so a press during the fold
                // does not select one.
                group.body->setInterceptsMouseClicks (false, fraction >= 1.0f);

                int yy = 0;
                for (const auto& r : group.rows)
                {
                    r.row->setBounds (0, yy, w, r.height);
                    yy += r.height;
                }
            }

            y += h;
        }

        if (! b.groups.empty() && ! section.headless)
            y += 4;

        first = false;
    }

    if (shown == 0 && isSearching)
    {
        out.boxes.push_back ({ { railWidthInset, y, w - 32, 41 }, "NO MATCH", {}, false });
        // Every section was skipped, so y is 0 and the height is 53: the 41 of the text and the
        // usual 12 below.
        out.height = y + 53;
        return out;
    }

    out.height = y + 12;
    return out;
}

int StageRail::getContentHeight() const
{
    return layOut (false).height;
}

void StageRail::resized()
{
    auto layout = layOut (true);
    textBoxes = std::move (layout.boxes);
    separators = std::move (layout.separators);

    // With no section laid out, or none with a search field, the bounds are empty; the field then
    // keeps its last ones instead of shrinking to nothing.
    if (! layout.searchBounds.isEmpty())
        searchField.setBounds (layout.searchBounds);
}

void StageRail::paint (juce::Graphics& g)
{
    for (const auto& rule : separators)
        drawHairline (g, rule, 1.0f);

    const auto emptyFont = brisel::ui::monoFont (10.0f, 1.2f);

    for (const auto& box : textBoxes)
    {
        if (box.sectionLabel)
        {
            drawSectionLabel (g, box.bounds, box.text, box.secondText, false);
            continue;
        }

        g.setFont (emptyFont);
        g.setColour (juce::Colour (grey));
        g.drawText (box.text, box.bounds, juce::Justification::centredLeft, false);
    }
}

bool StageRail::keyPressed (const juce::KeyPress& key)
{
    if (! someSectionGrouped())
        return false;

    auto* header = dynamic_cast<CategoryHeader*> (juce::Component::getCurrentlyFocusedComponent());
    if (header != nullptr && ! isParentOf (header))
        header = nullptr;

    if (header != nullptr)
    {
        const auto headerKey = header->key;

        if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
        {
            setCategoryOpen (headerKey, ! isCategoryOpen (headerKey), true);
            return true;
        }

        if (key == juce::KeyPress::rightKey)
        {
            setCategoryOpen (headerKey, true, false);
            return true;
        }

        if (key == juce::KeyPress::leftKey)
        {
            setCategoryOpen (headerKey, false, false);
            return true;
        }
    }

    if (key == juce::KeyPress::downKey)
        return moveFocus (1);

    if (key == juce::KeyPress::upKey)
        return moveFocus (-1);

    return false;
}

bool StageRail::moveFocus (int delta)
{
    // The order is read from built, so a waiting rebuild runs first; otherwise the arrows would
    // step through outdated rows.
    if (rebuildPending)
        rebuild();

    std::vector<juce::Component*> order;

    for (const auto& b : built)
    {
        for (const auto& r : b.flat)
            order.push_back (r.row);

        for (const auto& group : b.groups)
        {
            order.push_back (group.header);

            if (searching() || isCategoryOpen (group.key))
                for (const auto& r : group.rows)
                    order.push_back (r.row);
        }
    }

    if (order.empty())
        return false;

    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto found = std::find (order.begin(), order.end(), focused);
    int target = 0;

    // Stops at the ends instead of wrapping; focus outside the list enters at the top going down
    // and at the bottom going up.
    if (found != order.end())
        target = juce::jlimit (0, (int) order.size() - 1, (int) std::distance (order.begin(), found) + delta);
    else
        target = delta > 0 ? 0 : (int) order.size() - 1;

    auto* next = order[(size_t) target];
    next->grabKeyboardFocus();

    // Reaching a row selects it, while a header only takes focus. This comes last because the
    // callback may call setSections, which can delete the row.
    if (auto* row = dynamic_cast<RailRow*> (next); row != nullptr && onSelect != nullptr)
        onSelect (row->getName());

    return true;
}

void StageRail::timerCallback()
{
    const auto now = platform::clock().millisecondCounter();
    const int dt = juce::jmax (1, (int) (now - lastTick));
    lastTick = now;
    bool moving = false;

    for (auto& [key, tween] : tweens)
    {
        tween.advance (dt);
        moving = moving || tween.isMoving();
    }

    // Stopping does not end this call: the last positions are still laid out below. A rebuild from
    // now on snaps to the targets.
    if (! moving)
        stopTimer();

    for (const auto& b : built)
        for (const auto& group : b.groups)
        {
            group.header->openFraction = openFraction (group.key);
            group.header->repaint();
        }

    resized();
    repaint();

    if (onLayoutChanged != nullptr)
        onLayoutChanged();
}

void StageRail::loadOpenStates()
{
    openStates.clear();
    // Held in a local because object is a raw pointer to something it keeps alive. A missing entry
    // gives null and leaves the defaults of isCategoryOpen in force.
    const auto stored = prefs::load();

    if (auto* object = stored.getProperty (prefsKey, {}).getDynamicObject())
        for (const auto& property : object->getProperties())
            openStates[property.name.toString()] = (bool) property.value;
}

void StageRail::saveOpenStates() const
{
    auto object = std::make_unique<juce::DynamicObject>();

    // The whole map is written, including categories not in the current content, so their states
    // last until they return.
    for (const auto& [key, open] : openStates)
        object->setProperty (key, open);

    // The var takes over the reference-counted object, so the unique_ptr has to let go of it.
    prefs::setValue (prefsKey, juce::var (object.release()));
}

// Gives the rows that pass the search, in layout order, including those in closed groups, which
// moveFocus leaves out.
std::vector<RailRow*> StageRail::shownRows() const
{
    std::vector<RailRow*> out;

    for (const auto& b : built)
    {
        for (const auto& r : b.flat)
            out.push_back (r.row);

        for (const auto& group : b.groups)
            for (const auto& r : group.rows)
                out.push_back (r.row);
    }

    return out;
}

RailRow* StageRail::findRow (const juce::String& id) const
{
    // Looks up the plain id, so a repeated id gives its first row, and a row hidden by the search
    // is found too.
    if (auto it = rows.find (id); it != rows.end())
        return it->second.get();

    return nullptr;
}

CategoryHeader* StageRail::findHeader (const juce::String& key) const
{
    // Gives the first header when several sections share the category.
    if (auto it = headers.find (key); it != headers.end())
        return it->second.get();

    return nullptr;
}

} // namespace brisel::orvolite::face
