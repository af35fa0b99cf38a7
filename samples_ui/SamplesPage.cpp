/*
 * Runs the sample browser: input changes `state`, and rebuild() derives from it the list rows or
 * cards, the filter band, the rail, the header texts and finally the layout. Model changes arrive
 * through listener calls and end in the same rebuild, at once when the rows the table points into
 * were replaced, otherwise through a posted message. resized() and paint() read what rebuild()
 * left behind, such as the shown count and the title, so the state has to change first. While
 * sound plays or a listed file is being fetched, a timer repaints the table and the dock.
 */
#include "samples_ui/SamplesPage.h"

#include "base/Settings.h"
#include "model/InstalledScan.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "samples/Favourites.h"
#include "samples/PackFolders.h"
#include "samples/PeaksCache.h"
#include "samples/SampleFetcher.h"
#include "samples/SampleServices.h"
#include "samples_ui/Facets.h"
#include "samples_ui/KeyNames.h"
#include "samples_ui/SampleSort.h"
#include "samples_ui/SortChoice.h"
#include "store/FaceText.h"
#include "store/ProductState.h"
#include "toolkit/Fonts.h"

#include <set>
#include <unordered_map>

namespace brisel::orvolite::ui
{

namespace
{
    const juce::Colour ground { 0xff17181b };
    const juce::Colour panel { 0xff1e2024 };
    const juce::Colour rule { 0xff26282e };
    const juce::Colour outline { 0xff2e3138 };
    const juce::Colour coverGround { 0xff131417 };
    const juce::Colour dim { 0xff6e737c };
    const juce::Colour grey { 0xff9da1a9 };
    const juce::Colour light { 0xffe8e9ec };
    const juce::Colour accent { 0xff81e3ff };
    const juce::Colour green { 0xff3ddc84 };
    const juce::Colour amber { 0xffffb020 };

    // Below this page width the left column goes away and the tabs move into a row above the
    // controls, unless a pack is open: an open pack keeps its rail at any width.
    static constexpr int narrowBelow = 1160;
    static constexpr int columnLeft = 24;
    static constexpr int railWidth = 272;
    // The left margin, the rail and a 24-px gap make up contentLeftWide: 24 + 272 + 24 = 320. The
    // 296 used in the header-cell code is the same rail plus gap, so a change here has to be
    // carried there too.
    static constexpr int contentLeftWide = 320;
    static constexpr int dockHeight = 76;
    static constexpr int progressHz = 20;
    // Wait after a rebuild or a scroll before peaks are asked for. Restarting the timer restarts
    // the wait, so a long scroll asks once it has settled, not for the rows that flew by.
    static constexpr int peaksSettleMs = 150;
    static constexpr int searchMaxWidth = 420;
    static constexpr int newPackDays = 7;
    // With fewer fresh packs than this the Browse tab leaves the NEW THIS WEEK section out, header
    // and divider included.
    static constexpr int newPackSectionMinimum = 3;

    const juce::String dotSeparator = juce::String ("  ") + juce::String::charToString (0x00b7) + "  ";
    const juce::String upArrow = juce::String::charToString (0x2191);
    const juce::String downArrow = juce::String::charToString (0x2193);

    juce::String storeSiteSetting() { return "SAMPLES_STORE_URL"; }
    juce::String guidesSetting() { return "PRODUCT_GUIDES_URL"; }

    // Compared without regard to case when the catalogue is searched, and passed as it stands to
    // the model's download calls.
    const juce::String bridgeId = "bridge";
    // The disk scan runs when the catalogue has no card for the bridge. Its answer is kept this
    // long, because bridgeState() is called from model changes, rebuilds and ticks alike.
    static constexpr juce::uint32 bridgeRescanMs = 5000;
    static constexpr int bridgeTickMs = 250;

    // The top of the search and sort row, from which the table header and content positions are
    // counted. With a pack open the card fills 257 to 321, and 16 px below it is 337. On a narrow
    // page the tab row fills 257 to 283, and 16 px below it is 299. Otherwise nothing lies in
    // between and the row starts at 257.
    int controlsRowY (bool packOpen, bool narrow) { return packOpen ? 337 : narrow ? 299 : 257; }

    /** Days from the date's UTC midnight to now; nothing for a text that is not a usable date. */
    std::optional<double> daysSince (const juce::String& releasedAt)
    {
        // Splits at the hyphens and uses the first three parts, so "2024-05-01" gives 2024, 05 and
        // 01. A time after the day does no harm: getIntValue() reads the leading digits of
        // "01T10:00" and stops at the T.
        juce::StringArray parts;
        parts.addTokens (releasedAt.trim(), "-", {});

        if (parts.size() < 3)
            return {};

        const auto year = parts[0].getIntValue(), month = parts[1].getIntValue(), day = parts[2].getIntValue();

        // A part without leading digits reads as 0 and is refused here, so text such as
        // "soon-or-later" gives no value instead of a strange date.
        if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31)
            return {};

        // Months count from 0 in juce::Time, hence the minus one, and the last argument asks for
        // UTC instead of local time. The result is fractional and negative for a future date: noon
        // UTC on the day after the release gives 1.5.
        const juce::Time midnight (year, month - 1, day, 0, 0, 0, 0, false);
        return (double) (juce::Time::getCurrentTime().toMilliseconds() - midnight.toMilliseconds()) / 86400000.0;
    }
} // namespace

// rebuildHeader() tests these same numbers for its colours and for the card line, so a new status
// needs a place in both. A number outside 0 to 4 gives an empty text.
juce::String packStatusWord (int status)
{
    switch (status)
    {
        case 0: return "LOADING";
        case 1: return "IN STORE";
        case 2: return "DOWNLOADED";
        case 3: return "RE-DOWNLOAD";
        case 4: return "NOT DOWNLOADED";
        default: return {};
    }
}

// Finds the second line of the empty table by the exact wording of the first, which
// rebuildHeader() sets. Rewording a text there without changing it here silently loses the hint.
// Texts that are not listed, such as "NO PACKS YET", get none, and paint() then draws the first
// line alone.
juce::String emptyHint (const juce::String& title)
{
    if (title == "NOTHING IS FAVORITED YET")             return "THE HEART ON ANY ROW PUTS IT HERE. FAVORITES ARE KEPT ON THIS PC.";
    if (title == "THE SAMPLE LIST COULD NOT BE REACHED") return "THE LAST LIST IN HAND IS STILL SHOWN WHERE THERE IS ONE.";
    if (title == "NO SAMPLE MATCHES THIS FILTER")        return "CLEAR A FILTER TO WIDEN THE LIST.";
    if (title == "LOADING")                              return "READING THE CATALOGUE.";
    if (title == "CATALOGUE NOT AVAILABLE")              return "THE CATALOGUE COULD NOT BE REACHED.";
    return {};
}

// Resolves the setting at each call and keeps no copy, so callers see the value in force when they
// ask.
juce::String storeSiteAddress()
{
    return config::resolveSetting (storeSiteSetting(), "https://store.brisel.invalid").value;
}

// Reduces the address to its domain in capitals, for the card line of a pack that is in the store
// but not on the account.
juce::String storeSiteHost()
{
    return juce::URL (storeSiteAddress()).getDomain().toUpperCase();
}

//==============================================================================
SortControl::SortControl() : juce::Button ("SORT")
{
    // Both calls keep the keyboard focus where it was, so a click on the control does not take the
    // typing away from the search box.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

// Adds up what paintButton() lays out: 12 px margin, the word, 12 px gap, the label, 12 px gap, 8
// px of chevrons and 16 px margin, which is both text widths plus 60. With widths of 30 and 70 the
// control is 160 px wide. Both methods must use the same fonts and rounding, or the label runs
// into the chevrons or the edge.
int SortControl::idealWidth() const
{
    return juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (9.0f, 1.44f), "SORT"))
           + juce::roundToInt (brisel::ui::textWidth (brisel::ui::monoFont (11.0f, 0.66f), label)) + 60;
}

void SortControl::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto h = getHeight();

    if (down)
    {
        g.setColour (rule.withAlpha (0.85f));
        g.fillAll();
    }

    g.setColour (highlighted || down ? accent : outline);
    g.drawRect (getLocalBounds(), 1);

    // Measured again at each paint, because resized() changes the label whenever the sort key or
    // direction changes. The boxes are 2 px wider than the rounded widths, so rounding down does
    // not get the last letter cut.
    const auto wordFont = brisel::ui::monoFont (9.0f, 1.44f);
    const auto labelFont = brisel::ui::monoFont (11.0f, 0.66f);
    const auto w1 = juce::roundToInt (brisel::ui::textWidth (wordFont, "SORT"));
    const auto w2 = juce::roundToInt (brisel::ui::textWidth (labelFont, label));
    drawFittedText (g, wordFont, "SORT", { 12, 0, w1 + 2, h }, grey);
    drawFittedText (g, labelFont, label, { w1 + 24, 0, w2 + 2, h }, light);

    // The two chevrons are 11 px high together and are centred as one shape: at a height of 40
    // they start at 14.5, the upper one ending at 18 and the lower one running from 22 to 25.5.
    const auto x0 = (float) (w1 + w2 + 36), y0 = (float) (h - 11) / 2.0f;
    juce::Path chevrons;
    chevrons.startNewSubPath (x0, y0 + 3.5f);
    chevrons.lineTo (x0 + 4.0f, y0);
    chevrons.lineTo (x0 + 8.0f, y0 + 3.5f);
    chevrons.startNewSubPath (x0, y0 + 7.5f);
    chevrons.lineTo (x0 + 4.0f, y0 + 11.0f);
    chevrons.lineTo (x0 + 8.0f, y0 + 7.5f);
    g.setColour (grey);
    g.strokePath (chevrons, juce::PathStrokeType (1.2f));
}

