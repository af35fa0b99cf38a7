#include "catalog/CatalogCard.h"
#include "catalog/FormatsText.h"
#include "catalog/OrvoCatalog.h"
#include "platform/Files.h"
#include "tests/service/ServiceTestSupport.h"
#include "platform/Json.h"

#include <gmock/gmock.h>

using namespace brisel::orvolite;
using namespace brisel::orvolite::devservice;
using namespace brisel::orvolite::testing;

namespace
{
    CatalogProduct product (const juce::String& json)
    {
        return OrvoCatalog::parseProduct (parseJsonAnswer (json));
    }

    // Comparing against such a list checks order and letter case as well as content.
    juce::StringArray list (std::initializer_list<const char*> items)
    {
        juce::StringArray result;

        for (auto* item : items)
            result.add (item);

        return result;
    }

    using CatalogTest = StandInFixture;
} // namespace

// Many fields have a second, underscored name, and the two are combined in different ways. For
// texts, an empty or null first value lets the second be tried: a null latestVersion yields to
// latest_version "2.1.0", while the text "null" is a real value. For sizes, flags, the category
// and the chips, the first name wins merely by being present, so "sizeBytes":null gives 0 even
// with a size under size_bytes.
TEST (ManifestEntry, KeyFallbacksAndTextsAsGiven)
{
    // Each row carries its own check because the rows look at different fields.
    struct Case { const char* json; std::function<void (const CatalogProduct&)> check; };
    // Sizes count only as numbers inside an object under "windows": 6442450944.7 is cut to
    // 6442450944, which needs more than 32 bits, and negative, quoted or huge values such as 1e300
    // give 0. freeProduct has three states: 0 for absent or null, 1 for false, 2 for true. A
    // category needs a numeric position, cut from 2.9 to 2; without one its id and label are
    // dropped too. allAccessIncluded is true unless a false is read.
    const Case cases[] {
        { R"({"id":"GliMa","type":"","product_type":"Plugin"})", [] (auto& p) { EXPECT_EQ (p.id, "glima"); EXPECT_EQ (p.type, "plugin"); EXPECT_TRUE (p.isPlugin()); } },
        { R"({"id":"x"})", [] (auto& p) { EXPECT_TRUE (p.type.isEmpty()); EXPECT_TRUE (p.isPlugin()); } },
        { "{\"id\":\"\xc3\x89" "CHO-\xc3\xbc\",\"type\":\"PACK\"}", [] (auto& p) { EXPECT_EQ (p.id, juce::String (juce::CharPointer_UTF8 ("\xc3\x89" "CHO-\xc3\xbc")).toLowerCase()); EXPECT_EQ (p.type, "pack"); } },
        { R"({"id":"already-lower"})", [] (auto& p) { EXPECT_EQ (p.id, "already-lower"); } },
        { R"({"id":"x","type":"Pack"})", [] (auto& p) { EXPECT_EQ (p.type, "pack"); EXPECT_FALSE (p.isPlugin()); } },
        { R"({"id":"x","imageURL":"https://a/p.png "})", [] (auto& p) { EXPECT_EQ (p.imageURL, "https://a/p.png "); } },
        { R"({"id":"x","latestVersion":null,"latest_version":"2.1.0"})", [] (auto& p) { EXPECT_EQ (p.latestVersion, "2.1.0"); } },
        { R"({"id":"x","latestVersion":"null","latest_version":"2.1.0"})", [] (auto& p) { EXPECT_EQ (p.latestVersion, "null"); } },
        { R"({"id":"x","latestVersion":3})", [] (auto& p) { EXPECT_EQ (p.latestVersion, "3"); } },
        { R"({"id":"x","sizeBytes":{"windows":52428800}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 52428800); } },
        { R"({"id":"x","sizeBytes":{"windows":6442450944.7}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 6442450944); } },
        { R"({"id":"x","sizeBytes":52428800})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 0); } },
        { R"({"id":"x","sizeBytes":{"windows":-5}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 0); } },
        { R"({"id":"x","sizeBytes":{"windows":"10"}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 0); } },
        { R"({"id":"x","size_bytes":{"windows":10}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 10); } },
        { R"({"id":"x","sizeBytes":null,"size_bytes":{"windows":10}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 0); } },
        { R"({"id":"x","sizeBytes":{"windows":1e300}})", [] (auto& p) { EXPECT_EQ (p.sizeBytes, 0); } },
        { R"({"id":"x","freeProduct":false})", [] (auto& p) { EXPECT_EQ (p.freeProduct, 1); } },
        { R"({"id":"x","free_product":true})", [] (auto& p) { EXPECT_EQ (p.freeProduct, 2); } },
        { R"({"id":"x","freeProduct":null,"free_product":true})", [] (auto& p) { EXPECT_EQ (p.freeProduct, 0); } },
        { R"({"id":"x"})", [] (auto& p) { EXPECT_EQ (p.freeProduct, 0); EXPECT_TRUE (p.allAccessIncluded); EXPECT_FALSE (p.owned); } },
        { R"({"id":"x","allAccessIncluded":false,"all_access_included":true})", [] (auto& p) { EXPECT_FALSE (p.allAccessIncluded); } },
        { R"({"id":"x","allAccessIncluded":null,"all_access_included":false})", [] (auto& p) { EXPECT_TRUE (p.allAccessIncluded); } },
        { R"({"id":"x","all_access_included":false,"owned":true})", [] (auto& p) { EXPECT_FALSE (p.allAccessIncluded); EXPECT_TRUE (p.owned); } },
        { R"({"id":"x","pluginCategory":{"id":"fx","label":"Effects"}})", [] (auto& p) { EXPECT_TRUE (p.pluginCategory.id.isEmpty()); EXPECT_TRUE (p.pluginCategory.label.isEmpty()); } },
        { R"({"id":"x","pluginCategory":{"id":" fx ","label":" Effects ","position":2.9}})", [] (auto& p) { EXPECT_EQ (p.pluginCategory.id, "fx"); EXPECT_EQ (p.pluginCategory.label, "Effects"); EXPECT_EQ (p.pluginCategory.position, 2); } },
        { R"({"id":"x","pluginCategory":{"id":"fx","label":"Effects","position":"2"}})", [] (auto& p) { EXPECT_TRUE (p.pluginCategory.id.isEmpty()); } },
        { R"({"id":"x","pluginCategory":"fx","plugin_category":{"id":"fx","label":"E","position":1}})", [] (auto& p) { EXPECT_TRUE (p.pluginCategory.id.isEmpty()); } },
        { R"({"id":"x","store_chips":[" NEW ","",3,null]})", [] (auto& p) { EXPECT_EQ (p.storeChips, list ({ "NEW", "3" })); } },
        { R"({"id":"x","storeChips":"NEW","store_chips":["A"]})", [] (auto& p) { EXPECT_TRUE (p.storeChips.isEmpty()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        // Some rows hold UTF-8 bytes, which the plain char pointer constructor of juce::String
        // does not decode, hence the explicit pointer type.
        c.check (product (juce::String (juce::CharPointer_UTF8 (c.json))));
    }
}

TEST (ManifestEntry, AccentIsAHashAndSixHexDigitsOrEmpty)
{
    struct Case { const char* accent; const char* read; };
    // The text must be exactly seven characters and is neither trimmed nor changed in case, so "
    // #f0a030" is refused and "#4FB0E8" keeps its capitals.
    const Case cases[] {
        { "#f0a030", "#f0a030" }, { "#4FB0E8", "#4FB0E8" }, { "f0a030", "" }, { "#f0a03", "" }, { "#f0a0301", "" },
        { "#f0a03g", "" }, { " #f0a030", "" }, { "##f0a030", "" }, { "#fff", "" }, { "red", "" }, { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (product (juce::String (R"({"id":"a","accent":")") + c.accent + "\"}").accent, c.read) << c.accent;

    EXPECT_EQ (product (R"({"id":"a","accent":12})").accent, "");
}

TEST (ManifestEntry, CompatibleWithIsNormalisedAndLogged)
{
    // A null logLine means that no line starting with [Formats] may appear.
    struct Case { const char* json; juce::StringArray formats; const char* logLine; };
    // "VST3, aax,au,,VST3" is split at commas, trimmed, lower-cased, rid of blanks and duplicates
    // and sorted into aax,au,vst3, which is what the log calls the manifest's list. Dropping au,
    // which this platform does not offer, leaves aax and vst3. A null under the first name blocks
    // the second one, so the fourth row has no formats.
    const Case cases[] {
        { R"({"id":"glima","compatibleWith":"VST3, aax,au,,VST3"})", list ({ "aax", "vst3" }), "[Formats] glima: manifest aax,au,vst3 -> AAX / VST3" },
        { R"({"id":"zurmo","compatibleWith":["au"]})", {}, "[Formats] zurmo: manifest au -> (none on this platform)" },
        { R"({"id":"a","compatible_with":[" CLAP ","vst3",""]})", list ({ "clap", "vst3" }), "[Formats] a: manifest clap,vst3 -> VST3" },
        { R"({"id":"a","compatibleWith":null,"compatible_with":["vst3"]})", {}, nullptr },
        { R"({"id":"a","compatibleWith":[""," "]})", {}, nullptr },
        { R"({"id":"a"})", {}, nullptr },
    };

    for (const auto& c : cases)
    {
        // The capture must exist before parsing, which writes the line, and a fresh one per row
        // lets the check demand exactly one line.
        LogCapture log;
        EXPECT_EQ (product (c.json).compatibleWith, c.formats) << c.json;

        if (c.logLine != nullptr)
            EXPECT_THAT (asVector (log.lines()), ::testing::ElementsAre (c.logLine));
        else
            EXPECT_TRUE (log.linesStartingWith ("[Formats]").isEmpty()) << c.json;
    }

    // The display text is narrower than the stored list: clap stays in compatibleWith but is not
    // shown. The given order is kept, so Vst comes before AAX below.
    EXPECT_EQ (face::formatsText (list ({ "clap", "vst3" })), "VST3");
    EXPECT_EQ (face::formatsText (list ({ " Vst ", "AAX", "au" })), "VST / AAX");
    EXPECT_EQ (face::formatsText ({}), "");
}

TEST (ManifestEntry, ReleaseNotesAreFlattened)
{
    // Version headings and notes end up in one flat list. " v1.2 " becomes the heading "V1.2",
    // followed by its trimmed notes; the blank note and the object are skipped. A loose text
    // counts as a note, but the number 7 does not, unlike in storeChips, where 3 becomes "3". An
    // entry with an empty version adds no heading and still keeps its notes.
    const auto p = product (R"({"id":"x","releaseNotes":[
        {"version":" v1.2 ","notes":["Faster.","  ",{"x":1}," Fixed. "]}, "  First release. ", "", 7, null,
        {"notes":"not a list"}, {"version":"","notes":["Orphan."]}]})");
    EXPECT_EQ (p.releaseNotes, list ({ "V1.2", "Faster.", "Fixed.", "First release.", "Orphan." }));

    EXPECT_EQ (product (R"({"id":"x","release_notes":["A"]})").releaseNotes, list ({ "A" }));
    // A text under the first name gives no notes and still hides the list under the second.
    EXPECT_TRUE (product (R"({"id":"x","releaseNotes":"A","release_notes":["B"]})").releaseNotes.isEmpty());
}

TEST (ManifestList, ParsesWrappedAndBareAnswersAndKeepsEveryElement)
{
    struct Case { const char* json; juce::StringArray ids; };
    // Products are looked for inside "data" as soon as that key exists, even when it is null, and
    // otherwise at the top level. A bare array at the top level gives nothing, and neither does a
    // "products" value that is not an array.
    const Case cases[] {
        { R"({"products":[{"id":"a"},{"id":"B"}]})", list ({ "a", "b" }) },
        { R"({"data":{"products":[{"id":"a"}]}})", list ({ "a" }) },
        // Elements are not filtered: a non-object gives a default product, an entry without an id stays.
        { R"({"ok":true,"data":{"products":[1,"x",null,[],{"name":"no id"},{"id":""},{"id":"c"}]}})", list ({ "", "", "", "", "", "", "c" }) },
        { R"({"products":{"id":"a"}})", {} },
        { R"({"data":{"items":[{"id":"a"}]}})", {} },
        { R"({"data":null,"products":[{"id":"a"}]})", {} },
        { R"([{"id":"a"}])", {} },
    };

    for (const auto& c : cases)
    {
        juce::Array<CatalogProduct> products;
        // This entry shows that parsing appends: it must still be first afterwards, so the loops
        // below start at index 1.
        products.add (product (R"({"id":"kept"})"));
        OrvoCatalog::parseProducts (parseJsonAnswer (c.json), products);

        juce::StringArray ids;
        for (int i = 1; i < products.size(); ++i)
            ids.add (products[i].id);

        EXPECT_EQ (ids, c.ids) << c.json;

        // Entries without an id stay in the list but must not be actionable, which is how later
        // code can tell them apart.
        for (int i = 1; i < products.size(); ++i)
            EXPECT_EQ (products[i].isActionable(), products[i].id.isNotEmpty());
        EXPECT_EQ (products[0].id, "kept");
    }
}

TEST (CatalogCards, UpdateAndInstallSourcePredicates)
{
    // Versions are compared number by number: 1.10.0 is newer than 1.2.0 because 10 is above 2,
    // though plain text order would say the opposite. The blank before the installer address does
    // not stop it from counting.
    CatalogCard card (product (R"({"id":"braxo","latestVersion":"1.10.0","windowsInstallerURL":" https://a/setup.exe"})"));
    card.installed = true;
    card.installedVersion = "1.2.0";
    EXPECT_TRUE (card.hasUpdate());
    EXPECT_TRUE (card.hasInstallSource());

    // With no known installed version there is nothing to compare, so no update is offered.
    card.installedVersion = "";
    EXPECT_FALSE (card.hasUpdate());
    // A missing last part counts as zero, so 1.10 equals 1.10.0.
    card.installedVersion = "1.10";
    EXPECT_FALSE (card.hasUpdate());
    // 1.0 is older than 1.10.0, but a product that is not installed has no update.
    card.installed = false;
    card.installedVersion = "1.0";
    EXPECT_FALSE (card.hasUpdate());

    // A pack is judged by its downloadURL alone: "#" is not an address, and the valid installer
    // address beside it does not help.
    CatalogCard pack (product (R"({"id":"p","type":"pack","downloadURL":"#","windowsInstallerURL":"https://a/x"})"));
    EXPECT_FALSE (pack.hasInstallSource());
    // The scheme is matched without regard to case.
    pack.downloadURL = "HTTPS://a/p.zip";
    EXPECT_TRUE (pack.hasInstallSource());

    // This device counts as installable although its entry gives no address at all.
    EXPECT_TRUE (CatalogCard (product (R"({"id":"SORVIK","type":"device"})")).hasInstallSource());

    CatalogCard defaults;
    EXPECT_EQ (defaults.ownershipWord, "NOT OWNED");
    EXPECT_TRUE (defaults.accountKnown);
    EXPECT_TRUE (defaults.contentSizesExact);
    EXPECT_TRUE (defaults.allAccessIncluded);
}

TEST_F (CatalogTest, ManifestAddressPrecedenceAndCount)
{
    const auto manifest = R"({"ok":true,"data":{"products":[{"id":"braxo"},{"id":"glima"}]}})";
    // The handlers hold the manifest text by reference and the service outlives this function, so
    // requests must be made within the test body.
    service.handle ("GET", "/api/productsManifest", [&] (const LoggedRequest&) { return Reply::text (manifest, 200, "application/json"); });
    service.handle ("GET", "/from-env", [&] (const LoggedRequest&) { return Reply::text (manifest, 200, "application/json"); });
    service.handle ("GET", "/from-file", [&] (const LoggedRequest&) { return Reply::text (R"({"products":[{"id":"one"}]})", 200, "application/json"); });

    juce::Array<CatalogProduct> products;
    auto result = OrvoCatalog::fetchProductsManifest (products);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (products.size(), 2);
    EXPECT_EQ (service.requestsTo ("/api/productsManifest").size(), 1u);
    EXPECT_TRUE (log.lines().contains ("[Catalog] productsManifest -> 2 product(s)"));

    {
        // The surrounding blanks must be trimmed for the request to arrive. The variable lasts
        // until the end of the block, so the last fetch below uses the default path again.
        ScopedEnv env ("PRODUCTS_MANIFEST_URL", "  " + service.baseUrl() + "/from-env  ");
        products.clear();
        OrvoCatalog::fetchProductsManifest (products);
        EXPECT_EQ (service.requestsTo ("/from-env").size(), 1u);

        // The config is built as an object because the service's address is known only at run
        // time.
        auto config = juce::var (new juce::DynamicObject());
        config.getDynamicObject()->setProperty ("PRODUCTS_MANIFEST_URL", service.baseUrl() + "/from-file");
        const auto configFile = platform::dataFolder().getChildFile ("orvo-config.json");
        configFile.getParentDirectory().createDirectory();
        configFile.replaceWithText (juce::JSON::toString (config));

        products.clear();
        // PRODUCTS_MANIFEST_URL is still set in the environment, so the request to /from-file
        // proves that the file outranks it.
        OrvoCatalog::fetchProductsManifest (products);
        EXPECT_EQ (service.requestsTo ("/from-file").size(), 1u);
        EXPECT_EQ (products.size(), 1);
        // Left in place, the file would send the failing fetch below to /from-file instead.
        configFile.deleteFile();
    }

    service.handle ("GET", "/api/productsManifest", [] (const LoggedRequest&) { return Reply::text (R"({"ok":false,"reason":"down"})", 503, "application/json"); });
    products.clear();
    // The success line of the first fetch is still captured and would break the check that a
    // failed fetch logs nothing under [Catalog].
    log.clear();
    result = OrvoCatalog::fetchProductsManifest (products);
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (products.isEmpty());
    EXPECT_TRUE (log.linesStartingWith ("[Catalog]").isEmpty());
}

TEST (CatalogCache, RoundTripOfWrappedAndBareAnswers)
{
    ScopedDataFolders folders;
    LogCapture log;

    juce::Array<CatalogProduct> products;
    EXPECT_FALSE (OrvoCatalog::readCache (products)); // no file yet

    // The name contains raw UTF-8 bytes, so the round trip also covers text outside ASCII.
    const auto wrapped = parseJsonAnswer (juce::String::fromUTF8 (
        "{\"ok\":true,\"data\":{\"products\":[{\"id\":\"braxo\",\"name\":\"Br\xc3\xa4xo\",\"sizeBytes\":{\"windows\":1.5}}]}}"));
    OrvoCatalog::writeCache (wrapped);

    const auto file = OrvoCatalog::cacheFile();
    ASSERT_TRUE (file.existsAsFile());
    // The text is first written to this sibling and then renamed over the cache, so a finished
    // write leaves no .part file behind.
    EXPECT_FALSE (file.getSiblingFile ("catalog-cache.json.part").exists());
    // The answer is stored as received, wrapper included, on one line and with at most 15 decimal
    // places; products are parsed only on reading.
    EXPECT_EQ (file.loadFileAsString(), juce::JSON::toString (wrapped, true, 15));
    EXPECT_FALSE (file.loadFileAsString().containsChar ('\n'));
    EXPECT_TRUE (log.lines().contains ("[Catalog] cache written: " + juce::File::descriptionOfSizeInBytes (file.getSize())));

    // No byte-order mark: the file starts with the JSON text itself.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{');

    EXPECT_TRUE (OrvoCatalog::readCache (products));
    ASSERT_EQ (products.size(), 1);
    EXPECT_EQ (products[0].name, juce::String::fromUTF8 ("Br\xc3\xa4xo"));
    // The size 1.5 is kept in the file and cut to 1 when the product is parsed.
    EXPECT_EQ (products[0].sizeBytes, 1);
    EXPECT_EQ (log.linesStartingWith ("[Catalog] cache read: 1 product(s), ").size(), 1);
    // Only the start and the end of this line are checked, not the text between them.
    EXPECT_TRUE (log.linesStartingWith ("[Catalog] cache read: ")[0].endsWith (" sn onceki tur"));

    // The bare form, without "data", replaces the wrapped one in the same file and is read by the
    // same call.
    OrvoCatalog::writeCache (juce::JSON::parse (R"({"products":[{"id":"a"},{"id":"b"}]})"));
    products.clear();
    EXPECT_TRUE (OrvoCatalog::readCache (products));
    EXPECT_EQ (products.size(), 2);

    // Only objects and arrays are written; anything else leaves the cache as it was.
    const auto before = file.loadFileAsString();
    for (const auto& ignored : { juce::var(), juce::var ("text"), juce::var (5) })
        OrvoCatalog::writeCache (ignored);
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (CatalogCache, UnusableFilesReadFalseAndAFailedWriteKeepsTheOldFile)
{
    ScopedDataFolders folders;
    LogCapture log;
    const auto file = OrvoCatalog::cacheFile();
    file.getParentDirectory().createDirectory();

    juce::Array<CatalogProduct> products;
    // This is valid JSON with no products, which reads as failure like a damaged file but leaves a
    // log line.
    file.replaceWithText (R"({"data":{"products":[]}})");
    EXPECT_FALSE (OrvoCatalog::readCache (products));
    EXPECT_TRUE (log.lines().contains ("[Catalog] cache is here but decoded 0 product(s) - ignored"));

    log.clear();
    // An empty file, a cut-off object, a plain word and unclosed brackets all fail to parse. None
    // may add a product or a log line.
    for (const auto* text : { "", "{\"products\":[{\"id\":\"a\"", "garbage", "[[[[" })
    {
        file.replaceWithText (text);
        EXPECT_FALSE (OrvoCatalog::readCache (products)) << text;
    }
    EXPECT_TRUE (products.isEmpty());
    EXPECT_TRUE (log.lines().isEmpty()); // text that is not JSON is ignored silently

    // A good cache written over the last broken text gives the failed write below something to
    // preserve.
    OrvoCatalog::writeCache (juce::JSON::parse (R"({"products":[{"id":"old"}]})"));
    const auto old = file.loadFileAsString();

    // Returning true makes the rename fail, so the new text reaches the .part file but cannot take
    // the cache's place.
    platform::setRenameFaultForTesting ([] (const juce::File&, const juce::File&) { return true; });
    log.clear();
    OrvoCatalog::writeCache (juce::JSON::parse (R"({"products":[{"id":"new"}]})"));
    // The hook is removed as soon as the write is done, so that it does not affect later renames.
    platform::setRenameFaultForTesting ({});

    EXPECT_EQ (file.loadFileAsString(), old);
    // A failed write must clean up its own .part file; the failure itself is silent, as the empty
    // log shows.
    EXPECT_FALSE (file.getSiblingFile ("catalog-cache.json.part").exists());
    EXPECT_TRUE (log.lines().isEmpty());
}
