/*
 * Pins down how pack ids, library paths and addresses turn into file names, and how the favourites
 * list is kept on disk. Folder tests work under a temporary root, which must exist before any
 * folder is asked for. Favourites tests load a store, toggle entries and then look at memory, the
 * log and the saved file, often through a second store reading the same file. Together they fix
 * what happens to odd spellings, hostile paths, damaged lists and failed writes.
 */
#include "samples/Favourites.h"
#include "samples/PackFolders.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;

TEST (PackFolders, SafeNamesAndPackFolder)
{
    TemporaryFolders folders;
    const auto packs = folders.root.getChildFile ("Music").getChildFile ("Brisel").getChildFile ("Sample Packs");

    struct Case { const char* id; const char* folder; };
    // Each forbidden character becomes one dash and spaces inside stay, so "Pack: A/B?" gives
    // "pack- a-b-". Ids that are blank or a bare "." or ".." name no usable folder and fall back
    // to "brisel-pack".
    const Case cases[] = {
        { "Pack: A/B?", "pack- a-b-" }, { "   ", "brisel-pack" }, { "..", "brisel-pack" }, { ".", "brisel-pack" },
        { "MyPack", "mypack" }, { "a\\b%c*d|e\"f<g>h", "a-b-c-d-e-f-g-h" }, { "~", "~" }, { "~root", "~root" },
    };

    for (const auto& c : cases)
    {
        const auto folder = packFolder (c.id);
        EXPECT_EQ (folder.getFileName(), juce::String (c.folder)) << c.id;
        // This matters most for the "~" ids: on Linux JUCE's getChildFile takes a name starting
        // with "~" as an absolute path, which would lead out of the packs folder.
        EXPECT_EQ (folder.getParentDirectory(), packs) << c.id;
    }

    // safeName keeps the case; the lower case seen above is added by packFolder.
    EXPECT_EQ (safeName ("Pack: A/B?"), "Pack- A-B-");
    EXPECT_EQ (packFolder ("MyPack"), packFolder ("mypack"));   // one folder, whatever the spelling
}

TEST (PackFolders, LibraryFileStaysInsideThePackFolder)
{
    TemporaryFolders folders;
    const auto pack = packFolder ("mypack");

    struct Case { const char* path; const char* relative; };  // nullptr: the empty file
    // Doubled, leading and trailing slashes are dropped. A "." or ".." part or a part starting
    // with "~" refuses the whole path instead of being resolved, as do the backslash and drive
    // forms. The match is on whole parts: "..x.wav" and "a~b.wav" are ordinary names and pass.
    const Case cases[] = {
        { "Kicks//Kick 01.wav", "Kicks/Kick 01.wav" },
        { "/Kicks/Kick 01.wav/", "Kicks/Kick 01.wav" },
        { "../x.wav", nullptr },
        { "Kicks/../../x.wav", nullptr },
        { "Kicks\\..\\x.wav", nullptr },
        { "./x.wav", nullptr },
        { "~/x.wav", nullptr },
        { "Kicks/~x.wav", nullptr },
        { "C:/x.wav", nullptr },
        { "", nullptr },
        { "Kicks/a~b.wav", "Kicks/a~b.wav" },
        { "Kicks/..x.wav", "Kicks/..x.wav" },
    };

    for (const auto& c : cases)
    {
        const auto file = libraryFile ("MyPack", c.path);

        if (c.relative == nullptr)
        {
            EXPECT_EQ (file, juce::File()) << c.path;
        }
        else
        {
            EXPECT_EQ (file.getFullPathName(), pack.getFullPathName() + "/" + c.relative) << c.path;
            EXPECT_TRUE (file.isAChildOf (pack)) << c.path;
        }
    }
}

TEST (PackFolders, PackZipFileIsTheFirstZipDirectlyInside)
{
    TemporaryFolders folders;
    EXPECT_EQ (packZipFile ("p"), juce::File());

    const auto pack = packFolder ("p");
    pack.getChildFile ("Sub").createDirectory();
    pack.getChildFile ("Sub/0.zip").create();
    EXPECT_EQ (packZipFile ("p"), juce::File());

    // Created in the opposite order to their names, so A.zip must win by name and not by age.
    // 0.txt would sort first but is no zip.
    pack.getChildFile ("b.zip").create();
    pack.getChildFile ("A.zip").create();
    pack.getChildFile ("0.txt").create();
    EXPECT_EQ (packZipFile ("p"), pack.getChildFile ("A.zip"));

    // Hidden files count as well, and "." sorts before "A", so this one now comes first.
    pack.getChildFile (".hidden.zip").create();
    EXPECT_EQ (packZipFile ("P"), pack.getChildFile (".hidden.zip"));
}

