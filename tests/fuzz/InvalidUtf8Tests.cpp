// Bytes from outside that are not UTF-8 must still become a well-formed text: the framework's
// UTF-8 reader trusts a lead byte, so a stray one at the end made every later read of the text run
// past its end (found by the answer and deep-link fuzz targets).
#include "platform/gui/SingleInstance.h"
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace brisel::orvolite;

namespace
{
    bool wellFormed (const juce::String& text)
    {
        const auto* raw = text.toRawUTF8();
        return juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw));
    }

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

    platform::http::Response utf8;
    const std::string text = "{\"name\":\"r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac\"}";
    utf8.body = juce::MemoryBlock (text.data(), text.size());
    EXPECT_EQ (utf8.bodyText().toStdString(), text);
}

TEST (InvalidUtf8, ForwardedArgumentsBecomeWellFormedText)
{
    for (const auto& bytes : strayBytes)
    {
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

    const auto link = juce::String::fromUTF8 ("briselorvo://auth?code=\xc3\xa9");
    const auto encoded = platform::instanceframe::encode ({ link });
    platform::instanceframe::Reader reader;
    reader.feed (encoded.getData(), encoded.getSize());
    EXPECT_EQ (reader.arguments()[0], link);
}
