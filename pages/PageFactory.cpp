#include "pages/PageFactory.h"

#include "model/OrvoModel.h"

namespace brisel::orvolite::ui
{

std::unique_ptr<OrvoPageComponent> createPage (Page page, OrvoModel& model)
{
    // The Downloads, Updates, Settings, Support and Talmo pages come later; each will be made as
    // a PageBase (REFRESH on kinds 3-6, none on 8) and prepare()d before it is returned.
    juce::ignoreUnused (page, model);
    return nullptr;
}

} // namespace brisel::orvolite::ui
