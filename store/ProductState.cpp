/*
 * Turns the model's separate device, download, queue and installer facts into one state value, and
 * supplies the words and colours that screens draw from it. productStateFor tests its sources in a
 * fixed order and mostly returns at the first match, so that order is the priority; the status
 * words and colours then switch on the kind it chose. The accent, name and tagline lookups are
 * independent of the state and work from product fields and two built-in tables. Nothing here is
 * remembered between calls.
 */
#include "store/ProductState.h"

#include "model/InstallerFile.h"
#include "model/OrvoModel.h"

namespace brisel::orvolite::face
{
namespace
{
    const juce::String maxDeviceId { "sorvik" };

    // The suffix carries its own leading space, so 0.426 gives " 43%" and callers can append it
    // directly. A negative fraction means that no total is known and gives an empty string.
    juce::String percentSuffix (float progress)
    {
        if (progress < 0.0f)
            return {};

        return " " + juce::String (juce::roundToInt (progress * 100.0f)) + "%";
    }

    struct AccentEntry
    {
        const char* productId;
        const char* accentKey;
        juce::uint32 colour;
    };

    // Ids here must be lower case and without spaces, because accentForProduct normalises only the
    // id it is given, not the entries.
    constexpr AccentEntry accentTable[] {
        { "glima",  "accentGlima",   0xff7c5cff },
        { "skarde", "accentSkarde",  0xffff6a1f },
        { "ostrel", "accentOstrel",  0xffc4f63c },
        { "braxo",  "accentBraxo",   0xff5dcaa5 },
        { "vantor", "accentVantor",  0xffe8384f },
        { "lunet",  "accentLunet",   0xffd4009d },
        { "talmo",  "accentTalmo",   0xff4dd6e8 },
        { "toven",  "accentVocoder", 0xff5b6cff },
    };

    struct TaglineEntry
    {
        const char* productId;
        const char* tagline;
    };

