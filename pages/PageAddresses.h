#pragma once

#include <juce_core/juce_core.h>

/*  The web and mail addresses the manage pages open. Each is a named setting (config file, then the
    environment, then a built-in default on a reserved ".invalid" host), read afresh on every call.
    Any thread.
*/
namespace brisel::orvolite::ui::addresses
{

juce::String accountPage();         // "ACCOUNT_PAGE_URL"
juce::String supportPage();         // "SUPPORT_PAGE_URL"
juce::String supportEmail();        // "SUPPORT_EMAIL"
juce::String orvoWebAddress();      // "ORVO_WEB_URL"
juce::String talmoProductPage();    // "TALMO_PAGE_URL"
juce::String talmoVideoId();        // "TALMO_VIDEO_ID"
juce::String talmoExpertGuide();    // "TALMO_EXPERT_GUIDE_URL"
juce::String talmoQuickStartGuide();// "TALMO_QUICKSTART_GUIDE_URL"
juce::String talmoSupportEmail();   // "TALMO_SUPPORT_EMAIL"

/** The address without its scheme ("https://", "http://"), upper-cased: "SUPPORT.BRISEL.INVALID/". */
juce::String withoutScheme (const juce::String& address);

/** "mailto:" and the address when it is one plain mailbox (local part, "@", host name, nothing that
    could add headers or a body); empty otherwise. */
juce::String mailtoFor (const juce::String& emailAddress);

/** The embed address of a product video on the public video service, or empty when the id holds
    anything but letters, digits, "-" and "_" (the id comes from a setting and lands in a path). */
juce::String videoEmbedAddress (const juce::String& videoId);

/** Hands a mailto address to the desktop's opener; nothing for an address mailtoFor refuses. */
void openMail (const juce::String& emailAddress);

} // namespace brisel::orvolite::ui::addresses