//==============================================================================
SamplesPage::SamplesPage (OrvoModel& modelToUse, samples::SampleServices& servicesToUse)
    : table (servicesToUse.player(), servicesToUse.fetcher(), servicesToUse.peaks()),
      dock (servicesToUse.player(), servicesToUse.peaks()),
      model (modelToUse),
      services (servicesToUse),
      samples (servicesToUse.samplesModel()),
      player (servicesToUse.player()),
      library (servicesToUse.samplesModel(), servicesToUse.favourites())
{
    // Gives the table its way back to the page: it asks canDownloadFiles() and calls
    // repaintTable() through this pointer.
    table.owner = this;
    table.setComponentID ("table");
    // Holds because paint() begins by filling the whole area. Without that fill, areas the page
    // does not draw would show leftover pixels.
    setOpaque (true);

    refreshButton.setComponentID ("refresh");
    // Asks for the directory and, with a pack open, for that pack's sample list too. The button is
    // updated right after, so it turns to REFRESHING without waiting for the model's first change
    // call.
    refreshButton.onClick = [this]
    {
        samples.refresh (true);

        if (state.isPackOpen())
            samples.requestPackSamples (state.openPackId, true);

        updateRefreshButton();
    };
    addAndMakeVisible (refreshButton);

    openFolderButton.setComponentID ("openFolder");
    // resized() shows the button when the pack folder exists. The open pack is checked again here
    // because the folder path is built from its id.
    openFolderButton.onClick = [this]
    {
        if (state.isPackOpen())
            platform::shell().revealFile (samples::packFolder (state.openPackId));
    };
    // Added hidden: resized() decides about its visibility, as it does for the tab row, the grid,
    // the band and the dock.
    addChildComponent (openFolderButton);

    sortControl.setComponentID ("sort");
    sortControl.onClick = [this] { showSortMenu(); };
    addAndMakeVisible (sortControl);

    search.setComponentID ("search");
    search.setPlaceholder ("Search packs", grey);
    // Each edit rebuilds the whole page, which stays affordable because the table makes its tag
    // texts when a row is first shown.
    search.onChange = [this] (const juce::String& text)
    {
        state.searchText = text;
        rebuild();
    };
    // The editor holds the focus while the user types, so Escape is passed on from here and takes
    // the same steps as in keyPressed().
    search.onEscape = [this] { handleEscape(); };
    search.getEditor().setName ("the search box");
    addAndMakeVisible (search);

    setWantsKeyboardFocus (true);

    // Hides both scroll bars but leaves vertical scrolling on, so the wheel still works. The cast
    // gives the list one element type, as NotifyingViewport differs from the plain viewports
    // beside it.
    for (auto* viewport : { &railViewport, &gridViewport, static_cast<juce::Viewport*> (&tableViewport) })
        viewport->setScrollBarsShown (false, false, true, false);

    railViewport.setComponentID ("railViewport");
    // The false keeps ownership with the page: rail, table and grid are its members, and a
    // viewport that deleted them would destroy them twice.
    railViewport.setViewedComponent (&rail, false);
    rail.setComponentID ("rail");
    addAndMakeVisible (railViewport);

    tableViewport.setComponentID ("tableViewport");
    tableViewport.setViewedComponent (&table, false);
    // Each scroll or size change starts the wait again, so waveforms are asked for once the view
    // has stood still for 150 ms.
    tableViewport.onVisibleAreaChanged = [this] { table.schedulePeaks (peaksSettleMs); };
    addAndMakeVisible (tableViewport);

    gridViewport.setComponentID ("gridViewport");
    gridViewport.setViewedComponent (&grid, false);
    grid.setComponentID ("grid");
    addChildComponent (gridViewport);

    menu.setComponentID ("menu");
    menu.onTab = [this] (browse::Tab t) { setTab (t); };
    addAndMakeVisible (menu);
    tabRow.setComponentID ("tabRow");
    tabRow.onTab = [this] (browse::Tab t) { setTab (t); };
    addChildComponent (tabRow);

    // A card or pack without artwork has an empty address, which is answered here with a null
    // image and never reaches the artwork store.
    grid.getImage = [this] (const juce::String& address) { return address.isEmpty() ? juce::Image() : model.artwork.getImage (address); };
    grid.getBackdrop = [this] (const juce::String& address) { return address.isEmpty() ? juce::Image() : model.artwork.getBackdrop (address); };
    // A pack card carries the pack id in its key, a category card the category name. The name is
    // turned back into its number here, and openCategory() ignores the result 0.
    grid.onCard = [this] (const CardGrid::Card& card)
    {
        if (card.kind == CardGrid::Pack)
            openPack (card.key);
        else
            openCategory (samples::browseCategoryFromText (card.key));
    };

    band.setComponentID ("band");
    // The chip's rectangle is kept as the anchor the panel is placed against.
    band.onPanel = [this] (samples::FilterPanelKind kind, juce::Rectangle<int> chip) { togglePanel (kind, chip); };
    band.onFormat = [this] (const juce::String& text)
    {
        state.formatFilter = text;
        rebuild();
    };
    addChildComponent (band);

    bpmPanel.setComponentID ("bpmPanel");
    keyPanel.setComponentID ("keyPanel");
    typePanel.setComponentID ("typePanel");
    categoryPanel.setComponentID ("categoryPanel");

    // The panels start hidden and syncFilterPanels() shows at most one. All four close through
    // closePanel(), so openPanel and what is visible stay in step.
    for (auto* panel : std::initializer_list<FilterPanel*> { &bpmPanel, &keyPanel, &typePanel, &categoryPanel })
    {
        panel->onDone = [this] { closePanel(); };
        addChildComponent (*panel);
    }

    // Two zeros stand for no tempo filter: the chips and the rail take a low bound of at least 1
    // as the sign that one is set.
    bpmPanel.onClear = [this] { state.bpmLow = state.bpmHigh = 0; rebuild(); };
    bpmPanel.onChange = [this] (int low, int high) { state.bpmLow = low; state.bpmHigh = high; rebuild(); };
    // Keys and mode are two halves of one filter, so clearing has to reset both. A mode left
    // behind would go on hiding rows with no key selected.
    keyPanel.onClear = [this] { state.keys.clear(); state.keyMode = samples::keyname::Any; rebuild(); };
    keyPanel.onChange = [this] (const juce::StringArray& keys, samples::keyname::Mode mode)
    {
        state.keys = keys;
        state.keyMode = mode;
        rebuild();
    };
    typePanel.onClear = [this] { state.typeFilter = {}; rebuild(); };
    typePanel.onChange = [this] (const juce::String& value) { state.typeFilter = value; rebuild(); };
    categoryPanel.onClear = [this] { state.categories.clear(); rebuild(); };
    categoryPanel.onChange = [this] (const juce::StringArray& names) { state.categories = names; rebuild(); };

    // Height, painting and hit test are computed from the same gridBridge through
    // bridgeband::layout(), so the button is clickable where it is drawn. Change gridBridge
    // through setGridBridgeState(), which makes the grid follow.
    grid.bridgeHeight = [this] (int width) { return bridgeband::layout (gridBridge, width).height; };
    grid.paintBridge = [this] (juce::Graphics& g, juce::Rectangle<int> box, bool hover) { bridgeband::paint (g, gridBridge, box, hover); };
    grid.isOnBridgeButton = [this] (juce::Point<int> p, int width) { return bridgeband::layout (gridBridge, width).buttonArea.contains (p); };
    // Asks again which button the present state offers instead of trusting what was painted, since
    // the state may have moved on since then. A disabled button or one without an action does
    // nothing.
    grid.onBridgeButton = [this]
    {
        const auto button = bridgeband::buttonFor (gridBridge);

        if (button.enabled && button.action != bridgeband::None)
            runBridgeAction (button.action);
    };
    bridgeTicker.onTick = [this] { refreshBridge(); };

    dock.setComponentID ("dock");
    addChildComponent (dock);

    // Rows whose file kind is not 0 are not played. The timer is started by hand so that progress
    // shows at once; it stops itself when nothing plays.
    table.onPlay = [this] (const samples::Row& row)
    {
        if (row.fileKind() != 0)
            return;

        player.toggle (row);
        startProgressTimer();
    };
    // Starts the row at the clicked fraction of its length, 0.25 being a quarter in, whether or
    // not it was the sound playing before.
    table.onSeek = [this] (const samples::Row& row, double fraction)
    {
        if (row.fileKind() != 0)
            return;

        player.play (row, fraction);
        startProgressTimer();
    };
    table.onAction = [this] (const samples::Row& row) { startDownload (row); };
    // A full rebuild and not just a repaint: the heart also changes the rail's count, the header
    // facts and, on the Favorites tab, which rows are listed.
    table.onFavourite = [this] (const samples::Row& row)
    {
        services.favourites().toggle (row.id, row.packId);
        rebuild();
    };
    table.onMenu = [this] (const samples::Row& row, juce::Rectangle<int> area) { showRowMenu (row, area); };
    // The peaks may arrive after the table is gone, so the callback holds a SafePointer, which
    // turns null when the component is deleted. A repaint is enough, as painting reads the peaks
    // cache.
    table.onNeedPeaks = [this] (const samples::Row& row)
    {
        services.fetcher().requestPeaks (row, [safe = juce::Component::SafePointer<SampleTable> (&table)]
        {
            if (safe != nullptr)
                safe->repaint();
        });
    };

    // Another source may lack the chosen categories, so they are dropped with the switch. Tempo,
    // key, type and tag filters stay.
    rail.onSource = [this] (Source source)
    {
        state.source = source;
        state.categories.clear();
        rebuild();
    };
    rail.onChip = [this] (const juce::String& group, const juce::String& value) { applyRailChip (group, value); };
    // An empty text is the ALL SAMPLES row and clears the selection. Any other text is switched on
    // or off, so several categories can be active together.
    rail.onCategory = [this] (const juce::String& text)
    {
        if (text.isEmpty())
            state.categories.clear();
        else if (state.categories.contains (text))
            state.categories.removeString (text);
        else
            state.categories.add (text);

        // tagFacet() leaves out tags that equal a selected category, so a tag kept across this
        // change could filter the list without belonging to the tags on offer.
        state.tagFilter = {};
        rebuild();
    };
    // One tag at a time: clicking the active tag clears it, and clicking another replaces it.
    rail.onTag = [this] (const juce::String& text)
    {
        state.tagFilter = state.tagFilter == text ? juce::String() : text;
        rebuild();
    };
    rail.onPack = [this] (const juce::String& id) { openPack (id); };
    rail.onClearAll = [this] { clearAllFromRail(); };

    // Does nothing while no sound is loaded. After a resume the timer has to run again, because it
    // stopped itself during the pause; after a pause one more tick draws the resting state and
    // ends it.
    dock.onPlayPause = [this]
    {
        if (player.current.id.isEmpty())
            return;

        if (player.playing)
            player.pause();
        else
            player.resume();

        startProgressTimer();
    };
    dock.onRestart = [this]
    {
        if (player.current.id.isEmpty())
            return;

        // Played from a copy: player.current itself would change under play() while play() still
        // reads its argument, should it store the new row there.
        const auto row = player.current;
        player.play (row, 0.0);
        startProgressTimer();
    };
    dock.onStop = [this] { player.stop(); };
    dock.onSeek = [this] (double fraction) { player.seek (fraction); };
    dock.onToggleLoop = [this] { player.setLooping (! player.looping); };
    dock.coverImageFor = [this] (const juce::String& address) { return model.artwork.getImage (address); };
    // The player belongs to the services and not to the page, so it may already hold a sound when
    // the page is made.
    updateDockPack();

    // Registered before the refresh below, so that a change reported during that call is heard as
    // well. The rebuild at the end fills the page from what is known by then.
    model.addListener (this);
    samples.addListener (this);
    player.addListener (this);

    samples.refresh (false);
    updateRefreshButton();
    rebuild();
}

// Stops the callers before the things they call go away. The listeners are removed before
// player.close(), so a change reported while closing cannot reach playerChanged() on a page that
// is being destroyed.
SamplesPage::~SamplesPage()
{
    *alive = false;
    bridgeTicker.stopTimer();
    player.removeListener (this);
    samples.removeListener (this);
    model.removeListener (this);
    player.close();
    stopTimer();
}

std::unique_ptr<OrvoPageComponent> createSamplesPage (OrvoModel& model, samples::SampleServices& services)
{
    return std::make_unique<SamplesPage> (model, services);
}

//==============================================================================
void SamplesPage::emptySearchField()
{
    // The false suppresses the change message, so onChange does not run and start a rebuild of its
    // own. Callers therefore have to rebuild afterwards, and they do.
    search.getEditor().setText ({}, false);
    search.resized();
    search.repaint();
}

// The state is moved first, then the field is emptied to match the new tab, and one rebuild takes
// in both changes.
void SamplesPage::setTab (browse::Tab t)
{
    state.setTab (t);
    emptySearchField();
    rebuild();
}

// Category 0 means no category, which is also what a card text without a match yields, so it is
// ignored here. Going back to all sounds is handled in the title menu.
void SamplesPage::openCategory (int c)
{
    if (c == 0)
        return;

    state.openCategory (c);
    rebuild();
}

// The id is read back from the state after openPack() has stored it, in the form the page compares
// with elsewhere. The list is requested before the rebuild, so the header can already say that it
// is loading.
void SamplesPage::openPack (const juce::String& packId)
{
    state.openPack (packId);
    emptySearchField();

    if (state.isPackOpen())
        samples.requestPackSamples (state.openPackId, false);

    rebuild();
    resized();
}

