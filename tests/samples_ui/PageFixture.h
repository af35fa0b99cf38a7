#pragma once

#include "devservice/DevService.h"
#include "devservice/api/DemoApi.h"
#include "devservice/api/DemoPacks.h"
#include "model/OrvoModel.h"
#include "samples/Favourites.h"
#include "samples/SampleServices.h"
#include "samples/SamplesModel.h"
#include "samples_ui/SamplesPage.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brisel::orvolite::testing
{

/** HOME is a fresh folder whose ~/.asoundrc makes the default ALSA output a null device, set
    before any device manager exists (ALSA reads its configuration once per process). */
struct NullAudioHome final : ::testing::Environment
{
    void SetUp() override
    {
        home = makeUniqueTempFolder ("orvo-page-home");
        home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File home;
};

/** The demo pack archives, built once per test process. */
inline const juce::File& demoPackCache()
{
    struct Folder
    {
        juce::File dir = makeUniqueTempFolder ("orvo-page-packs");
        ~Folder() { dir.deleteRecursively(); }
    };

    static const Folder holder;
    return holder.dir;
}

/** The stand-in with its three demo packs, a signed-in catalogue model, the sample services and
    the page on them, laid out at a given size. */
struct PageFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (service.start());
        ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);
        api = devservice::installDemoApi (service, folders.root.getChildFile ("no-demo-data"), demoPackCache());
        ASSERT_TRUE (api->packs().prepare().wasOk());
        orvo.token = api->issueToken ("demo@brisel.example", juce::Time::currentTimeMillis() / 1000 + 3600);
        services = std::make_unique<samples::SampleServices> (orvo);
    }

    void TearDown() override
    {
        page.reset();
        services.reset();
        ::unsetenv ("API_BASE_URL");
    }

    ui::SamplesPage& makePage (int width = 1400, int height = 900)
    {
        page = std::make_unique<ui::SamplesPage> (orvo, *services);
        page->setBounds (0, 0, width, height);
        return *page;
    }

    bool loaded()
    {
        return pumpUntil ([this] { return services->samplesModel().allPacksLoaded() && ! services->samplesModel().refreshing; }, 20000);
    }

    juce::Component* child (const juce::String& id) const
    {
        std::function<juce::Component* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Component*
        {
            if (c.getComponentID() == id)
                return &c;

            for (auto* kid : c.getChildren())
                if (auto* found = find (*kid))
                    return found;

            return nullptr;
        };

        return page != nullptr ? find (*page) : nullptr;
    }

    /** Paints the page (children included) into a PNG under /tmp. */
    void snapshot (const juce::String& name)
    {
        const auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
        juce::File file ("/tmp/samples-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    const samples::Pack* packNamed (const juce::String& id) const { return services->samplesModel().findPack (id); }

    ScopedDataFolders folders;
    LogCapture log;
    devservice::DevService service;
    std::shared_ptr<devservice::DemoApi> api;
    OrvoModel orvo;
    std::unique_ptr<samples::SampleServices> services;
    std::unique_ptr<ui::SamplesPage> page;
};

} // namespace brisel::orvolite::testing
