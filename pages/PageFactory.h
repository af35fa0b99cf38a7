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

    None of the pages is built yet: the result is empty for every kind, and the main view shows
    nothing for such a page. Kinds 0 and 1 and values above 8 stay empty for good. */
std::unique_ptr<OrvoPageComponent> createPage (Page page, OrvoModel& model);

} // namespace brisel::orvolite::ui