// The state works out the new key and direction and reports whether anything changed; without a
// change the costly rebuild is left out.
void SamplesPage::setSort (int key)
{
    if (state.setSort (key))
        rebuild();
}

// A second click on the open panel's chip closes it, and a click on another chip switches over.
// The anchor must be stored before syncFilterPanels(), which ends by placing the panel against it.
void SamplesPage::togglePanel (samples::FilterPanelKind kind, juce::Rectangle<int> chipBounds)
{
    if (kind == openPanel)
    {
        if (openPanel == samples::FilterPanelKind::None)
            return;

        openPanel = samples::FilterPanelKind::None;
        syncFilterPanels();
        rebuild();
        return;
    }

    // From here on the panel counts as open, and the rebuild passes openPanel to the band so that
    // it knows which chip is open.
    openPanel = kind;
    openPanelAnchor = chipBounds;
    syncFilterPanels();
    placeOpenPanel();
    rebuild();
}

void SamplesPage::closePanel()
{
    if (openPanel == samples::FilterPanelKind::None)
        return;

    openPanel = samples::FilterPanelKind::None;
    syncFilterPanels();
    rebuild();
}

// Brings the four panels into line with openPanel and fills the open one from the filter state.
// rebuild() calls it each time, so a panel follows the filters while the user works in it. It must
// not call rebuild() itself, which would recurse without end.
void SamplesPage::syncFilterPanels()
{
    using Kind = samples::FilterPanelKind;
    bpmPanel.setVisible (openPanel == Kind::Bpm);
    keyPanel.setVisible (openPanel == Kind::Key);
    typePanel.setVisible (openPanel == Kind::Type);
    categoryPanel.setVisible (openPanel == Kind::Category);

    if (openPanel == Kind::None)
        return;

    // The choices come from the rows in scope, not from the filtered list, so picking one value
    // does not take the others off the panel.
    const auto scope = scopeRows (state, library);

    switch (openPanel)
    {
        case Kind::Bpm:
        {
            // Low 0 means that no tempo has been seen yet. Rows at 90, 128 and 174 give the range
            // 90 to 174, and rows without a tempo are skipped.
            int low = 0, high = 0;

            for (auto* row : scope)
            {
                if (! row->hasBpm)
                    continue;

                if (low == 0 || row->bpm < low)
                    low = row->bpm;

                if (row->bpm > high)
                    high = row->bpm;
            }

            // A range needs two different ends. With no tempo at all, or when all rows share one
            // such as 120, the panel falls back to 60 to 200.
            if (low == 0 || low >= high)
            {
                low = 60;
                high = 200;
            }

            bpmPanel.setValues (low, high, state.bpmLow, state.bpmHigh);
            break;
        }

        // The panel gets copies of the selection and the mode, and offers the keys that occur in
        // the scope. Its changes come back through onChange and not through these fields.
        case Kind::Key:
            keyPanel.selectedKeys = state.keys;
            keyPanel.mode = state.keyMode;
            keyPanel.availableKeys = scopeKeys (scope);
            keyPanel.repaint();
            break;

        case Kind::Type:
            typePanel.value = state.typeFilter;
            typePanel.repaint();
            break;

        case Kind::Category:
            categoryPanel.setItems (categoryPanelItems (scope, visibleRows (state, library, false)), state.categories);
            break;

        case Kind::None:
            break;
    }

    placeOpenPanel();
}

// Puts the panel 4 px below its chip, or above it when it would cross the lower margin, and then
// keeps it 8 px inside the page. Runs again on each resize, since the room may have changed while
// the anchor stayed.
void SamplesPage::placeOpenPanel()
{
    using Kind = samples::FilterPanelKind;
    FilterPanel* panel = nullptr;
    int w = 0, h = 0;

    switch (openPanel)
    {
        case Kind::Bpm:      panel = &bpmPanel;      w = BpmPanel::panelWidth;      h = BpmPanel::panelHeight; break;
        case Kind::Key:      panel = &keyPanel;      w = KeyPanel::panelWidth;      h = KeyPanel::panelHeight; break;
        case Kind::Type:     panel = &typePanel;     w = TypePanel::panelWidth;     h = TypePanel::panelHeight; break;
        case Kind::Category: panel = &categoryPanel; w = CategoryPanel::panelWidth; h = CategoryPanel::panelHeight; break;
        case Kind::None:     return;
    }

    static constexpr int margin = 8;
    const auto W = getWidth(), H = getHeight();
    const auto a = openPanelAnchor;
    // In a page 1000 wide, a 320-wide panel on a chip at x 900 moves left to 1000 - 320 - 8 = 672.
    // On a page too narrow for the panel the inner jmax keeps the left margin, so it runs out on
    // the right and not on the left.
    auto x = a.getX() < margin ? margin : juce::jmin (a.getX(), juce::jmax (margin, W - w - margin));
    const auto below = a.getBottom() + 4;
    // With a height of 800, a 300-high panel and a chip from 570 to 600, below is 604 and 904
    // passes 792, so the panel goes to 570 - 300 - 4 = 266.
    auto y = below + h > H - margin ? a.getY() - h - 4 : below;

    // If neither place fits, the upper margin wins. The jmax keeps the lower limit from falling
    // above it on a very low page.
    if (y < margin)
        y = margin;
    else if (y > juce::jmax (margin, H - h - margin))
        y = juce::jmax (margin, H - h - margin);

    panel->setBounds (x, y, w, h);
    panel->toFront (false);
}

// Works in two steps: the first Escape closes an open panel, the next clears the filters. The
// result says whether the key was used up, and false lets JUCE offer it to the parent component.
bool SamplesPage::handleEscape()
{
    if (openPanel != samples::FilterPanelKind::None)
    {
        openPanel = samples::FilterPanelKind::None;
        syncFilterPanels();
        rebuild();
        return true;
    }

    if (! state.hasActiveFilters())
        return false;

    state.clearFilters();
    emptySearchField();
    rebuild();
    resized();
    return true;
}

void SamplesPage::clearAllFromRail()
{
    state.clearFilters();
    emptySearchField();
    rebuild();
}

// Translates a rail chip into filter state. For tempo and key an empty value or ANY clears the
// filter; a group that is neither is taken as the type and its value stored as it comes.
void SamplesPage::applyRailChip (const juce::String& group, const juce::String& value)
{
    if (group == "bpm")
    {
        if (value.isEmpty() || value == "ANY")
        {
            state.bpmLow = state.bpmHigh = 0;
        }
        else
        {
            // The chip carries the band's name alone, so the bands are computed again to find the
            // bounds. A name that no longer occurs leaves the present filter untouched.
            for (const auto& tempoBand : bpmBands (scopeRows (state, library)))
            {
                if (tempoBand.name == value)
                {
                    state.bpmLow = tempoBand.low;
                    state.bpmHigh = tempoBand.high;
                    break;
                }
            }
        }
    }
    else if (group == "key")
    {
        // MAJOR and MINOR arrive here too, because the rail's MODE row is built with the same
        // group word as the keys. ANY resets both halves.
        if (value.isEmpty() || value == "ANY")
        {
            state.keys.clear();
            state.keyMode = samples::keyname::Any;
        }
        else if (value == "MAJOR" || value == "MINOR")
        {
            // Clicking the active mode goes back to Any; clicking the other one switches directly,
            // since the two exclude each other.
            const auto m = value == "MAJOR" ? samples::keyname::Major : samples::keyname::Minor;
            state.keyMode = state.keyMode == m ? samples::keyname::Any : m;
        }
        else if (state.keys.contains (value))
        {
            // Single keys are switched on and off one by one, so several can be selected.
            state.keys.removeString (value);
        }
        else
        {
            state.keys.add (value);
        }
    }
    else
    {
        state.typeFilter = value;
    }

    rebuild();
}

bool SamplesPage::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
        return handleEscape();

    return false;
}

//==============================================================================
void SamplesPage::modelChanged()
{
    updateRefreshButton();
    refreshBridge();
    scheduleRebuild();
}

//==============================================================================
const CatalogCard* SamplesPage::findBridgeCard() const
{
    // Returns a pointer into model.cards, good for immediate use. Do not keep it over a model
    // change, which may replace the cards.
    for (const auto& card : model.cards)
        if (card.id.equalsIgnoreCase (bridgeId))
            return &card;

    return nullptr;
}

// Reports the bridge's phase from the catalogue when it has a card there, and otherwise from a
// disk scan. It updates the scan's fields as it goes, which is why it is not const.
bridgeband::State SamplesPage::bridgeState()
{
    bridgeband::State s { bridgeband::NotInstalled, -1.0f, "VST3", false, true };

    if (const auto* card = findBridgeCard())
    {
        const auto st = face::productStateFor (model, *card);

        switch (st.kind)
        {
            case face::ProductState::busy:            s.phase = bridgeband::Downloading; s.progress = st.progress; break;
            case face::ProductState::queued:          s.phase = bridgeband::Queued; break;
            case face::ProductState::paused:          s.phase = bridgeband::Paused; s.progress = st.progress; break;
            // A package that is ready while the product is already installed counts as installed,
            // so the band does not offer a first install to someone who has it.
            case face::ProductState::readyToInstall:  s.phase = card->installed ? bridgeband::Installed : bridgeband::ReadyToInstall; break;
            case face::ProductState::installed:
            case face::ProductState::updateAvailable: s.phase = bridgeband::Installed; break;
            case face::ProductState::failed:          s.phase = bridgeband::Failed; break;
            // Whatever the cases above do not name counts as not installed, and the install button
            // then depends on whether the card has something to install from.
            default:                                  s.phase = bridgeband::NotInstalled; s.canInstall = card->hasInstallSource(); break;
        }

        return s;
    }

    const auto now = platform::clock().millisecondCounter();

    // The first call scans in any case, as bridgeScanned is still false. Later calls reuse the
    // answer until more than 5 seconds have passed.
    if (! bridgeScanned || now - bridgeScanTime > bridgeRescanMs)
    {
        bridgeOnDisk = ! detectInstalled (bridgeId, "Brisel BRIDGE").installs.isEmpty();
        bridgeScanned = true;
        bridgeScanTime = now;
    }

    // Without a card nothing can be downloaded or installed from here, so the phase stays at
    // Installed and the scan decides whether the band is shown at all.
    s.phase = bridgeband::Installed;
    s.shown = bridgeOnDisk;
    return s;
}

// The one place where gridBridge is changed. An equal state returns early, so the ticks of a
// stalled download cause no drawing.
void SamplesPage::setGridBridgeState (const bridgeband::State& s)
{
    if (s == gridBridge)
        return;

    // Compared before the assignment, since afterwards the old state is gone. A change between
    // busy and idle lays the cards out again; a change inside one of them, such as progress, needs
    // no more than a repaint of the band.
    const bool busyChanged = s.isBusy() != gridBridge.isBusy();
    gridBridge = s;

    if (busyChanged)
        grid.layoutCards();
    else
        grid.repaintBridge();
}

// Takes in the bridge's present state and keeps the ticker running for as long as it is queued,
// downloading or paused. The ticker calls back into this method, so it stops itself at the first
// tick that finds another phase.
void SamplesPage::refreshBridge()
{
    const auto s = bridgeState();

    // Whether the band has a card at all is settled in rebuildCards(), which also records
    // bridgeShown. If that answer changes on the Browse tab, the cards must be built again; a
    // repaint could not add or remove one.
    if (state.tab == browse::Browse && ! state.isPackOpen() && s.shown != bridgeShown)
        scheduleRebuild();

    setGridBridgeState (s);

    if (s.phase == bridgeband::Queued || s.phase == bridgeband::Downloading || s.phase == bridgeband::Paused)
    {
        if (! bridgeTicker.isTimerRunning())
            bridgeTicker.startTimer (bridgeTickMs);
    }
    else if (bridgeTicker.isTimerRunning())
    {
        bridgeTicker.stopTimer();
    }
}

