#pragma once

#include "samples/Pack.h"
#include "samples_ui/ViewState.h"

namespace brisel::orvolite::samples
{
class SamplesModel;
class Favourites;
}

namespace brisel::orvolite::ui
{

/** What the sample filter reads of the sample-pack service. Message thread only. */
class SampleLibrary
{
public:
    virtual ~SampleLibrary() = default;

    /** The pack directory, in its order. */
    virtual const std::vector<samples::Pack>& packs() const = 0;
    /** The pack's rows that have a file, in list order; pointers valid until the model changes. */
    virtual RowList fileRows (const juce::String& packId) const = 0;
    virtual const samples::Pack* findPack (const juce::String& packId) const = 0;
    virtual bool isFavourite (const juce::String& sampleId) const = 0;
    /** The sound's file exists in its pack folder. */
    virtual bool isOnDisk (const samples::Row& row) const = 0;
};

/** The library over the samples model, the favourites and the pack folders. */
class ModelLibrary final : public SampleLibrary
{
public:
    ModelLibrary (const samples::SamplesModel& model, const samples::Favourites& favourites);

    const std::vector<samples::Pack>& packs() const override;
    RowList fileRows (const juce::String& packId) const override;
    const samples::Pack* findPack (const juce::String& packId) const override;
    bool isFavourite (const juce::String& sampleId) const override;
    bool isOnDisk (const samples::Row& row) const override;

private:
    const samples::SamplesModel& model;
    const samples::Favourites& favourites;
};

/** The open pack's file rows, or with no pack open those of every pack in directory order. */
RowList scopeRows (const ViewState& state, const SampleLibrary& library);

/** The scope rows that pass every filter, in the order of the sort key; without applyCategories
    the chosen categories are ignored (the category facet counts that way). Empty on BROWSE and
    PACKS with no pack open. */
RowList visibleRows (const ViewState& state, const SampleLibrary& library, bool applyCategories);

/** The same over scope rows the caller computed already (scopeRows of the same state). */
RowList visibleRows (const ViewState& state, const SampleLibrary& library, bool applyCategories, const RowList& scope);

/** The packs and dates that seed the popular order: the whole directory, or only the open pack
    (none when it is not found). */
PackDates popularPackDates (const ViewState& state, const SampleLibrary& library);

/** "LOOP" for form 0, "ONE SHOT" for form 1, empty otherwise. */
juce::String formWord (int form);

} // namespace brisel::orvolite::ui
