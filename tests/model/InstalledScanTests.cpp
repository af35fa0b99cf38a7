/*
 * Checks how products are matched to what is on disk and in the uninstall registry, and which file
 * name an installer download gets. ScanFixture points the VST3 folders into a temporary root,
 * where tests lay out bundles and then call the scan functions directly, through OrvoModel or
 * through a catalogue shelf. The registry and shell tests swap in doubles and must put the earlier
 * object back, because the installed one is shared by the whole process. Many checks are tables in
 * which each row is one rule or edge case.
 */
#include "model/CatalogRound.h"
#include "model/InstalledScan.h"
#include "model/InstallerFile.h"
#include "model/OrvoModel.h"
#include "platform/Shell.h"
#include "platform/system/Processes.h"
#include "platform/system/UninstallRegistry.h"
#include "tests/model/ModelTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

// Takes juce::var values and not just text, so a test can store a DisplayName of the wrong type,
// such as the number 12. The returned var shares ownership of the object, so nothing has to be
// deleted.
juce::var keyOf (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    auto* object = new juce::DynamicObject();

    for (const auto& [name, value] : values)
        object->setProperty (name, value);

    return juce::var (object);
}

// Empty moduleInfo makes the bundle folder without a moduleinfo.json, which stands for an
// installed product of unknown version.
void makeBundle (const juce::File& folder, const juce::String& name, const juce::String& moduleInfo)
{
    const auto resources = folder.getChildFile (name + ".vst3").getChildFile ("Contents").getChildFile ("Resources");
    resources.createDirectory();

    if (moduleInfo.isNotEmpty())
        resources.getChildFile ("moduleinfo.json").replaceWithText (moduleInfo);
}

// folders has to stay the first member: the paths are built from its root, and the two environment
// overrides are built from those paths.
struct ScanFixture : ::testing::Test
{
    ScopedDataFolders folders;
    LogCapture log;
    juce::File machine { folders.root.getChildFile ("Common Files") };
    juce::File local { folders.root.getChildFile ("AppData") };
    ScopedEnv common { "CommonProgramFiles", machine.getFullPathName() };
    ScopedEnv appData { "LOCALAPPDATA", local.getFullPathName() };
    juce::File userVst3 { local.getChildFile ("Programs/Common/VST3") };
    juce::File machineVst3 { machine.getChildFile ("VST3") };
};

