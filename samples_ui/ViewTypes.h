#pragma once

/*  The small enumerations that the sample browser's view state is made of. */
namespace brisel::orvolite::browse
{

/** The tab of the sample browser, in display order. */
enum Tab
{
    Browse = 0,
    Sounds = 1,
    Favorites = 2,
    Packs = 3
};

} // namespace brisel::orvolite::browse

namespace brisel::orvolite::ui
{

/** Which of the open pack's sounds the list shows. */
enum class Source : int
{
    All = 0,
    Previews = 1,
    PackFiles = 2,
    OnThisPc = 3,
    Favorites = 4
};

} // namespace brisel::orvolite::ui

namespace brisel::orvolite::samples
{

/** The filter panel that is open; a format chip carries None. */
enum class FilterPanelKind : int
{
    None = 0,
    Bpm = 1,
    Key = 2,
    Type = 3,
    Category = 4
};

} // namespace brisel::orvolite::samples
