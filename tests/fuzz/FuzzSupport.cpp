/*
 * Holds the single slot for a target's harness; emptying it at teardown runs the harness's
 * destructor.
 */
#include "tests/fuzz/FuzzSupport.h"

namespace brisel::orvolite::fuzz
{

namespace
{
    std::unique_ptr<Harness> theHarness;
}

std::unique_ptr<Harness>& harnessSlot() { return theHarness; }

} // namespace brisel::orvolite::fuzz

extern "C" void orvoFuzzTearDown()
{
    brisel::orvolite::fuzz::harnessSlot().reset();
}