TEST_F (ScanFixture, CandidatesVersionsAndFolders)
{
    // StringArray compares in order, so the order of the candidates is checked too. Names are
    // trimmed, as " Zurmo X " shows. An empty name, or one with path parts such as "../../etc", is
    // not used, and the upper-case id takes its place: evil gives "Brisel EVIL" and "EVIL".
    struct Case { const char* id; const char* name; juce::StringArray expected; };
    const Case cases[] {
        { "braxo", "Braxo",        { "Brisel BRAXO", "Braxo" } },
        { "ZURMO", " Zurmo X ",    { "ZURMO", "Zurmo X", "Brisel ZURMO" } },
        { "novo",  "",             { "Brisel NOVO", "NOVO" } },
        { "evil",  "../../etc",    { "Brisel EVIL", "EVIL" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bundleNameCandidates (c.id, c.name), c.expected) << c.id;

    // The key is matched with its exact case, so "Version" wins over "version" even when it comes
    // later. The value is trimmed and must be text: the number 3 counts as no version, as does
    // empty input.
    struct Info { const char* text; const char* version; };
    const Info infos[] {
        { R"({"Name": "X", "Version" : "  1.2.3  "})", "1.2.3" },
        { R"({"version": "9", "Version":"2.0"})",      "2.0" },
        { R"({"Version": 3})",                         "" },
        { "",                                          "" },
    };

    for (const auto& i : infos)
        EXPECT_EQ (versionFromModuleInfo (i.text), juce::String (i.version)) << i.text;

    // With CommonProgramFiles unset: Program Files' Linux place, and the user folder under ~.
    ScopedEnv noCommon ("CommonProgramFiles", ""), noLocal ("LOCALAPPDATA", ""), home ("HOME", "/home/someone");
    const auto unset = vst3Folders();
    ASSERT_EQ (unset.size(), 2);
    EXPECT_EQ (unset[0].getFullPathName(), "/usr/lib/vst3");
    EXPECT_EQ (unset[1].getFullPathName(), "/home/someone/.vst3");
}

TEST_F (ScanFixture, DetectsBundlesInBothFoldersAndTheFirstKnownVersionWins)
{
    makeBundle (machineVst3, "Brisel BRAXO", {});
    makeBundle (userVst3, "Braxo", R"({"Version": "1.4.0"})");

    const auto scan = detectInstalled ("braxo", "Braxo");
    // Two candidate names in two folders make four probes, whether or not anything is found there.
    EXPECT_EQ (scan.probedLocations, 4);
    ASSERT_EQ (scan.installs.size(), 2);
    EXPECT_EQ (scan.installs[0].version, "");
    EXPECT_EQ (scan.installs[1].version, "1.4.0");

    OrvoModel model;
    CatalogProduct braxo;
    braxo.id = "braxo";
    braxo.name = "Braxo";
    model.setCardsForTesting ({ CatalogCard (braxo) });
    model.rescanInstalled();
    EXPECT_TRUE (model.cards[0].installed);
    // The machine-wide bundle is listed first but has no version, so the card takes 1.4.0 from the
    // user's bundle.
    EXPECT_EQ (model.cards[0].installedVersion, "1.4.0");
    EXPECT_EQ (model.cards[0].probeCount, 4);

    // Opening reveals the bundle; a product found nowhere opens the first VST3 folder.
    auto shell = std::make_unique<platform::RecordingShell>();
    // The plain pointer stays usable after the move because ownership passes to the platform layer
    // and later comes back in recorded.
    auto* calls = shell.get();
    auto previous = platform::installShell (std::move (shell));
    CatalogProduct glima;
    glima.id = "glima";
    glima.name = "Glima";
    model.setCardsForTesting ({ CatalogCard (braxo), CatalogCard (glima) });
    model.openProduct ("braxo");
    model.openProduct ("glima");
    auto recorded = platform::installShell (std::move (previous)); // keeps the double alive for the checks

    ASSERT_EQ (calls->calls().size(), 2u);
    EXPECT_EQ (calls->calls()[0].kind, platform::RecordingShell::Kind::revealFile);
    // The first install is the one revealed, even though its version is unknown and the second
    // one's is not.
    EXPECT_EQ (calls->calls()[0].text, machineVst3.getChildFile ("Brisel BRAXO.vst3").getFullPathName());
    EXPECT_EQ (calls->calls()[1].kind, platform::RecordingShell::Kind::openFolder);
    EXPECT_TRUE (log.contains ("[Open] glima: folder " + machineVst3.getFullPathName()));

    // One listing of the folders serves every card of a rescan and of a round: each card still
    // finds only its own bundles, and only folders named exactly "<candidate>.vst3" count.
    makeBundle (userVst3, "Brisel SKARDE", R"({"Version": "2.0.1"})");
    // makeBundle adds the extension, so this folder is "Glima.VST3-old.vst3", which begins like a
    // candidate but is not equal to one.
    makeBundle (machineVst3, "Glima.VST3-old", {});
    makeBundle (machineVst3, "GLIMA", {});   // not "Glima": names are exact
    makeBundle (userVst3, "Glima", {});
    ASSERT_TRUE (machineVst3.getChildFile ("Brisel GLIMA.vst3").replaceWithText ("a file, not a bundle"));
    CatalogProduct skarde, novo;
    skarde.id = "skarde";
    skarde.name = "Skarde";
    novo.id = "novo";
    novo.name = "Novo";
    model.setCardsForTesting ({ CatalogCard (braxo), CatalogCard (skarde), CatalogCard (glima), CatalogCard (novo) });
    model.rescanInstalled();
    struct Seen { bool installed; const char* version; int probes; };
    // Glima is installed through the user folder's "Glima.vst3" alone; the near matches and the
    // plain file add nothing, hence found=1 in the log below. Its version is empty because that
    // bundle has no moduleinfo.json. Novo has no bundle but still counts its four probes.
    const Seen seen[] { { true, "1.4.0", 4 }, { true, "2.0.1", 4 }, { true, "", 4 }, { false, "", 4 } };

    for (size_t i = 0; i < std::size (seen); ++i)
    {
        SCOPED_TRACE (model.cards[i].id);
        EXPECT_EQ (model.cards[i].installed, seen[i].installed);
        EXPECT_EQ (model.cards[i].installedVersion, seen[i].version);
        EXPECT_EQ (model.cards[i].probeCount, seen[i].probes);
    }

    OrvoCatalog::Shelf shelf;
    shelf.buildCards ({ braxo, skarde, glima, novo }, {}, {}, true);
    EXPECT_TRUE (log.contains ("[Scan] braxo: probed=4 found=2 version=1.4.0"));
    EXPECT_TRUE (log.contains ("[Scan] skarde: probed=4 found=1 version=2.0.1"));
    EXPECT_TRUE (log.contains ("[Scan] glima: probed=4 found=1 version=-"));
    EXPECT_TRUE (log.contains ("[Scan] novo: probed=4 found=0 version=-"));
}

TEST_F (ScanFixture, UninstallRegistrationsAndCommands)
{
    auto registry = std::make_unique<platform::MemoryUninstallRegistry>();
    // The reference stays valid after the move, since moving the pointer leaves the registry
    // object where it is. It is good until the earlier registry is put back at the end.
    auto& r = *registry;
    auto previous = platform::installUninstallRegistry (std::move (registry));

    r.writeKey ("HKLM", "Orvo", keyOf ({ { "DisplayName", "Brisel Orvo" }, { "UninstallString", "/u/orvo" } }));
    // The next entries are near misses that the search for braxo has to pass over: a matching name
    // from another publisher, a longer name that merely begins the same, and a DisplayName that is
    // not text. The HKCU key is the one that fits.
    r.writeKey ("HKLM", "Other", keyOf ({ { "DisplayName", "Brisel Braxo" }, { "Publisher", "Someone Else" }, { "UninstallString", "/u/x" } }));
    r.writeKey ("HKLM32", "Braxone", keyOf ({ { "DisplayName", "Brisel Braxone" }, { "UninstallString", "/u/braxone" } }));
    r.writeKey ("HKLM32", "NotText", keyOf ({ { "DisplayName", 12 }, { "UninstallString", "/u/n" } }));
    r.writeKey ("HKCU", "Braxo_is1", keyOf ({ { "DisplayName", " Brisel Braxo 1.2 " }, { "Publisher", "" }, { "DisplayVersion", "1.2" },
                                              { "UninstallString", "/u/unins000 /SILENT" }, { "QuietUninstallString", "\"/u/unins000\" /VERYSILENT" } }));

    const auto braxo = findUninstallEntry ("braxo", "Braxo");
    EXPECT_EQ (braxo.keyName, "Braxo_is1");
    EXPECT_EQ (braxo.hive, "HKCU");
    EXPECT_TRUE (braxo.quiet);
    // The quiet command is chosen over the plain UninstallString when both are present. The
    // display name is trimmed for matching but reported with its spaces, as the next check shows.
    EXPECT_EQ (braxo.command, "\"/u/unins000\" /VERYSILENT");
    EXPECT_EQ (braxo.displayName, " Brisel Braxo 1.2 ");
    EXPECT_TRUE (findUninstallEntry ("orvo", "").command.isEmpty()) << "the program's own registration";

    // The maker's name must be in the publisher or the display name: another vendor's "Glima"
    // without a publisher is not ours to uninstall.
    struct Maker { const char* name; const char* dn; const char* publisher; bool found; };
    // A publisher that is filled in decides alone: "Brisel Glima" from "Someone Else" is refused
    // although the name fits. With an empty publisher the maker has to appear in the display name.
    const Maker makers[] {
        { "bare name, no publisher",      "Glima",          "",               false },
        { "bare name, maker publisher",   "Glima 2.1",      "Brisel Audio",   true },
        { "maker in the name",            "Brisel Glima",   "",               true },
        { "bare name, other publisher",   "Glima",          "Glima Soft",     false },
        { "maker name, other publisher",  "Brisel Glima",   "Someone Else",   false },
    };

    for (const auto& m : makers)
    {
        SCOPED_TRACE (m.name);
        // Each row gets a registry of its own, so a key from one row can't answer for the next;
        // kept then goes back in before the following row.
        auto one = std::make_unique<platform::MemoryUninstallRegistry>();
        one->writeKey ("HKCU", "Glima_is1", keyOf ({ { "DisplayName", m.dn }, { "Publisher", m.publisher }, { "UninstallString", "/u/glima" } }));
        auto kept = platform::installUninstallRegistry (std::move (one));
        EXPECT_EQ (findUninstallEntry ("glima", "Glima").command.isNotEmpty(), m.found);
        platform::installUninstallRegistry (std::move (kept));
    }

    struct Name { const char* dn; bool matches; };
    // What follows the product name decides: the end, a space or a digit is accepted, so "braxo2"
    // matches, while a further letter makes it another product, as in "braxone".
    const Name names[] { { "brisel braxo", true }, { "brisel braxo 1.2", true }, { "brisel braxo2", true }, { "brisel braxone", false } };

    for (const auto& n : names)
        EXPECT_EQ (displayNameMatches (n.dn, "brisel braxo"), n.matches) << n.dn;

    struct Split { const char* command; const char* file; const char* parameters; };
    // A quoted path runs to its closing quote and so keeps the space in "A B"; an unquoted one
    // ends at the first space. Outer spaces are dropped from the command and from the parameters.
    const Split splits[] {
        { " \"/opt/A B/unins.exe\"  /S /x ", "/opt/A B/unins.exe", "/S /x" },
        { "/opt/unins.exe  /S",              "/opt/unins.exe",     "/S" },
        { "/opt/unins.exe",                  "/opt/unins.exe",     "" },
    };

    for (const auto& s : splits)
    {
        juce::String file, parameters;
        splitUninstallCommand (s.command, file, parameters);
        EXPECT_EQ (file, s.file);
        EXPECT_EQ (parameters, s.parameters);
    }

    // The entry found above names /u/unins000, which does not exist, so the call returns 2 and
    // logs the missing path.
    EXPECT_EQ (runUninstaller (braxo), 2) << "the registered file is missing";
    EXPECT_TRUE (log.contains ("[Uninstall] uninstaller is registered but MISSING on disk: /u/unins000"));
    platform::installUninstallRegistry (std::move (previous));
}

TEST_F (ScanFixture, InstallerFileNamesStayInTheDownloadsFolder)
{
    struct Case { const char* type; const char* url; const char* id; const char* name; };
    // The name is the URL's last segment, without the query and with escapes decoded.
    // "%2E%2E%2Fescape.exe" decodes to "../escape.exe" and loses its slash, leaving
    // "..escape.exe". If the segment gives no usable file name, the id is used with .exe for a
    // plugin or .zip for a pack, and it is stripped in the same way: "../up" becomes "..up.zip".
    const Case cases[] {
        { "plugin", "https://h/d/Braxo%20Setup%201.2.exe?v=2", "braxo", "Braxo Setup 1.2.exe" },
        { "plugin", "https://h/download",                      "braxo", "braxo.exe" },
        { "pack",   "https://h/download",                      "drums", "drums.zip" },
        { "plugin", "https://h/..",                            "braxo", "braxo.exe" },
        { "plugin", "https://h/%2E%2E%2Fescape.exe",           "braxo", "..escape.exe" },
        { "pack",   "https://h/x",                             "../up", "..up.zip" },
    };

    for (const auto& c : cases)
    {
        CatalogProduct product;
        product.id = c.id;
        // The type has to be set before the next statement, where isPlugin picks which URL field
        // receives the address.
        product.type = c.type;
        (product.isPlugin() ? product.windowsInstallerURL : product.downloadURL) = c.url;
        const auto file = installerFileOf (CatalogCard (product));
        // Comparing the parent folder is what proves that no row climbs out; a name check alone
        // would miss a file placed elsewhere.
        EXPECT_EQ (file.getParentDirectory(), downloadsFolder()) << c.url;
        EXPECT_EQ (file.getFileName(), c.name) << c.url;
    }
}

} // namespace
} // namespace brisel::orvolite
