/*
 * Checks small helpers: file digests, the device id and its sources, size texts and separator
 * constants. Digests and ids are compared with what the system's sha256sum prints for the same
 * bytes, so that program must be installed. File cases live below the fixture's temporary root.
 * The override of the device source outlasts a single call, so the test that sets it also puts it
 * back.
 */
#include "base/Constants.h"
#include "base/DeviceId.h"
#include "base/FileDigest.h"
#include "base/SizeText.h"
#include "BaseTestSupport.h"

#include <regex>
#include <thread>

namespace brisel::orvolite
{
namespace
{

using HelpersTest = testing::TempDataFolderTest;

/** The digest of a file as the system's sha256sum computes it. */
juce::String sha256sumOf (const juce::File& file)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "sha256sum", "--", file.getFullPathName() }))
        return "<sha256sum did not start>";

    // The output is read to its end before waiting, so the child cannot block on a full pipe.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    // sha256sum prints the digest, a space and then the file name, so the part before the first
    // space is the digest.
    return output.upToFirstOccurrenceOf (" ", false, false).trim();
}

TEST_F (HelpersTest, Sha256OfFileMatchesSha256sum)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (1234);

    auto bytesOf = [&random] (size_t n)
    {
        std::string s (n, '\0');
        for (auto& c : s)
            c = (char) random.nextInt (256);
        return s;
    };

    // The last size is 3 * 65536 + 17 = 196625 bytes, so reading in 64 KiB steps ends with a short
    // piece of 17 bytes.
    const std::pair<const char*, std::string> files[] =
    {
        { "empty", std::string() },
        { "abc", std::string ("abc") },
        { "one block exactly", bytesOf (65536) },
        { "over 64 KiB, not a block multiple", bytesOf (3 * 65536 + 17) },
    };

    for (auto& [name, content] : files)
    {
        SCOPED_TRACE (name);
        const auto file = root.getChildFile (name);
        // (replaceWithData deletes the file when given no bytes)
        ASSERT_TRUE (content.empty() ? file.create().wasOk() : file.replaceWithData (content.data(), content.size()));

        const auto expected = sha256sumOf (file);
        // A SHA-256 digest is 64 hex digits. The "did not start" text has 25 characters, so a
        // lacking sha256sum stops the test here with that text as the message.
        ASSERT_EQ (expected.length(), 64) << expected;
        EXPECT_EQ (sha256OfFile (file), expected);
    }

    // A written-out digest for "abc", so one check does not depend on the external program.
    EXPECT_EQ (sha256OfFile (root.getChildFile ("abc")),
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F (HelpersTest, Sha256OfUnreadablePathIsEmpty)
{
    const auto plain = root.getChildFile ("plain");
    ASSERT_TRUE (plain.replaceWithText ("x"));

    const juce::File paths[] =
    {
        root,                                  // a folder
        root.getChildFile ("missing"),         // no such file
        plain.getChildFile ("below-a-file"),   // a path under a non-directory
        juce::File(),                          // no path at all
    };

    for (auto& f : paths)
        EXPECT_EQ (sha256OfFile (f), "") << f.getFullPathName();
}

TEST_F (HelpersTest, Sha256OfFileIsSafeOnManyThreads)
{
    const auto file = root.getChildFile ("shared");
    juce::MemoryBlock block (200000);
    juce::Random (7).fillBitsRandomly (block.getData(), block.getSize());
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

    const auto expected = sha256sumOf (file);
    std::vector<juce::String> results (6);
    std::vector<std::thread> threads;

    // The vector has its full size before the threads start and each thread writes only its own
    // element, so the references stay valid and no lock is needed.
    for (auto& r : results)
        threads.emplace_back ([&r, &file] { r = sha256OfFile (file); });

    for (auto& t : threads)
        t.join();

    for (auto& r : results)
        EXPECT_EQ (r, expected);
}

TEST_F (HelpersTest, DeviceIdForm)
{
    const std::regex form ("^[0-9a-f]{32}$");

    // This machine has a framework identifier or a machine-id file.
    const auto id = deviceId();
    EXPECT_TRUE (std::regex_match (id.toStdString(), form)) << id;
    EXPECT_EQ (deviceId(), id) << "stable between calls";

    // The hash input is "brisel:" + the source, as sha256sum sees those bytes.
    const auto input = root.getChildFile ("input");
    ASSERT_TRUE (input.replaceWithText ("brisel:abc-123"));
    // The id is the first 32 of the digest's 64 hex digits; an empty source gives an empty id, not
    // the digest of the bare prefix.
    EXPECT_EQ (deviceIdForSource ("abc-123"), sha256sumOf (input).substring (0, 32));
    EXPECT_EQ (deviceIdForSource (""), "");

    // The id has to follow each change of source at once, so a value kept from the calls above
    // would fail here. Passing nullptr brings back the real source, and with it the first id.
    setDeviceSourceForTesting ([] { return juce::String ("abc-123"); });
    EXPECT_EQ (deviceId(), deviceIdForSource ("abc-123"));
    setDeviceSourceForTesting ([] { return juce::String(); });
    EXPECT_EQ (deviceId(), "") << "nothing available";
    setDeviceSourceForTesting (nullptr);
    EXPECT_EQ (deviceId(), id);
}

TEST_F (HelpersTest, DeviceSourceFallsBackToMachineIdFiles)
{
    const auto missing = root.getChildFile ("missing-id");
    const auto blank = root.getChildFile ("blank-id");
    const auto first = root.getChildFile ("first-id");
    const auto second = root.getChildFile ("second-id");
    // Holds only white space, so it trims to nothing and the search has to go on to the next file,
    // just as for a missing one.
    ASSERT_TRUE (blank.replaceWithText (" \n"));
    ASSERT_TRUE (first.replaceWithText ("  0123abcd\n"));
    ASSERT_TRUE (second.replaceWithText ("fedc\n"));

    struct Case { const char* what; juce::String framework; juce::Array<juce::File> files; juce::String expected; };

    const Case cases[] =
    {
        { "framework id wins", "98765", { first }, "98765" },
        { "empty framework id uses the first file, trimmed", "", { missing, first, second }, "0123abcd" },
        { "the framework's hash of nothing counts as empty", "0", { blank, second }, "fedc" },
        { "nothing anywhere", "", { missing, blank }, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (pickDeviceSource (c.framework, c.files), c.expected) << c.what;
}

TEST (SizeText, UpperCaseByteDescription)
{
    struct Case { juce::int64 bytes; const char* text; };

    // The unit changes at exact powers of 1024, before rounding: 1048575 bytes is 1023.999 KB,
    // which prints as "1024.0 KB" and does not move up to "1.0 MB". Zero and negative sizes give a
    // dash.
    const Case cases[] =
    {
        { -5, "-" }, { 0, "-" },
        { 1, "1 BYTE" }, { 2, "2 BYTES" }, { 1023, "1023 BYTES" },
        { 1024, "1.0 KB" }, { 1536, "1.5 KB" }, { 1048575, "1024.0 KB" },
        { 1048576, "1.0 MB" }, { 1073741823, "1024.0 MB" },
        { 1073741824, "1.0 GB" }, { 5LL * 1073741824 + 536870912, "5.5 GB" },
    };

    for (auto& c : cases)
        EXPECT_EQ (face::sizeText (c.bytes), c.text) << c.bytes;
}

TEST (Constants, SeparatorsAreTheirUnicodeCharacters)
{
    EXPECT_EQ (arrowSeparator.length(), 3);
    EXPECT_EQ (arrowSeparator[1], (juce::juce_wchar) 0x2192);
    EXPECT_EQ (dotSeparator.length(), 3);
    EXPECT_EQ (dotSeparator[1], (juce::juce_wchar) 0x00b7);
    EXPECT_EQ (arrowSeparator[0], ' ');
    EXPECT_EQ (dotSeparator[2], ' ');
    EXPECT_TRUE (talmoProductPageUrl.startsWith ("https://") && talmoProductPageUrl.endsWith ("/talmo"));
}

} // namespace
} // namespace brisel::orvolite
