/*
 * Hands out one process-wide object, built on the first call.
 */
#include "catalog/model/TalmoRelease.h"

namespace brisel::orvolite
{

TalmoRelease& talmoRelease()
{
    static TalmoRelease release;
    return release;
}

} // namespace brisel::orvolite
