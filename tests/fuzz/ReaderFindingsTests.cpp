// Faults the fuzz targets found in the readers, each held by a small crafted input.
#include "base/LogRedaction.h"
#include "install/SorvikFiles.h"
#include "platform/Text.h"
#include "platform/image/PictureDecoding.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brisel::orvolite;

namespace
{
    /** A GIF whose screen is 1 x 1 but whose first frame claims width x height. */
    std::vector<unsigned char> gifWithFrame (int width, int height)
    {
        std::vector<unsigned char> gif { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                         0, 0, 0, 0xff, 0xff, 0xff,                 // two colours
                                         0x21, 0xf9, 4, 1, 0, 0, 0, 0,              // graphic control
                                         0x21, 0xfe, 2, 'h', 'i', 0,                // a comment
                                         ',', 0, 0, 0, 0,
                                         (unsigned char) width, (unsigned char) (width >> 8),
                                         (unsigned char) height, (unsigned char) (height >> 8), 0,
                                         2, 2, 0x44, 1, 0, ';' };
        return gif;
    }

    juce::MemoryBlock zipWithEntry (const juce::String& name)
    {
        juce::MemoryOutputStream out;
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream ("x", 1, false), 0, name, juce::Time (2025, 0, 1, 0, 0));
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }
} // namespace

TEST (ReaderFindings, GifsAreNotHandedToTheFrameworksReader)
{
    // A frame far larger than its 1 x 1 screen (the framework allocates the frame's size), and LZW
    // data that made the framework's reader write past its code stack.
    const auto large = gifWithFrame (40000, 40000);
    EXPECT_FALSE (platform::decodePicture (large.data(), large.size()).isValid());

    juce::MemoryBlock overflow;
    ASSERT_TRUE (juce::File (ORVO_FUZZ_CORPUS "/picture/gif-lzw-overflow.gif").loadFileAsData (overflow));
    EXPECT_FALSE (platform::decodePicture (overflow.getData(), overflow.getSize()).isValid());

    const auto plain = gifWithFrame (1, 1);
    EXPECT_FALSE (platform::decodePicture (plain.data(), plain.size()).isValid());
}

TEST (ReaderFindings, ATokenAfterBearerIsRedactedWhereverBearerStands)
{
    for (auto* text : { "{\"token\" : Bearer s3cr3tvalue}", "ibearer  Bearer s3cr3tvalue", "Bearer Bearer s3cr3tvalue",
                        "token=Bearer s3cr3tvalue", "\"code\": Bearer s3cr3tvalue", "Authorization: Bearer s3cr3tvalue" })
    {
        const auto redacted = redactForLog (text);
        EXPECT_FALSE (redacted.contains ("s3cr3tvalue")) << redacted;
        EXPECT_EQ (redactForLog (redacted), redacted);
    }
}

TEST (ReaderFindings, RedactingTwiceChangesNothing)
{
    // Found by the redaction target: the second pass redacted an address fragment the first let through.
    juce::MemoryBlock found;
    ASSERT_TRUE (juce::File (ORVO_FUZZ_CORPUS "/redaction/fragment-after-value.txt").loadFileAsData (found));
    const auto text = platform::textFromBytes (found.getData(), found.getSize());
    const auto once = redactForLog (text);
    EXPECT_EQ (redactForLog (once), once);
}

TEST (ReaderFindings, AnEntryNameThatIsNotUtf8IsRefused)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    const auto work = folders.root.getChildFile ("device");
    work.createDirectory();

    // One byte of the name becomes a stray five-byte lead, in the local and the central header.
    auto bytes = zipWithEntry ("Brisel Quinor/exTernals/bsorvik.mxe64");
    auto* p = static_cast<char*> (bytes.getData());
    std::replace (p, p + bytes.getSize(), 'T', '\xf9');

    const auto archive = work.getChildFile ("package.zip");
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto result = sorvik::installMaxPackage (archive, "1.0.0", "00", work.getChildFile ("Packages"),
                                                   work.getChildFile ("Legacy"), {}, {});
    EXPECT_EQ (result.error, "not_a_package");
}

TEST (ReaderFindings, AnEntryNameDeeperThanAnyPathIsRefusedWithoutRecursingThroughIt)
{
    brisel::orvolite::testing::ScopedDataFolders folders;
    const auto work = folders.root.getChildFile ("device");
    work.createDirectory();

    // 60,000 segments: the framework's child test recursed once per segment and ran the stack out.
    const auto deep = "Brisel Quinor/" + juce::String::repeatedString ("a/", 30000) + "file";
    const auto archive = work.getChildFile ("package.zip");
    const auto bytes = zipWithEntry (deep);
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto result = sorvik::installMaxPackage (archive, "1.0.0", "00", work.getChildFile ("Packages"),
                                                   work.getChildFile ("Legacy"), {}, {});
    EXPECT_EQ (result.error, "not_a_package");

    const auto package = folders.root.getChildFile ("package");
    package.createDirectory();
    package.getChildFile ("package-info.json").replaceWithText ("{\"name\":\"Brisel Quinor\"}");
    package.getChildFile ("SORVIK.manifest.json")
        .replaceWithText ("{\"package\":\"Brisel Quinor\",\"version\":\"1.0.0\",\"files\":{\"" + deep + "\":{}}}");
    juce::String error;
    EXPECT_FALSE (sorvik::verifyMaxPackage (package, "1.0.0", error));
    EXPECT_EQ (error, "package_file_missing");
}
