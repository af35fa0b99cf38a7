/*
 * Checks that sealed bytes open again just with the same key file, machine id and user id, and
 * that the key file stays private to its owner. StoreFixture gives each test an empty temporary
 * folder and a store whose key is not made until the first protect. The tests then vary one input
 * at a time (the sealed bytes, the ids, the key file, the random source) and look at both the
 * returned optional and the files left on disk. The random source, the folders and the default
 * store are set through free functions and outlive a fixture, so the tests that replace them put
 * them back at the end.
 */
#include "platform/Crypto.h"
#include "platform/Folders.h"
#include "platform/ProtectedStore.h"
#include "tests/platform/PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace brisel::orvolite::platform;
using namespace brisel::orvolite::platform::testing;

namespace
{
    juce::MemoryBlock bytesOf (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); }

    // The mask drops the file type bits, so a regular file's 0100600 gives 0600. A failed stat
    // gives -1, which equals no expected mode. stat follows links, so a link shows its target's
    // mode and needs a check of its own.
    int modeOf (const juce::File& file)
    {
        struct stat info;
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    // Members are built in the order declared and destroyed in reverse: the paths need temp, the
    // store needs keys, and the folder is removed last.
    struct StoreFixture : ::testing::Test
    {
        TemporaryFolder temp;
        juce::File keys = temp.folder.getChildFile ("Brisel/keys");
        juce::File keyFile = keys.getChildFile ("session.key");
        UserKeyProtectedStore store { keys, "machine-a", "1000" };
        const juce::MemoryBlock plain = bytesOf (R"({"v":1,"email":"a@b.c","token":"eyJ.secret.sig","expiresAt":0})");
    };
} // namespace

TEST_F (StoreFixture, RoundTripMakesAPrivateKeyAndHidesThePlainText)
{
    const auto sealed = store.protect (plain);
    ASSERT_TRUE (sealed.has_value());
    EXPECT_EQ (store.unprotect (*sealed), plain);

    EXPECT_EQ (sealed->toString().indexOf ("secret"), -1);
    EXPECT_NE (store.protect (plain), sealed); // a fresh nonce every time

    // A second store on the same key folder (a later start) opens it.
    UserKeyProtectedStore later (keys, "machine-a", "1000");
    EXPECT_EQ (later.unprotect (*sealed), plain);

    // The shortest and a long text. An empty text must come back as a present but empty block,
    // since an absent value means failure.
    for (const auto& text : { std::string(), std::string (100000, 'x') })
    {
        const auto other = store.protect (bytesOf (text));
        ASSERT_TRUE (other.has_value());
        const auto opened = store.unprotect (*other);
        ASSERT_TRUE (opened.has_value());
        EXPECT_EQ (opened->toString().toStdString(), text); // (comparing empty blocks trips UBSan in the framework)
    }

    EXPECT_EQ (modeOf (keys), 0700);
    EXPECT_EQ (modeOf (keyFile), 0600);
    EXPECT_EQ (keyFile.getSize(), 32);
    // One entry after four seals and two stores also shows that the key is reused, not made again
    // for each seal.
    EXPECT_EQ (keys.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1); // no temporary left
}

TEST_F (StoreFixture, AnyChangedOrMissingByteFailsToOpen)
{
    const auto sealed = store.protect (plain);
    ASSERT_TRUE (sealed.has_value());

    // Flips the lowest bit of one byte at a time in a fresh copy (0x41 becomes 0x40), so each
    // position is proved to matter, including any bytes before the encrypted part.
    for (size_t i = 0; i < sealed->getSize(); ++i)
    {
        auto changed = *sealed;
        changed[i] = (char) (changed[i] ^ 0x01);
        EXPECT_FALSE (store.unprotect (changed).has_value()) << "byte " << i;
    }

    // Stops one short of the full size, because the full length is the valid seal.
    for (size_t length = 0; length < sealed->getSize(); ++length)
        EXPECT_FALSE (store.unprotect (juce::MemoryBlock (sealed->getData(), length)).has_value()) << "length " << length;

    auto longer = *sealed;
    longer.append ("x", 1);
    EXPECT_FALSE (store.unprotect (longer).has_value());

    juce::MemoryBlock foreign (200);
    randomBytes (foreign.getData(), foreign.getSize());
    EXPECT_FALSE (store.unprotect (foreign).has_value());
    EXPECT_FALSE (store.unprotect (plain).has_value());
}

TEST_F (StoreFixture, ASealOpensOnlyForItsMachineUserAndKey)
{
    const auto sealed = store.protect (plain);
    ASSERT_TRUE (sealed.has_value());

    UserKeyProtectedStore otherMachine (keys, "machine-b", "1000");
    UserKeyProtectedStore otherUser (keys, "machine-a", "1001");
    // Joined without a boundary, "machine-a1" and "000" give the same "machine-a1000" as
    // "machine-a" and "1000", so this fails if the ids are merely run together.
    UserKeyProtectedStore idsRunTogether (keys, "machine-a1", "000");
    UserKeyProtectedStore otherKey (temp.folder.getChildFile ("other/keys"), "machine-a", "1000");

    EXPECT_FALSE (otherMachine.unprotect (*sealed).has_value());
    EXPECT_FALSE (otherUser.unprotect (*sealed).has_value());
    EXPECT_FALSE (idsRunTogether.unprotect (*sealed).has_value());
    EXPECT_FALSE (otherKey.unprotect (*sealed).has_value());
    // Refusing a seal from elsewhere must not stop this store from making and using its own key.
    EXPECT_TRUE (otherKey.protect (plain).has_value());
}