// Carries out the button's action and then reads the state again, so the band shows the result and
// the ticker starts without waiting for a model change.
void SamplesPage::runBridgeAction (bridgeband::Action action)
{
    switch (action)
    {
        case bridgeband::Install:
            if (findBridgeCard() != nullptr)
                model.runPrimaryAction (bridgeId);

            break;

        case bridgeband::Cancel:
        {
            // Only the bridge's own download: cancelling while another product runs would stop that one.
            const bool running = model.downloadKindOf (bridgeId) != 0;
            const bool paused = model.pausedKind != 0 && model.pausedProductId.equalsIgnoreCase (bridgeId);
            // The active count takes in the queued downloads, so the queue is subtracted to find
            // those that run. Three active with two queued leaves one running, and if that is not
            // the bridge it belongs to another product.
            const bool otherRunning = ! running && model.activeDownloadCount() - (int) model.queue.size() > 0;

            // The decision is made from these four facts alone. cancelDownload() names no product,
            // so it may be called only when the step says that the download is the bridge's own.
            switch (bridgeband::cancelStep (model.isQueued (bridgeId), running, paused, otherRunning))
            {
                case bridgeband::CancelStep::removeFromQueue: model.removeFromQueue (bridgeId); break;
                case bridgeband::CancelStep::cancelDownload:  model.cancelDownload(); break;
                case bridgeband::CancelStep::nothing:         break;
            }

            break;
        }

        case bridgeband::HowTo:
            openWebLink (config::resolveSetting (guidesSetting(), "https://guides.brisel.invalid").value);
            break;

        case bridgeband::OpenInstaller:
            model.openInstaller (bridgeId);
            break;

        case bridgeband::None:
            break;
    }

    refreshBridge();
}

void SamplesPage::samplesModelChanged()
{
    updateRefreshButton();

    // The table's items point into the model's rows: a replaced list is taken in at once, before
    // anything can paint the old pointers.
    if (samples.rowsVersion() != builtRowsVersion)
        rebuild();
    else
        scheduleRebuild();
}

// Posts the rebuild to the message queue, so it runs after the notifying code has finished. The
// page may be closed before the message arrives; the SafePointer is null then and nothing happens.
void SamplesPage::scheduleRebuild()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SamplesPage> (this)]
    {
        if (safe != nullptr)
            safe->rebuild();
    });
}

// A sound that starts or ends can make the dock appear or vanish, which moves the bottom of the
// content, so the page is laid out again in that case. Otherwise repaints are enough.
void SamplesPage::playerChanged()
{
    const bool dockWanted = state.isPackOpen() || player.current.id.isNotEmpty();

    if (dock.isVisible() != dockWanted)
        resized();

    updateDockPack();
    table.repaint();
    dock.repaint();

    // A running timer is left alone, because starting it again would put off its next tick.
    if (player.playing && ! isTimerRunning())
        startProgressTimer();
}

void SamplesPage::startProgressTimer()
{
    startTimerHz (progressHz);
}

// Draws playback and download progress 20 times a second and stops itself when neither is going
// on. Whatever starts a sound or a download has to call startProgressTimer() again.
void SamplesPage::timerCallback()
{
    bool fetching = false;

    // Looks through the listed rows and ends at the first file being fetched. The row pointers can
    // be followed here because a replaced row list is rebuilt inside the change call itself,
    // before a timer can run.
    for (const auto& item : table.getItems())
    {
        if (item.row->file.isNotEmpty() && services.fetcher().isFetching (item.row->packId, item.row->file))
        {
            fetching = true;
            break;
        }
    }

    table.repaint();
    dock.repaint();

    if (! player.playing && ! fetching)
        stopTimer();
}

void SamplesPage::repaintTable()
{
    table.repaint();
}

// Busy covers the directory refresh and pack lists still on their way. The two texts differ in
// width, so a change of text lays the page out again; calls without a change stay cheap, and this
// method gets many of them.
void SamplesPage::updateRefreshButton()
{
    const bool busy = samples.refreshing || samples.pendingPackCount() > 0;
    const juce::String wanted = busy ? "REFRESHING..." : "REFRESH";

    if (refreshButton.getButtonText() != wanted)
    {
        refreshButton.setButtonText (wanted);
        resized();
    }

    refreshButton.setEnabled (! busy);
}

// The dock shows the pack of the playing sound, which need not be the open one. With no sound, or
// a pack the model does not know, it gets empty texts.
void SamplesPage::updateDockPack()
{
    if (player.current.id.isEmpty())
    {
        dock.setPack ({}, {});
        return;
    }

    if (auto* pack = samples.findPack (player.current.packId))
        dock.setPack (pack->name, pack->coverURL);
    else
        dock.setPack ({}, {});
}

// Rows without a file in the pack and packs that may not be downloaded end here, so callers such
// as the row menu need not repeat the check.
void SamplesPage::startDownload (const samples::Row& row)
{
    if (row.file.isEmpty() || ! canDownloadFiles (row))
        return;

    auto& fetcher = services.fetcher();
    // Forgets an earlier failure first, so the row stops showing it as soon as the new attempt
    // starts.
    fetcher.clearFailure (row.packId, row.file);
    // The completion ignores both the file and the error text: the rebuild checks the disk again
    // and painting reads the fetcher. The SafePointer covers a download that outlives the page.
    fetcher.requestDownload (row, [safe = juce::Component::SafePointer<SamplesPage> (this)] (const juce::File&, const juce::String&)
    {
        if (safe != nullptr)
        {
            safe->table.repaint();
            safe->rebuild();
        }
    });
    startProgressTimer();
    table.repaint();
}

//==============================================================================
bool SamplesPage::tableMode() const
{
    return state.isPackOpen() || state.tab == browse::Sounds || state.tab == browse::Favorites;
}

// A row without a file, such as one with just a preview, is never on disk. Each other call touches
// the file system, so use it sparingly in loops.
bool SamplesPage::isOnDisk (const samples::Row& row) const
{
    return row.file.isNotEmpty() && samples::libraryFile (row.packId, row.file).existsAsFile();
}

// Derives the whole page from `state` and the models, and may be called at any time on the message
// thread. The order matters: the counts come before the header that prints them, and the layout
// comes last because it needs the number of rows and the width of the band.
void SamplesPage::rebuild()
{
    ++rebuilds;
    // Recorded at the start. samplesModelChanged() compares it to see whether the items made below
    // still point into the current rows.
    builtRowsVersion = samples.rowsVersion();
    state.takeSortScope();

    // Whether a row may be downloaded follows its own pack, on every tab.
    downloadablePacks.clear();

    // A status other than NotOnAccount counts as downloadable, so a pack whose status is not known
    // yet is not blocked. The ids are stored in lower case, the form in which openPackId is looked
    // up.
    for (const auto& pack : samples.packs)
        if (samples.packStatus (pack.id) != samples::SamplesModel::NotOnAccount)
            downloadablePacks.insert (pack.id.toLowerCase());

    state.canDownload = ! state.isPackOpen() || downloadablePacks.count (state.openPackId) > 0;

    const auto& favourites = services.favourites();
    const auto scope = scopeRows (state, library);

    if (tableMode())
    {
        // Gets the scope worked out above, so it is not computed a second time for the same
        // rebuild.
        const auto rows = visibleRows (state, library, true, scope);
        state.shownCount = (int) rows.size();
        state.scopeCount = (int) scope.size();

        if (! state.isPackOpen() && state.tab == browse::Favorites)
        {
            // On Favorites the total is the number of favourites among the rows in scope. With 12
            // hearts in a catalogue of 5000 and a filter that leaves 3, the header says 3 OF 12
            // and not 3 OF 5000.
            state.scopeCount = 0;

            for (auto* row : scope)
                if (favourites.contains (row->id))
                    ++state.scopeCount;
        }

        // Looked up once per pack: a pack folder that is not there answers for all its rows.
        struct PackInfo
        {
            bool folderThere = false;
            juce::String name;
        };

        struct Hash
        {
            size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
        };

        // byAddress points to the values in here. That holds while packs are added, because an
        // unordered_map may rehash but does not move its elements.
        std::unordered_map<juce::String, PackInfo, Hash> packInfo;
        // The rows of one pack share their id text, so its address finds the pack without hashing.
        std::unordered_map<const void*, const PackInfo*> byAddress;
        std::vector<SampleTable::Item> items;
        items.reserve (rows.size());
        const bool padded = ! state.isPackOpen();
        // With no favourites at all, the lookup is skipped for the whole list.
        const bool anyFavourite = ! favourites.items().empty();
        int n = 0;

        for (auto* row : rows)
        {
            auto& item = items.emplace_back();
            item.row = row;
            item.position = ++n;
            item.paddedNumber = padded;

            // The fast path: rows that share their id text have the same address, so a pack of
            // 2000 rows is looked up by text once. Two copies of one id have two addresses and
            // still reach the same entry by way of packInfo. The addresses hold for this loop
            // because the rows are not changed in it.
            const void* address = row->packId.getCharPointer().getAddress();
            auto known = byAddress.find (address);

            if (known == byAddress.end())
            {
                auto info = packInfo.find (row->packId);

                if (info == packInfo.end())
                {
                    PackInfo fresh;
                    fresh.folderThere = samples::packFolder (row->packId).isDirectory();

                    if (auto* pack = samples.findPack (row->packId))
                        fresh.name = pack->name.toUpperCase();

                    info = packInfo.emplace (row->packId, fresh).first;
                }

                known = byAddress.emplace (address, &info->second).first;
            }

            // The folder test comes first and spares a file check per row when the pack has no
            // folder. Otherwise each row with a file costs one look at the disk.
            item.onDisk = known->second->folderThere && isOnDisk (*row);
            item.packName = known->second->name;
            item.tagColour = item.onDisk ? green.withAlpha (0.8f) : dim;
            item.favourite = anyFavourite && favourites.contains (row->id);
        }

        // The items go in before the tags are fitted and the peaks scheduled, as both work on the
        // table's current items. The cards are emptied because the grid is hidden now.
        table.setItems (std::move (items));
        table.refitTags (true);
        table.schedulePeaks (peaksSettleMs);
        grid.setCards ({});
    }
    else
    {
        // Emptying the table also drops its pointers into the model's rows, so none are left
        // behind while the cards are shown.
        state.shownCount = state.scopeCount = 0;
        table.setItems ({});
        rebuildCards (scope);
    }

    {
        // The band gets finished texts and flags and needs no access to the filter state. It has
        // to be rebuilt before resized() runs, which reads its content width to decide whether it
        // fits.
        FilterBand::State s;
        s.bpmText = bpmChipText (state.bpmLow >= 1, state.bpmLow, state.bpmHigh);
        s.keyText = keyChipText (state.keys, state.keyMode);
        s.typeText = typeChipText (state.typeFilter);
        s.categoryText = categoryChipText (state.categories);
        s.bpmActive = isBpmChipActive (state);
        s.keyActive = isKeyChipActive (state);
        s.typeActive = isTypeChipActive (state);
        s.categoryActive = isCategoryChipActive (state);
        s.formats = formatFacet (scope);
        s.selectedFormat = state.formatFilter;
        s.openKind = openPanel;
        band.setState (s);
        band.rebuild();
    }

    syncFilterPanels();

    menu.currentTab = state.tab;
    // The edge of the tab column is drawn while no pack is open; with one, the rail's frame stands
    // below it.
    menu.showEdge = ! state.isPackOpen();
    menu.repaint();
    tabRow.currentTab = state.tab;
    tabRow.repaint();

    // rebuildHeader() prints shownCount and scopeCount, set further up. resized() follows because
    // the rail, the table height and the sort label may all have changed.
    rebuildRail();
    rebuildHeader (scope);
    dock.invalidateMeta();
    resized();
    repaint();
}

