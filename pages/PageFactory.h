#pragma once

#include "store/OrvoPageComponent.h"

#include <memory>

namespace brisel::orvolite
{
class OrvoModel;
}

namespace brisel::orvolite::ui
{

/** A new page of that kind bound to the model, already built from the model once; the caller owns
    it, sets onSignOut and onNavigate, and deletes it before the model goes. Every page listens to
    the model for its whole lifetime.

    Kinds 3 to 6 come with a REFRESH button, kind 8 (Talmo) without one. Kind 7 (samples) is built
    by the sample browser's library and is empty here; kinds 0 and 1 and values above 8 are always
    empty. */
std::unique_ptr<OrvoPageComponent> createPage (Page page, OrvoModel& model);

} // namespace brisel::orvolite::ui
