/*
 * An in-memory library for the filter tests, whose containers a test fills through the add methods
 * or directly. The filter reads it through the SampleLibrary interface and gets pointers into
 * those containers, so the library must outlive any row list taken from it. idsOf turns such a
 * list into ids that can be compared in one step.
 */
#pragma once

#include "samples_ui/SampleFilter.h"

#include <deque>
#include <map>
#include <set>

namespace brisel::orvolite::testing
{

/** An in-memory pack directory with rows, favourites and on-disk flags. */
class FakeLibrary final : public ui::SampleLibrary
{
public:
    // The reference holds only until the next addPack, since the vector may move its packs when it
    // grows.
    samples::Pack& addPack (const juce::String& id, const juce::String& releasedAt = {})
    {
        auto& pack = directory.emplace_back();
        pack.id = id;
        pack.releasedAt = releasedAt;
        return pack;
    }

    /** A row with a file in the (lower-cased) pack; the reference stays valid. */
    samples::Row& addRow (const juce::String& packId, const juce::String& id)
    {
        // The lower-cased key lets "First" and "first" share one list. The pack need not be in the
        // directory, so rows without a known pack can be set up too.
        auto& row = rows[packId.toLowerCase()].emplace_back();
        row.id = id;
        row.packId = packId.toLowerCase();
        row.file = id + ".wav";
        row.title = id;
        // Counts from 1 within the pack, because the new row is already included in the size.
        row.index = (int) rows[row.packId].size();
        return row;
    }

    const std::vector<samples::Pack>& packs() const override { return directory; }

    ui::RowList fileRows (const juce::String& packId) const override
    {
        ui::RowList list;

        // Uses find because operator[] would insert an entry and cannot be called in a const
        // method. An unknown pack gives an empty list.
        if (auto found = rows.find (packId.toLowerCase()); found != rows.end())
            for (const auto& row : found->second)
                if (row.file.isNotEmpty())
                    list.push_back (&row);

        return list;
    }

    const samples::Pack* findPack (const juce::String& packId) const override
    {
        for (const auto& pack : directory)
            if (pack.id.equalsIgnoreCase (packId))
                return &pack;

        return nullptr;
    }

    bool isFavourite (const juce::String& sampleId) const override { return favourites.count (sampleId) > 0; }
    bool isOnDisk (const samples::Row& row) const override         { return onDisk.count (row.id) > 0; }

    std::vector<samples::Pack> directory;
    // Appending to a deque leaves its rows where they are, which keeps earlier references and row
    // lists usable.
    std::map<juce::String, std::deque<samples::Row>> rows;
    std::set<juce::String> favourites, onDisk;
};

inline juce::StringArray idsOf (const ui::RowList& rows)
{
    juce::StringArray ids;

    for (auto* row : rows)
        ids.add (row->id);

    return ids;
}

} // namespace brisel::orvolite::testing