TEST (PackFolders, RenderCacheNamesKeepPacksAndAddressesApart)
{
    const juce::String a = "https://cdn.example/a/kick 01.wav?sig=abc/def";
    const juce::String b = "https://cdn.example/b/kick 01.wav?sig=abc/def";

    // The same file name in two packs, or at two addresses of one pack, gives two cache files.
    EXPECT_NE (renderCacheName ("packA", a), renderCacheName ("packB", a));
    EXPECT_NE (renderCacheName ("packA", a), renderCacheName ("packA", b));
    EXPECT_EQ (renderCacheName ("PackA", a), renderCacheName ("packa", a));

    struct Case { const char* pack; juce::String address; juce::String name; };
    // A name is the lower-case safe pack id, "-r", the hash of the whole address and the
    // extension. The extension comes from the path, not the query: "/p/?x=a/b.wav" has none, while
    // ".WAV" becomes ".wav". An extension of 500 characters is dropped, though the hash still
    // covers it.
    const Case cases[] = {
        { "PackA", a, "packa-r" + nameHash (a) + ".wav" },
        { "p", "https://cdn.example/p/kick%2001.WAV", "p-r" + nameHash ("https://cdn.example/p/kick%2001.WAV") + ".wav" },
        { "p", "https://cdn.example/p/?x=a/b.wav", "p-r" + nameHash ("https://cdn.example/p/?x=a/b.wav") },
        { "p", "https://cdn.example/p/..", "p-r" + nameHash ("https://cdn.example/p/..") },
        { "../x", "https://cdn.example/p/a.mp3", "..-x-r" + nameHash ("https://cdn.example/p/a.mp3") + ".mp3" },
        { "p", "https://cdn.example/p/a." + juce::String::repeatedString ("x", 500), "p-r" + nameHash ("https://cdn.example/p/a." + juce::String::repeatedString ("x", 500)) },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (renderCacheName (c.pack, c.address), c.name) << c.address;
        EXPECT_FALSE (renderCacheName (c.pack, c.address).containsAnyOf ("/\\")) << c.address;
    }
}

namespace
{
    juce::File writeFavourites (const TemporaryFolders& folders, const juce::String& text)
    {
        auto file = folders.root.getChildFile ("favourites.json");
        file.replaceWithText (text);
        return file;
    }
} // namespace

