/*
 * Works out where a card's installer lies in the Downloads folder and tells from the disk whether
 * it is there, whole or in part. installerAddressOf picks the address and installerFileOf turns
 * its last segment into a file name; both disk checks go through these two. Nothing is stored, so
 * the path is worked out again on each call and moves when the card's address changes.
 */
#include "model/InstallerFile.h"

#include "service/ApiClient.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Shell.h"

namespace brisel::orvolite
{

namespace
{
    /** "+" becomes a blank and "%XX" its byte; the bytes are read as UTF-8. */
    juce::String decodeUrlEscapes (const juce::String& text)
    {
        juce::MemoryOutputStream bytes;
        const auto utf8 = text.toStdString();

        for (size_t i = 0; i < utf8.size(); ++i)
        {
            // A "%" without two hex digits after it is copied as it is, so "100%" stays "100%".
            const char c = utf8[i];

            if (c == '+')
            {
                bytes.writeByte (' ');
            }
            else if (c == '%' && i + 2 < utf8.size()
                     && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 1]) >= 0
                     && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 2]) >= 0)
            {
                const int high = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 1]);
                const int low = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 2]);
                // For "%2B", high is 2 and low is 11, which gives byte 0x2B, a "+". It is written
                // directly and not looked at again, so it does not turn into a blank.
                bytes.writeByte ((char) ((high << 4) | low));
                i += 2;
            }
            else
            {
                bytes.writeByte (c);
            }
        }

        return bytes.toUTF8();
    }
} // namespace

juce::File downloadsFolder()
{
    const auto folder = platform::downloadsFolder();

    if (folder.getFullPathName().isNotEmpty() && juce::File::isAbsolutePath (folder.getFullPathName()))
        return folder;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
}

void openDownloadsFolder()
{
    const auto folder = downloadsFolder();

    if (! folder.isDirectory())
        folder.createDirectory();

    platform::shell().openFolder (folder);
}

juce::String installerAddressOf (const CatalogCard& card)
{
    return card.isPlugin() ? card.windowsInstallerURL : card.downloadURL;
}

juce::File installerFileOf (const CatalogCard& card)
{
    // The query goes first, since it may hold a "/" or "." of its own: "a/Setup%201.exe?k=x/y"
    // must give "Setup 1.exe", not "y".
    const auto address = installerAddressOf (card).upToFirstOccurrenceOf ("?", false, false);
    // Decoding comes before createLegalFileName, so that a separator hidden as "%2F" is already a
    // "/" when illegal characters are removed.
    auto name = juce::File::createLegalFileName (decodeUrlEscapes (address.fromLastOccurrenceOf ("/", false, false))).trim();

    if (name.isEmpty() || ! name.containsChar ('.') || ! platform::isPlainFileName (name))
    {
        // The id comes from the manifest too, so it gets the same treatment.
        auto id = juce::File::createLegalFileName (card.id).trim();

        if (! platform::isPlainFileName (id))
            id = "installer";

        name = id + (card.isPlugin() ? ".exe" : ".zip");
    }

    return downloadsFolder().getChildFile (name);
}

bool isInstallerOnDisk (const CatalogCard& card)
{
    // Without a web address installerFileOf still returns a name built from the id; the address
    // check keeps a file of that name from counting as the installer.
    return isHttpUrl (installerAddressOf (card)) && installerFileOf (card).existsAsFile();
}

bool hasPartialInstaller (const CatalogCard& card)
{
    if (! isHttpUrl (installerAddressOf (card)))
        return false;

    const auto file = installerFileOf (card);
    // The suffix follows the whole name: "Setup.exe" has "Setup.exe.part" beside it.
    const auto part = file.getSiblingFile (file.getFileName() + ".part");
    return part.existsAsFile() && part.getSize() > 0;
}

} // namespace brisel::orvolite
