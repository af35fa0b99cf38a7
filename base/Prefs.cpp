#include "base/Prefs.h"

#include "base/Constants.h"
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

    const auto file = prefsFile();
    if (! file.getParentDirectory().createDirectory())
        return false;

    const auto text = juce::JSON::toString (juce::var (object.get()), false, 15);

    // As File::replaceWithText, but a short write never replaces the old file.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);

    if (! temp.getFile().appendText (text, false, false, "\r\n"))
        return false;

    return temp.overwriteTargetFileWithTemporary();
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
