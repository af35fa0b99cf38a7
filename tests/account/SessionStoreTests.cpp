/*
 * Checks how a session is sealed into its file, read back and removed. The fixture swaps in a
 * protected store with its own key folder, and writing and reading both go through it. Reading
 * also decides the file's fate: a record that has expired, cannot be unsealed or has no token is
 * deleted, while one that unseals to unreadable text, or an empty file, stays.
 */
#include "account/Pkce.h"
#include "account/SessionStore.h"
#include "platform/ProtectedStore.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::testing;

namespace
{
    // Builds a token in the three-part JWT form. An exp of 0 or less leaves the claim out, which
    // is how a token without expiry is made. The last part is fixed text, not computed from the
    // payload, so these tokens suit only code that does not check signatures.
    juce::String tokenExpiringAt (juce::int64 exp)
    {
        const juce::String header (R"({"alg":"HS256","typ":"JWT"})");
        const auto payload = exp > 0 ? juce::String (R"({"sub":"a","exp":)") + juce::String (exp) + "}" : juce::String (R"({"sub":"a"})");
        return auth::base64UrlNoPad (header.toRawUTF8(), header.getNumBytesAsUTF8()) + "."
               + auth::base64UrlNoPad (payload.toRawUTF8(), payload.getNumBytesAsUTF8()) + ".c2lnbmF0dXJl";
    }

    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // A failed stat gives -1, which no real mode equals.
    int modeOf (const juce::File& file)
    {
        struct stat info;
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    // Members are initialised in the order they are declared, so folders has to stay above file:
    // the session path is asked for once the scoped folders exist.
    struct SessionStoreTest : ::testing::Test
    {
        std::unique_ptr<platform::ProtectedStore> storeFor (const char* keyFolder)
        {
            // The two identity strings are the same for each store, so stores differ by key folder
            // alone.
            return std::make_unique<platform::UserKeyProtectedStore> (folders.root.getChildFile (keyFolder), "machine-a", "1000");
        }

        void SetUp() override     { previous = platform::installProtectedStore (storeFor ("keys-a")); }
        void TearDown() override  { platform::installProtectedStore (std::move (previous)); }

        ScopedDataFolders folders;
        std::unique_ptr<platform::ProtectedStore> previous;
        const juce::File file = session::sessionFile();
        const juce::int64 now = juce::Time::currentTimeMillis() / 1000;
    };
} // namespace

TEST_F (SessionStoreTest, RoundTripIsPrivateSealedAndLowerCased)
{
    EXPECT_TRUE (session::readStoredSession().token.isEmpty()); // nothing stored yet
    // An empty token is refused before anything reaches the disk, as the next check shows.
    EXPECT_FALSE (session::writeStoredSession ("a@b.co", ""));
    EXPECT_FALSE (file.exists());

    const auto token = tokenExpiringAt (now + 3600);
    ASSERT_TRUE (session::writeStoredSession ("  Ada@Example.COM ", token));

    EXPECT_EQ (file.getFileName(), "orvo-session.dat");
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1); // no temporary left

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // The length is passed because sealed bytes may contain zeros, which would otherwise end the
    // string early.
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    const auto payload = token.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false);
    EXPECT_EQ (raw.find (payload.toStdString()), std::string::npos);
    // Leaving off the first letter lets one search catch both "Example" as typed and "example" as
    // stored.
    EXPECT_EQ (raw.find ("xample"), std::string::npos);

    const auto stored = session::readStoredSession();
    EXPECT_EQ (stored.email, "ada@example.com");
    EXPECT_EQ (stored.token, token);
    EXPECT_EQ (stored.expiresAt, now + 3600);

    // The sealed text is exactly the one-line record.
    const auto plain = platform::protectedStore().unprotect (bytes);
    ASSERT_TRUE (plain.has_value());
    EXPECT_EQ (plain->toString(), "{\"v\":1,\"email\":\"ada@example.com\",\"token\":\"" + token + "\",\"expiresAt\":"
                                       + juce::String (now + 3600) + "}");

    EXPECT_TRUE (session::clearStoredSession());
    EXPECT_FALSE (file.exists());
    // Clearing when there is no file also counts as success.
    EXPECT_TRUE (session::clearStoredSession());
}