    constexpr TaglineEntry taglineTable[] {
        { "glima",  "Sweep & sub bank player" },
        { "skarde", "808 bass engine" },
        { "vantor", "Prompt-first drum engine" },
        { "braxo",  "One-knob vintage" },
        { "ostrel", "Local-AI de-reverb" },
        { "toven",  "Talkbox and harmony for vocals." },
    };
}

juce::String ProductState::statusWord (bool contentOnly) const
{
    switch (kind)
    {
        case busy:              return juce::String (updating ? "UPDATING" : "DOWNLOADING") + percentSuffix (progress);
        // waitingForLive has an effect only together with the queued kind; the other kinds ignore
        // it.
        case queued:            return waitingForLive ? "WAITING FOR LIVE TO CLOSE" : "QUEUED";
        case paused:            return "PAUSED";
        case readyToInstall:    return "READY TO INSTALL";
        case installed:         return contentOnly ? "DOWNLOADED" : "INSTALLED";
        case updateAvailable:   return "UPDATE AVAILABLE";
        case failed:            return contentOnly ? "DOWNLOAD FAILED" : (updating ? "UPDATE FAILED" : "INSTALL FAILED");
        // Besides notInstalled, this catches any number outside the enum, since kind is stored as
        // a plain integer.
        default:                return contentOnly ? "NOT DOWNLOADED" : "NOT INSTALLED";
    }
}

juce::String ProductState::busyWord() const
{
    // With updating set and progress 0.5 this gives "UPDATING", the ellipsis and " 50%"; with
    // progress -1 it stops after the ellipsis.
    return juce::String (updating ? "UPDATING" : "DOWNLOADING") + juce::String::charToString ((juce::juce_wchar) 0x2026)
         + percentSuffix (progress);
}

juce::Colour ProductState::statusColour (juce::Colour accent) const
{
    switch (kind)
    {
        case busy:              return accent;
        case paused:            return juce::Colour (0xffffb020);
        case installed:         return juce::Colour (0xff3ddc84);
        case updateAvailable:   return juce::Colour (0xff81e3ff);
        case failed:            return juce::Colour (0xffff5252);
        // Queued, ready to install and not installed all share the neutral grey.
        default:                return juce::Colour (neutralGrey);
    }
}

ProductState productStateFor (const OrvoModel& model, const CatalogCard& card)
{
    ProductState state;
    const auto& id = card.id;
    const bool plugin = card.isPlugin();

    // The device has its own progress, waiting and error sources, which outrank the shared ones.
    // When none of the three applies, control falls through to the ordinary checks below.
    if (id == maxDeviceId)
    {
        if (model.isMaxDeviceBusy())
        {
            state.kind = ProductState::busy;
            state.progress = model.maxDeviceProgress();
            state.updating = card.installed;
            return state;
        }

        if (model.maxDeviceCoordinator != nullptr && model.maxDeviceCoordinator->isWaitingForHost())
        {
            state.kind = ProductState::queued;
            state.updating = card.installed;
            state.waitingForLive = true;
            state.detail = model.maxDeviceStatus().message;
            return state;
        }

        // An error counts only while there is still something to install or update. For an
        // installed, current device the message is passed over and the later checks decide.
        if (model.maxDeviceError.isNotEmpty() && (! card.installed || card.hasUpdate()))
        {
            state.kind = ProductState::failed;
            state.updating = card.installed;
            state.detail = model.maxDeviceError;
            return state;
        }
    }

    if (model.downloadKindOf (id) != 0)
    {
        state.kind = ProductState::busy;
        state.progress = model.downloadFraction();
        // A content download never counts as an update, even when its card is marked installed.
        state.updating = plugin && card.installed;
        return state;
    }

    if (model.isQueued (id))
    {
        state.kind = ProductState::queued;
        return state;
    }

    if (plugin)
    {
        // Tested before card.installed, so a product named here reads as ready to install even
        // while its card still says installed.
        if (model.uninstallingProductId == id)
            state.kind = ProductState::readyToInstall;
        else if (card.installed)
            state.kind = card.hasUpdate() ? ProductState::updateAvailable : ProductState::installed;
        else if (hasPartialInstaller (card))
            state.kind = ProductState::paused;
        else if (isInstallerOnDisk (card))
            state.kind = ProductState::readyToInstall;
        else if (const auto error = model.downloadErrorOf (id); error.isNotEmpty())
        {
            // Reached only when the product is not installed and neither a partial nor a complete
            // installer was found, so a file on disk hides an older error. With no error either,
            // kind keeps its default, notInstalled.
            state.kind = ProductState::failed;
            state.detail = error;
        }

        return state;
    }

    // Content has no separate install step: a complete file on disk already counts as installed,
    // which statusWord (true) shows as "DOWNLOADED".
    if (hasPartialInstaller (card))
        state.kind = ProductState::paused;
    else if (isInstallerOnDisk (card))
        state.kind = ProductState::installed;
    else if (model.downloadErrorOf (id).isNotEmpty())
        state.kind = ProductState::failed;

    return state;
}

juce::Colour productAccent (const CatalogCard& card, bool& found)
{
    auto hex = card.accent.trim();

    while (hex.startsWithChar ('#'))
        hex = hex.substring (1);

    // Exactly six hex digits are accepted, so a three-digit or eight-digit colour goes to the
    // table instead. The digits hold no alpha, so it is forced to ff: "#7c5cff" becomes
    // 0xff7c5cff.
    if (hex.length() == 6 && hex.containsOnly ("0123456789abcdefABCDEF"))
    {
        found = true;
        return juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) hex.getHexValue32()));
    }

    // A table hit also sets found to true; it ends up false only when neither the card nor the
    // table gives a colour.
    return accentForProduct (card.id, found);
}

juce::Colour accentForProduct (const juce::String& productId, bool& found)
{
    const auto key = productId.trim().toLowerCase();

    for (const auto& entry : accentTable)
    {
        if (key == entry.productId)
        {
            found = true;
            return juce::Colour (entry.colour);
        }
    }

    found = false;
    return juce::Colour (0u);
}

juce::String displayName (const juce::String& productId, const juce::String& name)
{
    if (productId.trim() == "ilvo")
        return "ILVO TURKISH VOCALS";

    auto shown = name.trim();

    // Seven is the length of "Brisel " with its space, so "Brisel Glima" becomes "GLIMA". The test
    // is case-sensitive.
    if (shown.startsWith ("Brisel "))
        shown = shown.substring (7);

    return shown.toUpperCase();
}

juce::String tagline (const juce::String& productId, const juce::String& description)
{
    const auto key = productId.trim().toLowerCase();

    for (const auto& entry : taglineTable)
        if (key == entry.productId)
            return juce::String::fromUTF8 (entry.tagline);

    const auto d = description.trim();

    if (d.isEmpty())
        return "Brisel plugin";

    // A mark ends the sentence only when whitespace follows, so "v2.5" is not cut. "Fast. Loud."
    // becomes "Fast...", with the mark replaced by the dots. Stopping one short of the end keeps
    // d[i + 1] inside the text and leaves a single sentence whole.
    for (int i = 0; i + 1 < d.length(); ++i)
    {
        const auto c = d[i];

        if ((c == '.' || c == '!' || c == '?') && juce::CharacterFunctions::isWhitespace (d[i + 1]))
            return d.substring (0, i) + "...";
    }

    return d;
}

} // namespace brisel::orvolite::face
