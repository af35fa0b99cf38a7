#include "pages/PageFactory.h"

#include "model/OrvoModel.h"
#include "pages/DownloadsPage.h"
#include "pages/SystemPages.h"
#include "pages/TalmoPage.h"
#include "pages/UpdatesPage.h"
#include "samples/SampleServices.h"
#include "samples_ui/SamplesPage.h"

namespace brisel::orvolite::ui
{

std::unique_ptr<OrvoPageComponent> createPage (Page page, OrvoModel& model)
{
    std::unique_ptr<PageBase> made;

    switch (page)
    {
        case Page::downloads: made = std::make_unique<DownloadsPage> (model); break;
        case Page::updates:   made = std::make_unique<UpdatesPage> (model); break;
        case Page::settings:  made = std::make_unique<SettingsPage> (model); break;
        case Page::support:   made = std::make_unique<SupportPage> (model); break;
        case Page::talmo:     made = std::make_unique<TalmoPage> (model); break;

        // The sample browser reads the sample services the application owns; without them (a page
        // built alone) there is nothing to show.
        case Page::samples:
            if (auto* services = samples::SampleServices::registered())
                return createSamplesPage (model, *services);
            return nullptr;

        // The stage screen is not a page of ours.
        case Page::myProducts:
        case Page::allProducts:
        default:
            return nullptr;
    }

    made->prepare();
    return made;
}

} // namespace brisel::orvolite::ui