TEST_F (StoreFixture, AnUntrustedKeyIsMovedAsideAndANewOneMadeSoTheUserCanStaySignedInAgain)
{
    // Each case spoils the key a different way; the old seal never opens again, a new seal works, and
    // the spoiled file (never its link target) is kept aside.
    struct Case { const char* what; std::function<void()> spoil; };
    // Lies outside the keys folder, so it does not enter the file counts below.
    const auto target = temp.folder.getChildFile ("elsewhere.bin");

    const Case cases[] = {
        { "readable by the group", [&] { ::chmod (keyFile.getFullPathName().toRawUTF8(), 0640); } },
        { "readable by others",    [&] { ::chmod (keyFile.getFullPathName().toRawUTF8(), 0604); } },
        { "the wrong size",        [&] { juce::MemoryBlock shortKey (31, true);
                                         // Replacing the file may change its mode, so 0600 is set
                                         // again to leave the size as the one thing wrong.
                                         keyFile.replaceWithData (shortKey.getData(), shortKey.getSize());
                                         ::chmod (keyFile.getFullPathName().toRawUTF8(), 0600); } },
        { "a symbolic link",       [&] { juce::MemoryBlock bytes (32, true);
                                         // The target has the right size and mode, so that being a
                                         // link is the one reason to refuse it.
                                         target.replaceWithData (bytes.getData(), bytes.getSize());
                                         ::chmod (target.getFullPathName().toRawUTF8(), 0600);
                                         keyFile.deleteFile();
                                         ::symlink (target.getFullPathName().toRawUTF8(),
                                                    keyFile.getFullPathName().toRawUTF8()); } },
    };

    for (const auto& c : cases)
    {
        // Removes the key and the refused file of the case before, so that each case starts with a
        // new key and the count of one below holds for it alone.
        for (const auto& f : keys.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            f.deleteFile();

        const auto sealed = store.protect (plain);
        ASSERT_TRUE (sealed.has_value()) << c.what;
        c.spoil();

        // In the two mode cases the key bytes are unchanged and would still open the seal, so this
        // shows that the mode itself is checked on use, even by a store that has already used the
        // key.
        EXPECT_FALSE (store.unprotect (*sealed).has_value()) << c.what;

        const auto resealed = store.protect (plain);
        ASSERT_TRUE (resealed.has_value()) << c.what;
        EXPECT_EQ (store.unprotect (*resealed), plain) << c.what;
        EXPECT_EQ (modeOf (keyFile), 0600) << c.what;
        EXPECT_FALSE (keyFile.isSymbolicLink()) << c.what;
        EXPECT_EQ (keys.findChildFiles (juce::File::findFiles, false, "session.key.refused-*",
                                        juce::File::FollowSymlinks::no).size(), 1) << c.what;
    }

    EXPECT_EQ (target.getSize(), 32); // the link's target was never written
}

TEST_F (StoreFixture, ARandomSourceThatFailsSealsNothing)
{
    // No key exists yet, so this failure hits the making of the key, and no key file may be left
    // behind. The checks use EXPECT until the source is reset, since a failed ASSERT would return
    // and leave the failing source in place.
    setRandomSourceForTesting ([] (void*, size_t) { return false; });
    EXPECT_FALSE (store.protect (plain).has_value());
    EXPECT_FALSE (keyFile.exists());
    setRandomSourceForTesting ({});

    ASSERT_TRUE (store.protect (plain).has_value());

    setRandomSourceForTesting ([] (void*, size_t) { return false; }); // the nonce now
    EXPECT_FALSE (store.protect (plain).has_value());
    setRandomSourceForTesting ({});
}

TEST_F (StoreFixture, StoresRacingToMakeTheKeyEndUpSharingOne)
{
    static constexpr int racers = 8;
    // Sized before the threads start, so each writes its own slot and nothing is reallocated; the
    // slots are read after the joins.
    std::vector<std::optional<juce::MemoryBlock>> sealed (racers);
    std::vector<std::thread> threads;

    for (int i = 0; i < racers; ++i)
        threads.emplace_back ([&, i]
        {
            // A store for each thread, so that they can agree on a key just through the folder.
            UserKeyProtectedStore own (keys, "machine-a", "1000");
            sealed[(size_t) i] = own.protect (plain);
        });

    for (auto& thread : threads)
        thread.join();

    // The fixture's store has made no key so far; opening all eight seals proves they share the
    // one now on disk.
    for (const auto& each : sealed)
    {
        ASSERT_TRUE (each.has_value());
        EXPECT_EQ (store.unprotect (*each), plain);
    }

    EXPECT_EQ (keys.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST (ProtectedStore, DefaultStoreKeepsItsKeyUnderTheDataHome)
{
    TemporaryFolder temp;
    auto previousFolders = installFolders (std::make_unique<FixedFolders> (temp.folder));
    // With no store installed, protectedStore() falls back to its default, whose key lands under
    // the fixed folders.
    auto previousStore = installProtectedStore (nullptr);

    const auto sealed = protectedStore().protect (juce::MemoryBlock ("abc", 3));
    ASSERT_TRUE (sealed.has_value());
    EXPECT_TRUE (temp.folder.getChildFile ("share/Brisel/keys/session.key").existsAsFile());
    EXPECT_EQ (protectedStore().unprotect (*sealed), juce::MemoryBlock ("abc", 3));

    installProtectedStore (std::move (previousStore));
    installFolders (std::move (previousFolders));
}