TEST (Favourites, ToggleAddsRemovesAndSavesNewestFirst)
{
    TemporaryFolders folders;
    // The store takes its times from this clock, so advancing it between toggles gives each entry
    // a distinct age to sort by.
    InstalledManualClock time;
    LogCapture log;
    const auto file = folders.root.getChildFile ("data/favourites.json");   // folder made on save

    Favourites store (file);
    store.load();
    EXPECT_TRUE (store.items().empty());
    // A list that does not exist yet is a normal start, so nothing is logged, unlike the
    // unreadable files further down.
    EXPECT_EQ (log.count ("[Favourites]"), 0);

    EXPECT_TRUE (store.toggle ("s1", "MyPack"));
    time.clock.advance (10);
    EXPECT_TRUE (store.toggle ("s2", "MyPack"));
    EXPECT_TRUE (store.contains ("s1"));
    EXPECT_EQ (store.items().front().id, "s2");
    EXPECT_EQ (store.items().front().packId, "mypack");
    EXPECT_EQ (log.count ("[Favourites] eklendi: MyPack / s2 (toplam 2)"), 1);

    EXPECT_FALSE (store.toggle ("s1", "MyPack"));
    EXPECT_FALSE (store.contains ("s1"));
    EXPECT_EQ (log.count ("[Favourites] cikarildi: MyPack / s1 (kalan 1)"), 1);

    time.clock.advance (10);
    EXPECT_TRUE (store.toggle ("s1", "MyPack"));
    // Adding an entry again gives it a new time instead of its old one, so it moves ahead of s2.
    EXPECT_EQ (store.items().front().id, "s1");
    EXPECT_EQ (store.items().front().addedAtMs, time.clock.currentTimeMillis());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (text.contains ("\"packId\": \"mypack\""));

    Favourites reread (file);
    reread.load();
    ASSERT_EQ (reread.items().size(), 2u);
    EXPECT_EQ (reread.items()[0].id, "s1");
    EXPECT_EQ (reread.items()[1].id, "s2");

    // Nothing but the file itself is left in the folder (the temporary write was renamed), and it is
    // the user's alone.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    struct stat info;
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits; 0600 is read
    // and write for the owner.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST (Favourites, LoadsDuplicatesAndMissingTimes)
{
    TemporaryFolders folders;
    const auto file = writeFavourites (folders, R"([{"id":"a","packId":"P","addedAtMs":5},{"id":"old","packId":"p"},
        {"id":"","packId":"p"},{"packId":"p"},{"id":"a","packId":"Q","addedAtMs":9}])");

    Favourites store (file);
    store.load();
    // Five entries go in and three survive: the empty id and the missing id are dropped, while
    // both "a" entries stay because their packs differ. They sort by time as 9, 5 and 0, a missing
    // time counting as 0, which puts "old" last.
    ASSERT_EQ (store.items().size(), 3u);
    EXPECT_EQ (store.items()[0].addedAtMs, 9);
    EXPECT_EQ (store.items()[0].packId, "q");
    EXPECT_EQ (store.items()[2].id, "old");
    EXPECT_EQ (store.items()[2].addedAtMs, 0);

    EXPECT_FALSE (store.toggle ("a", "P"));      // one toggle removes both
    ASSERT_EQ (store.items().size(), 1u);
    EXPECT_EQ (store.items()[0].id, "old");
}

TEST (Favourites, UnreadableFileIsSetAsideNotOverwritten)
{
    // Three ways to be unreadable: valid JSON that is not an array, an array cut short, and an
    // existing file with no text. Each round has its own folder, so a copy set aside earlier
    // cannot affect the next.
    for (const juce::String broken : { R"({"id":"a"})", "[{\"id\":\"a\"", "" })
    {
        TemporaryFolders folders;
        LogCapture log;
        const auto file = writeFavourites (folders, broken);

        Favourites store (file);
        store.load();
        EXPECT_TRUE (store.items().empty());
        EXPECT_EQ (log.count ("[Favourites] liste okunamadi: favourites.json"), 1) << broken;

        EXPECT_TRUE (store.toggle ("s1", "p"));
        EXPECT_EQ (file.getSiblingFile ("favourites.json.bad").loadFileAsString(), broken);

        Favourites reread (file);
        reread.load();
        ASSERT_EQ (reread.items().size(), 1u);
        EXPECT_EQ (reread.items()[0].id, "s1");

        // Only once: later saves replace the good file.
        EXPECT_TRUE (store.toggle ("s2", "p"));
        EXPECT_FALSE (file.getSiblingFile ("favourites.json.bad2").exists());
    }
}

TEST (Favourites, AnEarlierSetAsideCopyIsKept)
{
    TemporaryFolders folders;
    const auto file = writeFavourites (folders, "garbage");
    file.getSiblingFile ("favourites.json.bad").replaceWithText ("older garbage");

    Favourites store (file);
    store.load();
    // With ".bad" already taken, the damaged list goes to ".bad2", and neither copy replaces the
    // other.
    store.toggle ("s1", "p");
    EXPECT_EQ (file.getSiblingFile ("favourites.json.bad").loadFileAsString(), "older garbage");
    EXPECT_EQ (file.getSiblingFile ("favourites.json.bad2").loadFileAsString(), "garbage");
}

TEST (Favourites, FailedWriteKeepsTheChangeInMemory)
{
    TemporaryFolders folders;
    LogCapture log;
    const auto blocker = folders.root.getChildFile ("notafolder");
    blocker.replaceWithText ("x");   // a file where the folder should be

    Favourites store (blocker.getChildFile ("favourites.json"));
    store.load();
    // True means the entry is now a favourite, not that it was saved. The folder cannot be made
    // because a file has its name, so the log line is the one sign of the failed write.
    EXPECT_TRUE (store.toggle ("s1", "p"));
    EXPECT_TRUE (store.contains ("s1"));
    EXPECT_EQ (log.count ("[Favourites] liste yazilamadi: favourites.json"), 1);
}