//==============================================================================
void SamplesPage::addPackCard (std::vector<CardGrid::Card>& cards, const samples::Pack& pack)
{
    CardGrid::Card card;
    card.kind = CardGrid::Pack;
    card.title = pack.name.toUpperCase();
    card.key = pack.id;
    card.coverURL = pack.coverURL;

    // Counts are given once all packs have loaded; until then a card says LOADING instead of a
    // number that would still grow.
    if (samples.allPacksLoaded())
    {
        const auto rows = samples.fileRows (pack.id);
        // A set counts each category once: rows in categories 2, 2, 5 and 0 give 2 CATEGORIES, as
        // 0 means none.
        std::set<int> kinds;

        for (auto* row : rows)
            if (row->browseCategory != 0)
                kinds.insert (row->browseCategory);

        card.subText = juce::String ((int) rows.size()) + " SOUNDS" + dotSeparator + juce::String ((int) kinds.size()) + " CATEGORIES";
    }
    else
    {
        card.subText = "LOADING";
    }

    cards.push_back (card);
}

// Fills the grid for the Browse and Packs tabs from top to bottom. Cards are appended in reading
// order, so a section moves by moving its block.
void SamplesPage::rebuildCards (const RowList& scope)
{
    const auto term = state.searchText.trim().toLowerCase();
    // A refresh with packs already in hand does not count as loading, so the old cards stay on
    // screen in the meantime.
    const bool loading = samples.directoryState == 0 && samples.packs.empty();
    const bool allLoaded = samples.allPacksLoaded();
    std::vector<CardGrid::Card> cards;

    // Returns a pointer to the new card for filling in further fields. Use it before the next
    // add(), since a growing vector moves its elements.
    auto add = [&cards] (int kind, const juce::String& title, const juce::String& right = {}, const juce::String& sub = {})
    {
        auto& card = cards.emplace_back();
        card.kind = kind;
        card.title = title;
        card.rightText = right;
        card.subText = sub;
        return &card;
    };

    // Points into samples.packs, which is not changed in this method. The search term is in lower
    // case and matches anywhere in the name.
    std::vector<const samples::Pack*> matching;

    for (const auto& pack : samples.packs)
        if (term.isEmpty() || pack.name.toLowerCase().contains (term))
            matching.push_back (&pack);

    if (state.tab == browse::Browse)
    {
        const auto counts = categoryCounts (scope);
        const auto ranked = counts.ranked();
        const auto bridge = bridgeState();
        // Kept for refreshBridge(), which asks for a new rebuild when the answer changes.
        bridgeShown = bridge.shown;

        if (bridge.shown)
            add (CardGrid::Bridge, {});

        // Set before setCards() at the end, because the grid asks for the band's height through
        // bridgeHeight(), which reads this state.
        setGridBridgeState (bridge);
        add (CardGrid::Header, "CATEGORIES", allLoaded && counts.total >= 1 ? juce::String ((int) ranked.size()) : juce::String());

        if (allLoaded && ! ranked.empty())
        {
            // The bars are relative to the largest category: with 200, 50 and 10 sounds the
            // fractions are 1.0, 0.25 and 0.05. The -1 stands for no bar and avoids dividing by
            // zero.
            int largest = 0;

            for (const auto& [category, count] : counts.counts)
                largest = juce::jmax (largest, count);

            for (const auto& [category, count] : ranked)
            {
                auto* card = add (CardGrid::Category, samples::browseCategoryName (category).toUpperCase(), {},
                                  juce::String (count) + " SOUNDS");
                card->key = samples::browseCategoryName (category);
                card->fraction = largest < 1 ? -1.0 : (double) count / (double) largest;
            }
        }
        else
        {
            // With no counts to rank, all categories are still listed in their fixed order under
            // one common text, so the page keeps its shape while loading or after a failure.
            const juce::String sub = ! allLoaded ? "LOADING" : samples.directoryState == 2 ? "NOT AVAILABLE" : "0 SOUNDS";

            for (auto category : allBrowseCategories())
                add (CardGrid::Category, samples::browseCategoryName (category).toUpperCase(), {}, sub)->key
                    = samples::browseCategoryName (category);
        }

        add (CardGrid::Divider, {});
    }

    // The number counts the packs that match the search, not all of them, and is left out while
    // loading.
    add (CardGrid::Header, "ALL PACKS", loading ? juce::String() : juce::String ((int) matching.size()));

    if (loading)
        add (CardGrid::Message, "LOADING", {}, "READING THE CATALOGUE.");
    else if (samples.packs.empty())
        add (CardGrid::Message, samples.directoryState == 2 ? "CATALOGUE NOT AVAILABLE" : "NO PACKS YET", {},
             samples.directoryState == 2 ? "THE CATALOGUE COULD NOT BE REACHED." : "");
    else if (matching.empty())
        add (CardGrid::Message, "NO PACK MATCHES THIS SEARCH", {}, "CLEAR THE SEARCH TO SEE EVERY PACK.");
    else
        for (auto* pack : matching)
            addPackCard (cards, *pack);

    if (state.tab == browse::Browse)
    {
        std::vector<const samples::Pack*> fresh;

        // Takes packs from 0 up to and including 7 days old. A date in the future gives a negative
        // age and is left out, as is a pack without a usable date. The search applies here too,
        // because the loop runs over the matching packs.
        for (auto* pack : matching)
            if (const auto days = daysSince (pack->releasedAt); days.has_value() && *days >= 0.0 && *days <= newPackDays)
                fresh.push_back (pack);

        if ((int) fresh.size() >= newPackSectionMinimum)
        {
            add (CardGrid::Divider, {});
            add (CardGrid::Header, "NEW THIS WEEK", juce::String ((int) fresh.size()));

            // These packs are already in the ALL PACKS section and get a second card here.
            for (auto* pack : fresh)
                addPackCard (cards, *pack);
        }
    }

    grid.setCards (std::move (cards));
}

// Counts the tags of the open pack and returns at most 14, the commonest first. The count covers
// all rows of the pack and ignores the other filters.
std::vector<std::pair<juce::String, int>> SamplesPage::tagFacet() const
{
    std::vector<std::pair<juce::String, int>> entries;

    for (auto* row : samples.fileRows (state.openPackId))
    {
        for (const auto& tag : row->tags)
        {
            if (tag.isEmpty())
                continue;

            bool isCategory = false;

            // A tag that repeats a selected category would say nothing new, so it is skipped,
            // whatever its case.
            for (const auto& c : state.categories)
                isCategory = isCategory || c.equalsIgnoreCase (tag);

            if (isCategory)
                continue;

            // Tags are told apart by their exact text, so "Dark" and "dark" are counted as two.
            auto found = std::find_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.first == tag; });

            if (found != entries.end())
                ++found->second;
            else
                entries.emplace_back (tag, 1);
        }
    }

    // Higher counts come first and equal counts go by name without regard to case: hat 9, Snare 5
    // and kick 5 become hat, kick, Snare.
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
    {
        if (a.second != b.second)
            return a.second > b.second;

        return a.first.compareIgnoreCase (b.first) < 0;
    });

    // The chosen tag goes to the front before the list is cut, so it stays visible and can be
    // clicked off. If no row has it any more, it is listed with 0. It is copied before the erase,
    // which invalidates the iterator.
    if (state.tagFilter.isNotEmpty())
    {
        auto found = std::find_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.first == state.tagFilter; });
        std::pair<juce::String, int> chosen { state.tagFilter, 0 };

        if (found != entries.end())
        {
            chosen = *found;
            entries.erase (found);
        }

        entries.insert (entries.begin(), chosen);
    }

    static constexpr size_t tagsShown = 14;

    if (entries.size() > tagsShown)
        entries.resize (tagsShown);

    return entries;
}