TEST_F (SessionStoreTest, ExpiryDecidesWhetherTheFileStays)
{
    // This token has no exp claim, and 0 is how the record says so.
    ASSERT_TRUE (session::writeStoredSession ("a@b.co", tokenExpiringAt (0)));
    EXPECT_EQ (session::readStoredSession().expiresAt, 0);
    EXPECT_TRUE (file.existsAsFile()); // no expiry: kept until sign-out

    // Writing accepts a token that is already due; the check happens on reading. The clock can
    // only have reached or passed now by then, so the result does not depend on timing.
    ASSERT_TRUE (session::writeStoredSession ("a@b.co", tokenExpiringAt (now)));
    EXPECT_TRUE (session::readStoredSession().token.isEmpty());
    EXPECT_FALSE (file.exists()); // expiring this very second counts as expired

    ASSERT_TRUE (session::writeStoredSession ("a@b.co", tokenExpiringAt (now - 100)));
    EXPECT_TRUE (session::readStoredSession().email.isEmpty());
    EXPECT_FALSE (file.exists());
}

TEST_F (SessionStoreTest, FilesThatCannotBeOpenedOrHoldNoTokenAreDeleted)
{
    const auto token = tokenExpiringAt (now + 3600);

    // A flipped byte.
    ASSERT_TRUE (session::writeStoredSession ("a@b.co", token));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Flips a single bit in the middle and keeps the length, so the size cannot give the damage
    // away.
    static_cast<char*> (bytes.getData())[bytes.getSize() / 2] ^= 0x01;
    file.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (session::readStoredSession().token.isEmpty());
    EXPECT_FALSE (file.exists());

    // Truncated.
    ASSERT_TRUE (session::writeStoredSession ("a@b.co", token));
    file.loadFileAsData (bytes);
    file.replaceWithData (bytes.getData(), bytes.getSize() - 5);
    EXPECT_TRUE (session::readStoredSession().token.isEmpty());
    EXPECT_FALSE (file.exists());

    // Sealed with another key (another user's, or a copy from another machine).
    ASSERT_TRUE (session::writeStoredSession ("a@b.co", token));
    // Stays installed for the rest of the test. The record sealed further down therefore opens
    // with the current key, and its empty token is the only reason to delete it.
    platform::installProtectedStore (storeFor ("keys-b"));
    EXPECT_TRUE (session::readStoredSession().token.isEmpty());
    EXPECT_FALSE (file.exists());

    // A sealed record without a token.
    auto seal = [&] (const juce::String& text)
    {
        const auto sealed = platform::protectedStore().protect (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        // A failed ASSERT leaves only the lambda; the test itself would carry on.
        ASSERT_TRUE (sealed.has_value());
        file.getParentDirectory().createDirectory();
        file.replaceWithData (sealed->getData(), sealed->getSize());
    };

    seal (R"({"v":1,"email":"a@b.co","token":"","expiresAt":0})");
    EXPECT_TRUE (session::readStoredSession().email.isEmpty());
    EXPECT_FALSE (file.exists());
}

TEST_F (SessionStoreTest, UnreadableButIntactFilesStay)
{
    auto seal = [&] (const juce::String& text)
    {
        const auto sealed = platform::protectedStore().protect (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        ASSERT_TRUE (sealed.has_value());
        // No session has been written in this test, so the folder may not exist yet.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (sealed->getData(), sealed->getSize());
    };

    // Plain text, valid JSON that is not an object, and an object cut short. All three unseal
    // correctly, which sets them apart from the damaged files that are deleted.
    for (const auto* text : { "not json at all", "[1,2]", "{\"token\":" })
    {
        seal (text);
        EXPECT_TRUE (session::readStoredSession().token.isEmpty()) << text;
        EXPECT_TRUE (file.existsAsFile()) << text;
    }

    // create() leaves an existing file as it is, so without this the last sealed text would still
    // be there and the file would not be empty.
    file.deleteFile();
    ASSERT_TRUE (file.create()); // replaceWithData would delete a file for no bytes
    EXPECT_TRUE (session::readStoredSession().token.isEmpty());
    EXPECT_TRUE (file.existsAsFile()); // an empty file is left alone
}
