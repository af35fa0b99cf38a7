#pragma once

#include "model/CatalogRound.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace brisel::orvolite::testing
{

/** A log capture that, before it goes, waits for round workers that may still be logging. */
class RoundLogCapture final : public LogCapture
{
public:
    ~RoundLogCapture() override { pumpUntil ([] { return OrvoCatalog::roundsInFlight() == 0; }, 30000); }
};

} // namespace brisel::orvolite::testing
