#include "base/Prefs.h"

#include "base/Constants.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace brisel::orvolite::prefs
{

juce::File prefsFile()
{
    return platform::dataFolder().getChildFile (prefsFileName);
}

juce::var load()
{
    const auto file = prefsFile();
    if (! file.existsAsFile())
        return {};

    return parseJsonAnswer (platform::loadFileAsText (file));
}

bool setValue (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty())
        return false;

    auto current = load();
    juce::DynamicObject::Ptr object = current.getDynamicObject();

    if (object == nullptr)
        object = new juce::DynamicObject();

    object->setProperty (juce::Identifier (key), value);

    // CRLF line ends, as the file has always had them.
    const auto text = juce::JSON::toString (juce::var (object.get()), false, 15)
                          .replace ("\r\n", "\n").replace ("\n", "\r\n");

    // A write that fails anywhere (a full disk shows at the flush or the close) keeps the old file.
    return platform::writeTextAtomically (prefsFile(), text, 0600); // the user's own choices
}

bool isIntroEnabled()
{
    const auto content = load();
    auto* object = content.getDynamicObject();
    static const juce::Identifier introKey ("intro_enabled");

    if (object == nullptr || ! object->hasProperty (introKey))
        return true;

    return static_cast<bool> (object->getProperty (introKey));
}

} // namespace brisel::orvolite::prefs
