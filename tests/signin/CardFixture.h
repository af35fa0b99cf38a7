#pragma once

#include "signin/MainComponent.h"
#include "devservice/api/DemoApi.h"
#include "platform/ProtectedStore.h"
#include "platform/Shell.h"
#include "tests/service/ServiceTestSupport.h"
#include "toolkit/OrvoLookAndFeel.h"

namespace brisel::orvolite::testing
{

/** A sign-in card over the in-process stand-in with its demo accounts, a private data folder and
    protected store, a recording shell and the program's look; the card's start-up requests have
    landed when a test begins. */
struct CardFixture : StandInFixture
{
    void SetUp() override
    {
        StandInFixture::SetUp();
        api = devservice::installDemoApi (service, juce::File (ORVO_DEMO_FOLDER));
        google = std::make_unique<ScopedEnv> ("GOOGLE_START_URL", service.baseUrl() + "/api/googleStart");
        previousStore = platform::installProtectedStore (
            std::make_unique<platform::UserKeyProtectedStore> (folders.root.getChildFile ("keys"), "machine-a", "1000"));
        auto recording = std::make_unique<platform::RecordingShell>();
        shell = recording.get();
        previousShell = platform::installShell (std::move (recording));
        juce::LookAndFeel::setDefaultLookAndFeel (&look);

        beforeCard();
        card = std::make_unique<MainComponent>();
        card->onSignedIn = [this] (const juce::String& email, const juce::String& token) { signedIn.push_back ({ email, token }); };
        card->setVisible (true);
        ASSERT_TRUE (settled());
    }

    void TearDown() override
    {
        if (card != nullptr)
        {
            EXPECT_TRUE (settled()) << "a request was still running";
        }

        card.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        platform::installShell (std::move (previousShell));
        platform::installProtectedStore (std::move (previousStore));
    }

    /** Scripting that must be in place before the card sends its first requests. */
    virtual void beforeCard() {}

    /** Every request the card started has answered. */
    bool settled()
    {
        return pumpUntil ([this] { return ! card->isBusy() && ! card->isLegalRequestRunning() && card->getGoogleAvailability() != 0; });
    }

    template <typename Type = juce::Component>
    Type& child (const char* id)
    {
        auto* found = dynamic_cast<Type*> (card->findChildWithID (id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    juce::TextEditor& emailField() { return child<juce::TextEditor> ("emailEditor"); }
    juce::TextEditor& codeField()  { return child<juce::TextEditor> ("codeEditor"); }
    juce::Button& button (const char* id) { return child<juce::Button> (id); }

    /** Clicks a button and lets the posted click and what it started run to the end. */
    void click (const char* id)
    {
        button (id).triggerClick();
        pumpBriefly (20);
        ASSERT_TRUE (settled());
    }

    /** Sends a code to the address and types the code the stand-in sent. */
    void reachCodeStep (const juce::String& address)
    {
        emailField().setText (address);
        click ("sendButton");
        ASSERT_EQ (card->getStep(), 1) << card->getNotice();
        codeField().setText (api->lastLoginCode (address));
        pumpBriefly (20);
    }

    juce::Image snapshot() { return card->createComponentSnapshot (card->getLocalBounds(), true, 1.0f); }

    ui::OrvoLookAndFeel look;
    std::shared_ptr<devservice::DemoApi> api;
    std::unique_ptr<ScopedEnv> google;
    std::unique_ptr<platform::ProtectedStore> previousStore;
    platform::RecordingShell* shell = nullptr;
    std::unique_ptr<platform::Shell> previousShell;
    std::vector<std::pair<juce::String, juce::String>> signedIn;
    std::unique_ptr<MainComponent> card;
};

} // namespace brisel::orvolite::testing