// Builds the rail from top to bottom as a flat list of items with fixed heights. It is also built
// with no pack open, although resized() hides the rail then.
void SamplesPage::rebuildRail()
{
    std::vector<RailView::Item> items;

    // The returned reference holds until the next add(), which may move the vector's elements. Set
    // the extra fields at once.
    auto add = [&items] (int kind, int height, const juce::String& label = {}, const juce::String& right = {}) -> RailView::Item&
    {
        auto& item = items.emplace_back();
        item.kind = kind;
        item.height = height;
        item.label = label;
        item.rightText = right;
        return item;
    };

    // Breaks the chips into rows of perRow: nine keys at four per row give rows of 4, 4 and 1. The
    // first row carries the heading. Each row carries the group word that applyRailChip()
    // compares, so the spelling must match there.
    auto addChips = [&] (const juce::String& group, const juce::String& value, const juce::StringArray& chips,
                         const juce::StringArray& selection, int perRow)
    {
        for (int start = 0; start < chips.size(); start += perRow)
        {
            auto& item = add (RailView::ChipRow, 32);
            item.group = start == 0 ? group : juce::String();
            item.value = value;

            for (int i = start; i < juce::jmin (chips.size(), start + perRow); ++i)
            {
                item.chips.add (chips[i]);
                // With nothing selected, the ANY chip lights up. Rows without one, such as MODE
                // and TYPE, then show no lit chip.
                item.chipSelected.add (selection.isEmpty() ? chips[i] == "ANY" : selection.contains (chips[i]));
            }
        }
    };

    if (state.isPackOpen())
    {
        const auto fileRows = samples.fileRows (state.openPackId);
        add (RailView::Spacer, 16);
        add (RailView::SectionLabel, 28, "SHOW");

        for (auto source : allSources())
        {
            // The numbers count all rows of the pack and ignore the filters, so they tell what a
            // click would have to choose from. One row can count under several sources.
            int count = 0;

            for (auto* row : fileRows)
            {
                switch (source)
                {
                    case Source::All:       ++count; break;
                    case Source::Previews:  count += row->previewURL.isNotEmpty() ? 1 : 0; break;
                    case Source::PackFiles: count += row->file.isNotEmpty() ? 1 : 0; break;
                    case Source::OnThisPc:  count += isOnDisk (*row) ? 1 : 0; break;
                    case Source::Favorites: count += services.favourites().contains (row->id) ? 1 : 0; break;
                }
            }

            add (RailView::SourceRow, 30, sourceName (source), juce::String (count)).active = source == state.source;
        }

        add (RailView::Spacer, 12);
        add (RailView::Divider, 1);
        add (RailView::SectionLabel, 28, "FILTERS");

        // Shown when something is set that CLEAR ALL could undo, the source included. A new filter
        // has to be added to this test, or it could not be cleared from the rail while it is the
        // only one set.
        if (! state.categories.isEmpty() || state.searchText.isNotEmpty() || state.typeFilter.isNotEmpty() || state.bpmLow >= 1
            || ! state.keys.isEmpty() || state.keyMode != samples::keyname::Any || state.tagFilter.isNotEmpty()
            || state.formatFilter.isNotEmpty() || state.source != Source::All)
            add (RailView::ClearAll, 20);

        const auto bands = bpmBands (fileRows);
        juce::StringArray tempoChips { "ANY" };
        juce::StringArray tempoSelection;

        for (const auto& each : bands)
        {
            tempoChips.add (each.name);

            // A band lights up when both its bounds equal the filter. A range set by hand in the
            // panel, say 97 to 113, matches no band, and then ANY lights up although a filter is
            // active.
            if (state.bpmLow >= 1 && each.low == state.bpmLow && each.high == state.bpmHigh && tempoSelection.isEmpty())
                tempoSelection.add (each.name);
        }

        addChips ("BPM", "bpm", tempoChips, tempoSelection, 2);

        juce::StringArray keyChips { "ANY" };
        keyChips.addArray (scopeKeys (fileRows));
        addChips ("KEY", "key", keyChips, state.keys, 4);

        addChips ("MODE", "key", { "MAJOR", "MINOR" },
                  state.keyMode != samples::keyname::Any ? juce::StringArray (samples::keyname::modeName (state.keyMode)) : juce::StringArray(), 2);
        addChips ("TYPE", "type", { "LOOP", "ONE SHOT" },
                  state.typeFilter.isNotEmpty() ? juce::StringArray (state.typeFilter) : juce::StringArray(), 2);

        add (RailView::Spacer, 12);
        add (RailView::Divider, 1);

        // Collected in order of first appearance, without repeats. The original text is kept as
        // the value because the filter compares it; the capitals are for display.
        juce::StringArray categoryTexts;

        for (const auto& row : samples.rowsOf (state.openPackId))
            if (row.category.isNotEmpty() && ! categoryTexts.contains (row.category))
                categoryTexts.add (row.category);

        add (RailView::SectionLabel, 28, "CATEGORIES", juce::String (categoryTexts.size()));
        add (RailView::FacetRow, 24, "ALL SAMPLES").active = state.categories.isEmpty();

        for (const auto& category : categoryTexts)
        {
            auto& item = add (RailView::FacetRow, 24, category.toUpperCase());
            item.value = category;
            item.active = state.categories.contains (category);
        }

        if (const auto tags = tagFacet(); ! tags.empty())
        {
            add (RailView::Spacer, 12);
            add (RailView::Divider, 1);
            add (RailView::SectionLabel, 28, "TAGS");

            for (const auto& [tag, count] : tags)
            {
                auto& item = add (RailView::FacetRow, 24, tag.toUpperCase(), juce::String (count));
                item.value = tag;
                // Marks the row as a tag, since tags and categories share the row kind FacetRow
                // and each leads to a different filter.
                item.group = "tag";
                item.active = state.tagFilter == tag;
            }
        }

        add (RailView::Spacer, 32);
        add (RailView::Divider, 1);
    }
    else
    {
        add (RailView::Spacer, 16);
    }

    const auto packCount = (int) samples.packs.size();
    add (RailView::SectionLabel, 28, "ALL PACKS",
         samples.directoryState == 0 ? juce::String() : packCount == 1 ? juce::String ("1 PACK") : juce::String (packCount) + " PACKS");

    if (packCount == 0)
        add (RailView::Note, 24, samples.directoryState == 0 ? "LOADING" : samples.directoryState == 2 ? "CATALOGUE NOT AVAILABLE" : "NO PACKS YET");

    static constexpr int packLineChars = 28;

    for (const auto& pack : samples.packs)
    {
        const auto status = samples.packStatus (pack.id);
        auto& item = add (RailView::PackRow, 40, pack.name.toUpperCase());
        item.value = pack.id;
        item.active = pack.id.toLowerCase() == state.openPackId;
        // Joined as long as the whole stays within 28 characters, so a long status drops the
        // preview count instead of running out of the row.
        item.subText = joinTags ({ packStatusWord (status), juce::String ((int) pack.samples.size()) + " PREVIEWS" }, packLineChars);
        item.subColour = status == samples::SamplesModel::OnThisComputer ? green : grey;
    }

    // Carries no pack id and is lit when no pack is open. With a single pack the row would lead
    // nowhere new, so it is left out.
    if (packCount > 1)
    {
        auto& item = add (RailView::PackRow, 40, "ALL PACKS");
        item.subText = juce::String (packCount) + " PACKS";
        item.active = ! state.isPackOpen();
    }

    add (RailView::Spacer, 12);
    // The width is set before the items arrive, and the height is passed through unchanged.
    rail.setSize (railWidth, rail.getHeight());
    rail.setItems (std::move (items));
}

//==============================================================================
juce::String SamplesPage::packFormatText() const
{
    if (auto* card = model.findProduct (state.openPackId))
        if (! card->storeChips.isEmpty() && card->storeChips[0].trim().isNotEmpty())
            return card->storeChips[0].trim().toUpperCase();

    if (auto* pack = samples.findPack (state.openPackId))
        return juce::String ((int) pack->samples.size()) + " PREVIEWS";

    return {};
}

// Prepares the texts and colours that paint() and paintPackCard() draw. It changes no layout and
// draws nothing, and it relies on the counts rebuild() has set just before.
void SamplesPage::rebuildHeader (const RowList& scope)
{
    const bool nothingYet = samples.directoryState == 0 && samples.packs.empty();
    // Stays null when the open pack is not in the directory, for instance before the directory has
    // loaded, so each use below has to allow for that.
    const auto* pack = state.isPackOpen() ? samples.findPack (state.openPackId) : nullptr;

    // Status and subtitle.
    if (nothingYet)
    {
        statusText = "LOADING";
        statusColour = grey;
    }
    else if (state.isPackOpen())
    {
        const auto status = samples.packStatus (state.openPackId);
        statusText = packStatusWord (status);
        statusColour = status == 2 ? green : status == 3 ? accent : status == 0 ? grey : dim;
    }
    else
    {
        statusText = samples.packs.empty() ? juce::String() : juce::String ((int) samples.packs.size()) + " PACKS";
        statusColour = grey;
    }

    juce::StringArray names;

    if (state.isPackOpen())
    {
        if (pack != nullptr)
            for (const auto& c : pack->categories)
                names.add (c.toUpperCase());

        subtitleText = names.joinIntoString (" / ");
    }
    else
    {
        for (const auto& p : samples.packs)
            names.add (p.name.toUpperCase());

        subtitleText = names.joinIntoString ("  /  ");
    }

    // An open pack comes before a chosen category, and that before the tab. A pack the directory
    // does not know is titled PACK.
    titleText = state.isPackOpen() ? (pack != nullptr ? pack->name.toUpperCase() : juce::String ("PACK"))
              : state.category != 0 ? samples::browseCategoryName (state.category).toUpperCase()
                                    : browse::tabName (state.tab);

    // Facts.
    facts.clear();
    const auto fileRows = state.isPackOpen() ? samples.fileRows (state.openPackId) : RowList();
    int onDiskCount = 0;

    // One look at the disk per row with a file, so this costs more the larger the open pack is.
    // With no pack open fileRows is empty and the loop does nothing.
    for (auto* row : fileRows)
        onDiskCount += isOnDisk (*row) ? 1 : 0;

    const auto m = (int) fileRows.size();
    const auto shown = juce::String (state.shownCount) + " OF " + juce::String (state.scopeCount);

    if (! nothingYet)
    {
        if (state.isPackOpen() && pack != nullptr)
        {
            const auto listState = samples.packSamplesState (state.openPackId);
            juce::String sounds = juce::String (m);

            // A list that failed to load may still have rows in hand: 42 of them read as 42 with
            // PARTIAL after it, none as a dash. Rows that are present while the list loads are
            // given as a plain number.
            if (listState == 2)
                sounds = m > 0 ? juce::String (m) + dotSeparator + "PARTIAL" : juce::String ("-");
            else if (listState == 0 && m == 0)
                sounds = "LOADING";

            juce::StringArray categoryTexts;

            for (const auto& row : samples.rowsOf (state.openPackId))
                if (row.category.isNotEmpty() && ! categoryTexts.contains (row.category))
                    categoryTexts.add (row.category);

            facts.push_back ({ "SOUNDS", sounds });
            facts.push_back ({ "ON THIS PC", m >= 1 ? juce::String (onDiskCount) + "  OF  " + juce::String (m) : juce::String ("-") });
            facts.push_back ({ "CATEGORIES", juce::String (categoryTexts.size()) });
            facts.push_back ({ "FORMAT", pack->format.isNotEmpty() ? pack->format : juce::String ("-") });
            facts.push_back ({ "LICENCE", pack->licence.isNotEmpty() ? pack->licence : juce::String ("-") });
            facts.push_back ({ "SHOWN", shown });

            // The header has room for one filter fact, and the tag goes before the categories.
            if (state.tagFilter.isNotEmpty())
                facts.push_back ({ "FILTER", state.tagFilter.toUpperCase() });
            else if (! state.categories.isEmpty())
                facts.push_back ({ "FILTER", categoryChipText (state.categories) });
        }
        else if (state.isPackOpen())
        {
            facts.push_back ({ "PACKS", "0" });
        }
        else
        {
            facts.push_back ({ "PACKS", juce::String ((int) samples.packs.size()) });
            const bool allLoaded = samples.allPacksLoaded();
            const auto counts = categoryCounts (scope);
            const auto sounds = allLoaded ? juce::String (counts.total) : juce::String ("LOADING");

            // A chosen category is shown as a sound list too, so it gets the same facts as the
            // Sounds tab.
            if (state.category != 0 || state.tab == browse::Sounds)
            {
                facts.push_back ({ "SOUNDS", sounds });
                facts.push_back ({ "SHOWN", shown });
                facts.push_back ({ "SORT", sortKeyLabel (state.sortKey) });
            }
            else if (state.tab == browse::Favorites)
            {
                facts.push_back ({ "FAVORITES", juce::String ((int) services.favourites().items().size()) });
                facts.push_back ({ "SHOWN", shown });
                facts.push_back ({ "SORT", sortKeyLabel (state.sortKey) });
            }
            else if (state.tab == browse::Packs)
            {
                int owned = 0, downloaded = 0;

                for (const auto& p : samples.packs)
                {
                    owned += samples.isPackOnAccount (p.id) ? 1 : 0;
                    downloaded += samples.packStatus (p.id) == samples::SamplesModel::OnThisComputer ? 1 : 0;
                }

                facts.push_back ({ "OWNED", juce::String (owned) });
                facts.push_back ({ "SOUNDS", sounds });
                facts.push_back ({ "DOWNLOADED", juce::String (downloaded) });
            }
            else
            {
                facts.push_back ({ "SOUNDS", sounds });
                facts.push_back ({ "CATEGORIES", allLoaded ? juce::String ((int) counts.ranked().size()) : juce::String ("LOADING") });
            }
        }
    }

    // The open pack's card line.
    packLineText = {};
    packLineColour = grey;

    if (state.isPackOpen())
    {
        const auto s = samples.packStatus (state.openPackId);
        packLineColour = s == 2 ? green : grey;

        // An empty pack has no counts to give, so for the statuses with files the line falls back
        // to packFormatText(). The bare numbers are those of packStatusWord().
        if (s == 0)
            packLineText = "LOADING";
        else if (s == 1)
            packLineText = "AVAILABLE ON " + storeSiteHost();
        else if (s == 3)
            packLineText = "ON YOUR ACCOUNT" + dotSeparator + "NOT ON THIS PC";
        else if (s == 2)
            packLineText = m > 0 ? juce::String (m) + " SOUNDS" + dotSeparator + juce::String (onDiskCount) + " ON THIS PC"
                                 : packFormatText() + dotSeparator + "DOWNLOADED";
        else
            packLineText = onDiskCount > 0 && m > 0
                               ? "NOT DOWNLOADED" + dotSeparator + juce::String (onDiskCount) + " OF " + juce::String (m) + " ON THIS PC"
                               : packFormatText() + dotSeparator + "NOT DOWNLOADED";
    }

    // Empty state.
    emptyText = {};

    // Set even when there are rows, since paint() uses it only at a shown count of 0. The first
    // matching reason wins, so an empty favourites list is not blamed on loading. The texts are
    // the keys of emptyHint() and must match it to the letter.
    if (state.isPackOpen())
    {
        const auto listState = samples.packSamplesState (state.openPackId);

        if (state.source == Source::Favorites)
            emptyText = "NOTHING IS FAVORITED YET";
        else if (listState == 0)
            emptyText = "LOADING";
        else if (state.source == Source::OnThisPc)
            emptyText = "NOTHING FROM THIS PACK IS ON THIS PC YET";
        else if (listState == 2 && state.shownCount == 0)
            emptyText = "THE SAMPLE LIST COULD NOT BE REACHED";
        else
            emptyText = "NO SAMPLE MATCHES THIS FILTER";
    }
    else if (state.tab == browse::Sounds)
    {
        if (samples.directoryState == 2 && state.scopeCount == 0)
            emptyText = "CATALOGUE NOT AVAILABLE";
        else if (nothingYet)
            emptyText = "LOADING";
        else if (samples.packs.empty())
            emptyText = "NO PACKS YET";
        else
            emptyText = "NO SAMPLE MATCHES THIS FILTER";
    }
    else if (state.tab == browse::Favorites)
    {
        emptyText = "NOTHING IS FAVORITED YET";
    }
}

