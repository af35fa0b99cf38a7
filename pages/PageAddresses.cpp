/*
 * Supplies the addresses the pages open or show, and builds mail and video links from plain
 * values. Each getter resolves a named setting with a built-in fallback at the time of the call.
 * The two link builders accept only a narrow set of characters and return an empty string for the
 * rest, which callers must treat as no link.
 */
#include "pages/PageAddresses.h"

#include "base/Settings.h"
#include "platform/Shell.h"

#include <cstring>

namespace brisel::orvolite::ui::addresses
{

namespace
{
    juce::String setting (const char* name, const char* fallback)
    {
        // Trimmed, so stray spaces around a configured value do not reach the callers.
        return config::resolveSetting (name, fallback).value.trim();
    }

    constexpr int maxVideoIdLength = 64;
}

juce::String accountPage()          { return setting ("ACCOUNT_PAGE_URL", "https://account.brisel.invalid/"); }
juce::String supportPage()          { return setting ("SUPPORT_PAGE_URL", "https://support.brisel.invalid"); }
juce::String supportEmail()         { return setting ("SUPPORT_EMAIL", "support@brisel.invalid"); }
juce::String orvoWebAddress()       { return setting ("ORVO_WEB_URL", "https://orvo.brisel.invalid"); }
juce::String talmoProductPage()     { return setting ("TALMO_PAGE_URL", "https://brisel.invalid/talmo"); }
juce::String talmoVideoId()         { return setting ("TALMO_VIDEO_ID", "talmo-expert-film"); }
juce::String talmoExpertGuide()     { return setting ("TALMO_EXPERT_GUIDE_URL", "https://support.brisel.invalid/talmo-expert-mode"); }
juce::String talmoQuickStartGuide() { return setting ("TALMO_QUICKSTART_GUIDE_URL", "https://support.brisel.invalid/talmo-quickstart"); }
juce::String talmoSupportEmail()    { return setting ("TALMO_SUPPORT_EMAIL", "talmo-support@brisel.invalid"); }

juce::String withoutScheme (const juce::String& address)
{
    auto text = address.trim();

    for (const auto* scheme : { "https://", "http://" })
        if (text.startsWithIgnoreCase (scheme))
            text = text.substring ((int) strlen (scheme));

    // The upper case makes this a text to show, not to open, since paths can depend on case.
    return text.toUpperCase();
}

juce::String mailtoFor (const juce::String& emailAddress)
{
    const auto text = emailAddress.trim();
    const auto at = text.indexOfChar ('@');

    // Requires exactly one "@" with text on both sides. A missing one gives -1, a leading one 0,
    // and two of them make the first and last positions differ.
    if (at <= 0 || at != text.lastIndexOfChar ('@') || at == text.length() - 1)
        return {};

    const auto local = text.substring (0, at);
    const auto host = text.substring (at + 1);

    // No "?", "&", "%" or spaces: a mailbox only, never extra headers, a body or an attachment.
    if (! local.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-")
        || ! host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
        || host.startsWithChar ('.') || host.endsWithChar ('.') || host.contains (".."))
        return {};

    return "mailto:" + text;
}

juce::String videoEmbedAddress (const juce::String& videoId)
{
    const auto id = videoId.trim();

    // An id of 64 characters passes and one of 65 does not. The allowed characters cannot end the
    // path or start a query, so the id is inserted below without escaping.
    if (id.isEmpty() || id.length() > maxVideoIdLength
        || ! id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"))
        return {};

    return "https://www.youtube-nocookie.com/embed/" + id + "?rel=0&modestbranding=1&autoplay=1&playsinline=1";
}

void openMail (const juce::String& emailAddress)
{
    const auto address = mailtoFor (emailAddress);

    // A rejected address opens nothing, and the caller is not told.
    if (address.isNotEmpty())
        platform::shell().openAddress (address);
}

} // namespace brisel::orvolite::ui::addresses
