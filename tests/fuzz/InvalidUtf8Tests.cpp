// Bytes from outside that are not UTF-8 must still become a well-formed text: the framework's
// UTF-8 reader trusts a lead byte, so a stray one at the end made every later read of the text run
// past its end, and its validity test takes overlong forms, whose copies then overflow (found by
// the answer, deep-link and Library.cfg fuzz targets).
#include "base/Prefs.h"
#include "install/SorvikFiles.h"
#include "platform/Text.h"
#include "platform/gui/SingleInstance.h"
#include "platform/http/HttpClient.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace brisel::orvolite;

namespace
{
    // The length comes from the terminating NUL, so the check covers exactly the bytes that a
    // later read of the text walks through.
    bool wellFormed (const juce::String& text)
    {
        const auto* raw = text.toRawUTF8();
        return platform::isWellFormedUtf8 (raw, std::strlen (raw));
    }

    // Lead bytes whose continuation is missing or cut short, plus bytes that never occur in UTF-8.
    // The first literal is split because "\xcc" followed directly by "d" would be read as one
    // longer hex escape.
    const std::vector<std::string> strayBytes { std::string ("{@\x80\xcc" "d\xc7", 6), "ok \xc7", "\xe2\x82", "\xff\xfe\xfd" };
} // namespace

TEST (InvalidUtf8, AnswerBodiesBecomeWellFormedText)
{
    for (const auto& bytes : strayBytes)
    {
        platform::http::Response response;
        response.body = juce::MemoryBlock (bytes.data(), bytes.size());
        EXPECT_TRUE (wellFormed (response.bodyText())) << bytes;
    }

    // Text that is already UTF-8 must come through byte for byte. Taken for Windows-1252, the pair
    // c3 a9 would turn into two characters instead of one.
    platform::http::Response utf8;
    const std::string text = "{\"name\":\"r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac\"}";
    utf8.body = juce::MemoryBlock (text.data(), text.size());
    EXPECT_EQ (utf8.bodyText().toStdString(), text);
}

TEST (InvalidUtf8, ForwardedArgumentsBecomeWellFormedText)
{
    for (const auto& bytes : strayBytes)
    {
        // A frame is an int with the payload length, then the arguments, each ended by a NUL. The
        // length counts that NUL: "ok \xc7" is 4 bytes, so 5 is written. With a count one short or
        // one long, the reader would not see one complete argument.
        juce::MemoryOutputStream frame;
        frame.writeInt ((int) bytes.size() + 1);
        frame.write (bytes.data(), bytes.size());
        frame.writeByte (0);

        platform::instanceframe::Reader reader;
        ASSERT_EQ (reader.feed (frame.getData(), frame.getDataSize()), platform::instanceframe::Reader::State::complete);
        const auto arguments = reader.arguments();
        ASSERT_EQ (arguments.size(), 1);
        EXPECT_TRUE (wellFormed (arguments[0])) << bytes;
    }

    // A well-formed link must survive encode and Reader unchanged, accent included, so both sides
    // agree on the frame layout.
    const auto link = juce::String::fromUTF8 ("briselorvo://auth?code=\xc3\xa9");
    const auto encoded = platform::instanceframe::encode ({ link });
    platform::instanceframe::Reader reader;
    reader.feed (encoded.getData(), encoded.getSize());
    EXPECT_EQ (reader.arguments()[0], link);
}

TEST (InvalidUtf8, OverlongFormsAreNotTakenForUtf8)
{
    // The framework accepts these as UTF-8 and then copies more bytes than it allocated.
    for (const auto& bytes : { std::string ("Proj\xc0\x80" "ect"), std::string ("a\xc1\x81" "b"), std::string ("\xe0\x80\xaf"),
                               std::string ("\xf8\x88\x80\x80\x80"), std::string ("\xed\xa0\x80"), std::string ("\xf4\x90\x80\x80") })
    {
        // Besides overlong spellings such as c0 80 for NUL, the list has a five-byte form, the
        // surrogate U+D800 (ed a0 80) and U+110000 (f4 90 80 80), one past the last code point.
        EXPECT_FALSE (platform::isWellFormedUtf8 (bytes.data(), bytes.size())) << bytes;
        const auto text = platform::textFromBytes (bytes.data(), bytes.size());
        EXPECT_TRUE (wellFormed (text)) << bytes;
        // The fallback maps each byte to one character, so the four bytes of "a\xc1\x81b" give a
        // length of 4.
        EXPECT_EQ (text.length(), (int) bytes.size()) << "one character per byte";

        platform::http::Response response;
        response.body = juce::MemoryBlock (bytes.data(), bytes.size());
        EXPECT_TRUE (wellFormed (response.bodyText()));
    }

    // A leading byte order mark is dropped, while two-byte and four-byte characters are kept.
    const std::string mixed = "\xef\xbb\xbf" "caf\xc3\xa9 \xf0\x9f\x8e\xb9";
    EXPECT_EQ (platform::textFromBytes (mixed.data(), mixed.size()), juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb9"));
    // Windows-1252 gives 80 and 9f printable characters, the euro sign and a capital Y with
    // diaeresis, where Latin-1 has control codes.
    EXPECT_EQ (platform::textFromBytes ("\x80\x9f\xe9", 3), juce::String::fromUTF8 ("\xe2\x82\xac\xc5\xb8\xc3\xa9"));
    // Text ends at the first NUL even when the given size reaches further.
    EXPECT_EQ (platform::textFromBytes ("ab\0cd", 5), "ab");
}

TEST (InvalidUtf8, FilesWithOverlongFormsAreReadSafely)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    const auto appData = folders.root.getChildFile ("AppData");
    const auto cfg = appData.getChildFile ("Ableton/Live 12.0/Preferences/Library.cfg");
    ASSERT_TRUE (cfg.getParentDirectory().createDirectory());
    // The overlong pairs break up the tag name itself, so no project path can be found and the
    // result is the empty File.
    const std::string bytes = "<UserLibrary><Projec\xc5\x9a\xc0\x80\xc5\x9a\xc0\x80tPath Val\xc0\x80\xc5\x9a";
    ASSERT_TRUE (cfg.replaceWithData (bytes.data(), bytes.size()));
    EXPECT_EQ (sorvik::readLibraryCfg (appData), juce::File());

    prefs::prefsFile().getParentDirectory().createDirectory();
    // The overlong pair sits inside a quoted value, so the JSON syntax around it stays plain
    // ASCII.
    const std::string json = "{\"intro_enabled\":\"\xc0\x80\"}";
    ASSERT_TRUE (prefs::prefsFile().replaceWithData (json.data(), json.size()));
    EXPECT_TRUE (wellFormed (prefs::load()["intro_enabled"].toString()));
}