//==============================================================================
void SamplesPage::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto contentW = W > 48 ? W - 48 : 0;
    const auto R = columnLeft + contentW;
    const bool packOpen = state.isPackOpen();
    const bool narrow = W < narrowBelow;
    const bool tables = tableMode();
    const auto rowY = controlsRowY (packOpen, narrow);

    if (openPanel != samples::FilterPanelKind::None)
        placeOpenPanel();

    // Header buttons.
    const auto refreshW = refreshButton.getIdealWidth();

    if (packOpen)
    {
        // With a pack open the buttons sit inside the card: 269 to 309 leaves 12 px above and
        // below in the card from 257 to 321. headerButtonsLeft is where paintPackCard() must end
        // its texts.
        refreshButton.setBounds (R - 16 - refreshW, 269, refreshW, 40);
        headerButtonsLeft = refreshButton.getX();
        const bool folderThere = samples::packFolder (state.openPackId).isDirectory();
        openFolderButton.setVisible (folderThere);

        if (folderThere)
        {
            const auto w = openFolderButton.getIdealWidth();
            openFolderButton.setBounds (refreshButton.getX() - 12 - w, 269, w, 40);
            headerButtonsLeft = openFolderButton.getX();
        }
    }
    else
    {
        openFolderButton.setVisible (false);
        refreshButton.setBounds (R - refreshW, rowY, refreshW, 40);
        headerButtonsLeft = refreshButton.getX();
    }

    // Navigation.
    if (narrow && ! packOpen)
    {
        tabRow.setVisible (true);
        tabRow.setBounds (columnLeft, 257, contentW, 26);
        menu.setVisible (false);
    }
    else
    {
        menu.setVisible (true);
        menu.setBounds (columnLeft, rowY, railWidth, MenuView::tabHeight * 4);
        tabRow.setVisible (false);
    }

    // Dock.
    auto B = H;
    const bool dockShown = packOpen || player.current.id.isNotEmpty();
    dock.setVisible (dockShown);

    if (dockShown)
    {
        dock.setBounds (0, H - dockHeight, W, dockHeight);
        B = H - dockHeight;
    }

    // Rail.
    railViewport.setVisible (packOpen);

    if (packOpen)
    {
        // Below the four tabs and inside the frame paint() draws; a change here has to be made
        // there as well.
        static constexpr int railTop = 473;
        railViewport.setBounds (columnLeft, railTop, railWidth, juce::jmax (0, B - railTop));
        rail.setSize (railWidth, juce::jmax (1, rail.getHeight()));
    }

    const auto contentX = packOpen || ! narrow ? contentLeftWide : columnLeft;
    const auto contentWidth = juce::jmax (0, W - 24 - contentX);

    // Sort control.
    auto label = sortKeyLabel (state.sortKey);

    if (state.sortKey != sortByPopular)
        label += "  " + (state.sortAscending ? upArrow : downArrow);

    sortControl.label = label;
    sortControl.repaint();
    sortControl.setVisible (tables);
    // With a pack open the refresh button is up in the card and the row is free to the right edge.
    // Otherwise it shares the row and the sort control ends 12 px before it.
    auto rightEnd = packOpen ? R : headerButtonsLeft - 12;

    if (tables)
    {
        const auto w = sortControl.idealWidth();
        sortControl.setBounds (rightEnd - w, rowY, w, 40);
        rightEnd -= w + 16;
    }

    // Search field and the filter band beside it when there is room.
    search.setPlaceholder (packOpen || state.tab != browse::Packs ? "Search samples" : "Search packs", grey);
    // A page 1400 wide with a 100-px refresh and a 150-px sort control has rightEnd 1098 and room
    // 778. A band of 300 leaves 462 for the field, enough for the minimum of 240; the field takes
    // its maximum of 420 and the band starts at 756.
    const auto room = rightEnd - contentX;
    auto fieldWidth = juce::jlimit (0, searchMaxWidth, room);
    static constexpr int bandGap = 16;
    static constexpr int smallestField = 240;
    const auto bandWidth = band.contentWidth;
    // The band is dropped as a whole when the field would shrink below 240 px; it is never
    // squeezed. With a pack open the rail offers the filters instead.
    const bool bandShown = ! packOpen && (state.tab == browse::Sounds || state.tab == browse::Favorites) && bandWidth >= 1
                           && room - bandWidth - bandGap >= smallestField;
    band.setVisible (bandShown);

    if (bandShown)
    {
        fieldWidth = juce::jmin (room - bandWidth - bandGap, searchMaxWidth);
        band.setBounds (contentX + fieldWidth + bandGap, rowY + 8, bandWidth, 24);
    }

    search.setBounds (contentX, rowY, fieldWidth, 40);

    // Content.
    tableViewport.setVisible (tables);
    gridViewport.setVisible (! tables);

    if (tables)
    {
        // The 86 px are the 40-px control row, a 16-px gap, the 29-px column header and the
        // hairline below it.
        const auto top = rowY + 86;
        tableViewport.setBounds (contentX, top, contentWidth, juce::jmax (0, B - top));
        const auto layout = sampleColumnLayout (contentWidth, ! packOpen);
        // Compared before setLayout() replaces the old layout. The tag line is fitted to the name
        // column, so it is worth fitting again when that width changes and not on each layout.
        const bool nameChanged = layout.nameWidth != table.getLayout().nameWidth;
        table.setLayout (layout);

        if (nameChanged)
            table.refitTags (false);

        // The table is as high as all its rows and the viewport shows a part of it: 100 rows make
        // 4600 px. The minimum of 1 keeps the empty table from having no height.
        table.setSize (contentWidth, juce::jmax (1, SampleTable::rowHeight * (int) table.getItems().size()));
        table.repaint();
    }
    else
    {
        const auto top = rowY + 56;
        gridViewport.setBounds (contentX, top, contentWidth, juce::jmax (0, B - top));
        grid.setSize (contentWidth, juce::jmax (1, grid.getHeight()));
    }
}

//==============================================================================
std::optional<int> SamplesPage::columnAt (juce::Point<int> p) const
{
    if (! tableMode())
        return {};

    const bool packOpen = state.isPackOpen();
    const bool railShown = packOpen || getWidth() >= narrowBelow;
    const auto listTop = controlsRowY (packOpen, getWidth() < narrowBelow);

    if (p.y < listTop + 56 || p.y >= listTop + 85)
        return {};

    const auto headerWidth = juce::jmax (0, getWidth() - 48);
    const auto tableX = 24 + (railShown ? 296 : 0);
    // Arrives at the same width resized() gives the table: at 1400, 1352 - 296 is 1056, and so is
    // 1400 - 24 - 320. Equal widths matter because sampleColumnLayout() picks the columns from
    // them.
    const auto tableWidth = juce::jmax (0, railShown ? headerWidth - 296 : headerWidth);
    const auto l = sampleColumnLayout (tableWidth, ! packOpen);
    const auto cx = p.x - tableX;
    // The columns follow one another and a hidden one adds nothing. With a name of 200, no pack
    // column, tempo 80 and key 70, tempo starts at 282, key at 362 and length at 432, so a click
    // at 300 sorts by tempo.
    const auto b = 82 + l.nameWidth + (l.showPack ? 170 : 0);
    const auto k = b + (l.showBpm ? l.bpmWidth : 0);
    const auto len = k + (l.showKey ? l.keyWidth : 0);
    // Each entry holds the left edge, the width and the sort key. Hidden columns have width 0 and
    // are passed over in the loop. The pack column has no entry, as it cannot be sorted by.
    const int cells[5][3] = { { 42, 40, 1 }, { 82, l.nameWidth, 2 }, { b, l.showBpm ? l.bpmWidth : 0, 3 },
                              { k, l.showKey ? l.keyWidth : 0, 4 }, { len, l.lengthWidth, 5 } };

    for (const auto& cell : cells)
        if (cell[1] > 0 && cx >= cell[0] && cx < cell[0] + cell[1])
            return cell[2];

    return {};
}

// Draws one column title at x within the table, with the arrow and the accent colour when the list
// is sorted by it. The box is the same 29-px line that columnAt() tests.
void SamplesPage::paintHeaderCell (juce::Graphics& g, const juce::String& label, int x, int width, int key, bool sortable)
{
    const bool packOpen = state.isPackOpen();
    const bool railShown = packOpen || getWidth() >= narrowBelow;
    const auto listTop = controlsRowY (packOpen, getWidth() < narrowBelow);
    const auto tableX = 24 + (railShown ? 296 : 0);
    const bool inForce = sortable && key == state.sortKey;
    const auto text = inForce ? label + "  " + (state.sortAscending ? upArrow : downArrow) : label;
    drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), text, { tableX + x, listTop + 56, width, 29 }, inForce ? accent : grey);
}

void SamplesPage::paintPackCard (juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour (panel.withAlpha (0.74f));
    g.fillRect (r);
    g.setColour (outline.withAlpha (0.9f));
    g.drawRect (r, 1);

    const juce::Rectangle<int> cover (r.getX() + 16, r.getY() + 12, 40, 40);
    const auto* pack = samples.findPack (state.openPackId);
    // A missing pack, an empty address and an image that is not there yet all lead to an invalid
    // image, and the cover is then a plain dark square.
    const auto image = pack != nullptr && pack->coverURL.isNotEmpty() ? model.artwork.getImage (pack->coverURL) : juce::Image();

    if (image.isValid())
    {
        g.drawImage (image, cover.toFloat(), juce::RectanglePlacement::fillDestination);
    }
    else
    {
        g.setColour (coverGround);
        g.fillRect (cover);
    }

    g.setColour (outline);
    g.drawRect (cover, 1);

    // The text starts after the margin, the cover and a gap, 16 + 40 + 16 = 72, and ends 12 px
    // before the leftmost button. Very little room still gets 40 px, so the box cannot turn
    // negative.
    const auto tx = r.getX() + 72;
    const auto tw = juce::jmax (40, headerButtonsLeft - tx - 12);
    drawFittedText (g, brisel::ui::monoFont (11.0f, 0.66f), titleText, { tx, r.getY() + 15, tw, 16 }, light);
    drawFittedText (g, brisel::ui::monoFont (9.0f, 1.44f), packLineText, { tx, r.getY() + 34, tw, 14 }, packLineColour);
}

// Draws from texts rebuildHeader() prepared and positions resized() stored. The positions of the
// column titles are worked out here again and must agree with columnAt().
void SamplesPage::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    const bool packOpen = state.isPackOpen();
    const bool narrow = width < narrowBelow;
    g.fillAll (ground);

    if (packOpen)
    {
        if (auto* pack = samples.findPack (state.openPackId); pack != nullptr && pack->bannerURL.isNotEmpty())
        {
            if (const auto banner = model.artwork.getImage (pack->bannerURL); banner.isValid())
            {
                static constexpr int bannerHeight = 224;
                // Limits the clipping to this block; without the restore, everything painted
                // afterwards would be cut off at the bottom of the banner.
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (0, 0, width, bannerHeight);
                g.drawImage (banner, { 0.0f, 0.0f, (float) width, (float) bannerHeight }, juce::RectanglePlacement::fillDestination);
                g.setColour (ground.withAlpha (0.34f));
                g.fillRect (0, 0, width, bannerHeight);
                // Fades the picture into the page: clear at 74, fully the ground colour at 134,
                // plain from there to 224. The facts at 168 therefore stand on an even ground
                // whatever the banner shows.
                g.setGradientFill (juce::ColourGradient (ground.withAlpha (0.0f), 0.0f, 74.0f, ground, 0.0f, 134.0f, false));
                g.fillRect (0, 74, width, 60);
                g.setColour (ground);
                g.fillRect (0, 134, width, 90);
            }
        }
    }

    const auto headerX = 24;
    const auto headerWidth = juce::jmax (0, width - 48);
    face::drawHeaderLine (g, { headerX, 24, headerWidth, 13 }, {}, statusText, statusColour, subtitleText, false);

    face::drawDisplayTitle (g, titleText, (float) headerX, 48.0f, (float) headerWidth, juce::Colours::white, 110.0f, false);
    const auto titleWidth = juce::roundToInt (face::displayTextWidth (titleText, face::fitDisplaySize (titleText, 110.0f, (float) headerWidth, true)));
    // mouseDown() and the category menu use this area, so it follows the title as last painted.
    // The extra 44 px take in the chevron, which lies 18 to 32 px after the text; the header width
    // caps the whole.
    titleArea = { headerX, 48, juce::jmin (titleWidth + 44, headerWidth), 96 };

    if (! packOpen && state.tab == browse::Sounds)
    {
        const auto cx = (float) (headerX + titleWidth + 18);
        juce::Path chevron;
        chevron.startNewSubPath (cx, 92.0f);
        chevron.lineTo (cx + 7.0f, 100.0f);
        chevron.lineTo (cx + 14.0f, 92.0f);
        g.setColour (accent);
        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    face::drawFacts (g, facts, (float) headerX, 168.0f, (float) headerWidth, 150.0f, 8.0f);
    face::drawHairline (g, { headerX, 224, headerWidth, 1 }, 1.0f);

    if (packOpen)
        paintPackCard (g, { headerX, 257, headerWidth, 64 });

    if (model.catalogueError.isNotEmpty())
    {
        g.setFont (brisel::ui::monoFont (10.0f, 0.8f));
        g.setColour (amber);
        g.drawFittedText ("// " + model.catalogueError.toUpperCase(), { headerX, 322, headerWidth, 14 }, juce::Justification::centredLeft, 1);
    }

    if (packOpen)
    {
        static constexpr int tabs = 4;
        // The frame around the rail. Its height subtracts the rail's top and the dock: 473 + 76 =
        // 549, which is 30 * 4 + 429. On a low page the jmax makes it 0 and not negative.
        const juce::Rectangle<int> frame (headerX, 337 + MenuView::tabHeight * tabs + 16, railWidth, juce::jmax (0, height - 30 * tabs - 429));
        g.setColour (panel.withAlpha (0.74f));
        g.fillRect (frame);
        g.setColour (outline.withAlpha (0.9f));
        g.drawRect (frame, 1);
    }

    if (! tableMode())
        return;

    const bool railShown = packOpen || ! narrow;
    const auto listTop = controlsRowY (packOpen, narrow);
    const auto tableX = 24 + (railShown ? 296 : 0);
    const auto tableWidth = juce::jmax (0, railShown ? headerWidth - 296 : headerWidth);
    const auto l = sampleColumnLayout (tableWidth, ! packOpen);
    const auto hy = listTop + 56;
    // The same sums as in columnAt(): 42 for the glyph, 40 for the number, then the name and, when
    // shown, 170 for the pack.
    const auto b = 82 + l.nameWidth + (l.showPack ? 170 : 0);

    paintHeaderCell (g, "#", 42, 40, sortByIndex, true);
    paintHeaderCell (g, "SAMPLE", 82, l.nameWidth, sortByName, true);

    if (l.showBpm)
        paintHeaderCell (g, "BPM", b, l.bpmWidth, sortByBpm, true);

    const auto keyX = b + (l.showBpm ? l.bpmWidth : 0);

    if (l.showKey)
        paintHeaderCell (g, "KEY", keyX, l.keyWidth, sortByKey, true);

    paintHeaderCell (g, "LENGTH", keyX + (l.showKey ? l.keyWidth : 0), l.lengthWidth, sortByLength, true);

    const auto small = brisel::ui::monoFont (9.0f, 1.44f);

    if (l.showPack)
        drawFittedText (g, small, "PACK", { tableX + 82 + l.nameWidth, hy, 170, 29 }, grey);

    if (l.showWave)
        drawFittedText (g, small, "WAVE", { tableX + l.waveX(), hy, l.waveWidth, 29 }, grey);

    drawFittedText (g, small, "GET", { tableX + l.actionX(), hy, 76, 29 }, grey, juce::Justification::centredRight);
    face::drawHairline (g, { tableX, hy + 29, tableWidth, 1 }, 0.7f);

    // The table viewport has no rows to draw now, so the page writes the reason into that area,
    // with the hint 24 px lower when there is one.
    if (state.shownCount == 0)
    {
        g.setColour (grey);
        g.setFont (brisel::ui::monoFont (13.0f, 1.2f));
        g.drawFittedText (emptyText, { tableX, listTop + 145, tableWidth, 20 }, juce::Justification::centred, 1);

        if (const auto hint = emptyHint (emptyText); hint.isNotEmpty())
        {
            g.setColour (dim);
            g.setFont (small);
            g.drawFittedText (hint, { tableX, listTop + 169, tableWidth, 16 }, juce::Justification::centred, 1);
        }
    }
}

// While a panel is open, a click on the page closes it and does nothing else, so it cannot also
// change the sort order by accident.
void SamplesPage::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    if (openPanel != samples::FilterPanelKind::None)
    {
        openPanel = samples::FilterPanelKind::None;
        syncFilterPanels();
        rebuild();
        return;
    }

    if (! state.isPackOpen() && state.tab == browse::Sounds && titleArea.contains (p))
    {
        showCategoryMenu();
        return;
    }

    if (const auto key = columnAt (p))
        setSort (*key);
}

//==============================================================================
void SamplesPage::showSortMenu()
{
    juce::PopupMenu m;
    m.addSectionHeader ("SORT BY");

    // Menu ids are the sort keys plus one, because JUCE reports a dismissed menu as 0 and key 0
    // must stay distinct from that. The callback takes the one off again.
    for (int key = sortByPopular; key <= sortByLength; ++key)
        m.addItem (key + 1, sortMenuItemText (key, state.sortKey, state.sortAscending), true, false);

    // The menu returns at once and answers later, when the page may already be gone, hence the
    // SafePointer. The other two menus do the same.
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sortControl),
                     [safe = juce::Component::SafePointer<SamplesPage> (this)] (int result)
                     {
                         if (safe != nullptr && result >= 1 && result <= 6)
                             safe->setSort (result - 1);
                     });
}

void SamplesPage::showCategoryMenu()
{
    juce::PopupMenu m;
    m.addItem (1, "ALL SOUNDS", true, state.category == 0);
    m.addSeparator();

    // The id is the category number plus one, which leaves 1 for ALL SOUNDS. The callback turns
    // the id into a list position by taking off 2: category 3 has id 4 and is read at position 2.
    // That fits as long as the list runs 1, 2, 3 and so on.
    for (auto c : allBrowseCategories())
        m.addItem (c + 1, samples::browseCategoryName (c).toUpperCase(), true, state.category == c);

    m.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (titleArea)),
                     [safe = juce::Component::SafePointer<SamplesPage> (this)] (int result)
                     {
                         if (safe == nullptr || result < 1)
                             return;

                         if (result == 1)
                         {
                             // Set directly because openCategory() ignores 0.
                             safe->state.category = 0;
                             safe->rebuild();
                             return;
                         }

                         const auto& list = allBrowseCategories();

                         if (result - 2 < (int) list.size())
                             safe->openCategory (list[(size_t) (result - 2)]);
                     });
}

// Builds the menu from the row's state at this moment. In the fetch status, 1 suppresses the
// download entry and 2 replaces it with TRY AGAIN; a row without a file gets a default status.
void SamplesPage::showRowMenu (const samples::Row& row, juce::Rectangle<int> screenArea)
{
    const auto status = row.file.isNotEmpty() ? services.fetcher().fetchStatus (row.packId, row.file) : samples::FetchStatus();
    const auto libraryCopy = row.file.isNotEmpty() ? samples::libraryFile (row.packId, row.file) : juce::File();
    const bool onDisk = libraryCopy != juce::File() && libraryCopy.existsAsFile();
    const bool offerDownload = row.file.isNotEmpty() && canDownloadFiles (row) && ! onDisk && status.state != 1;

    juce::PopupMenu m;

    if (offerDownload && status.state != 2)
    {
        const auto size = rowSizeText (row);
        m.addItem (1, size.isEmpty() ? juce::String ("DOWNLOAD") : "DOWNLOAD" + dotSeparator + size);
    }

    if (status.state == 2)
        m.addItem (2, "TRY AGAIN");

    if (onDisk)
        m.addItem (3, "SHOW IN EXPLORER");

    m.addItem (4, services.favourites().contains (row.id) ? "REMOVE FROM FAVORITES" : "ADD TO FAVORITES");
    m.addSeparator();
    m.addItem (5, "COPY NAME");

    if (row.file.isNotEmpty())
        m.addItem (6, "COPY PATH IN PACK");

    auto lastSegment = [] (const juce::String& text) { return text.fromLastOccurrenceOf ("/", false, false); };
    // The name to copy is the last part of the path in the pack, or of the preview address, or
    // else the title: "Drums/Kicks/Kick 01.wav" gives "Kick 01.wav".
    const auto name = row.file.isNotEmpty() ? lastSegment (row.file) : row.previewURL.isNotEmpty() ? lastSegment (row.previewURL) : row.title;

    m.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                     [safe = juce::Component::SafePointer<SamplesPage> (this), id = row.id, packId = row.packId, file = row.file,
                      name, libraryCopy] (int result)
                     {
                         if (safe != nullptr)
                             safe->runRowMenuResult (result, id, packId, file, name, libraryCopy);
                     });
}

void SamplesPage::runRowMenuResult (int result, const juce::String& rowId, const juce::String& packId, const juce::String& file,
                                    const juce::String& name, const juce::File& libraryFileOfRow)
{
    switch (result)
    {
        case 1:
        case 2:
            // The row is looked up again by its id, as the list may have changed since the menu
            // opened. If it is gone, nothing happens. startDownload() repeats the permission check
            // and clears the old failure, so both entries can share this path.
            for (const auto& row : samples.rowsOf (packId))
            {
                if (row.id == rowId)
                {
                    startDownload (row);
                    break;
                }
            }

            break;

        case 3:
            platform::shell().revealFile (libraryFileOfRow);
            break;

        case 4:
            services.favourites().toggle (rowId, packId);
            rebuild();
            break;

        case 5:
            juce::SystemClipboard::copyTextToClipboard (name);
            break;

        case 6:
            juce::SystemClipboard::copyTextToClipboard (file);
            break;

        // Also taken for 0, which the menu reports when it is closed without a choice.
        default:
            break;
    }
}

} // namespace brisel::orvolite::ui
