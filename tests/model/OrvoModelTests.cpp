/*
 * Exercises the model from outside: each test builds an OrvoModel, changes it through its calls
 * and fields, then reads back its state, a listener's count or the captured log. The fixture
 * redirects the data folders and captures the log for the length of a test. Delayed and threaded
 * work is waited for with pumpUntil, so those tests pump until a condition holds before they check
 * it. The shell, the clipboard and the device source are shared by the whole process: a test puts
 * its own in place, reads what was recorded and restores the former state at its end.
 */
#include "base/DeviceId.h"
#include "model/Clipboard.h"
#include "model/OrvoModel.h"
#include "platform/Shell.h"
#include "tests/model/ModelTestSupport.h"

namespace brisel::orvolite
{
namespace
{

using namespace testing;

// Counts notifications and can run a test's own step from inside one, which is how the tests
// change the listener list, or end the model, in mid-notification.
struct CountingListener : OrvoModel::Listener
{
    void modelChanged() override
    {
        // Counted before the action runs, so the call shows even when the action unregisters this
        // listener or destroys the model.
        ++calls;

        if (action)
            action();
    }

    int calls = 0;
    std::function<void()> action;
};

// A card as the catalogue would build it from a product, with the two flags that decide whether
// the user has it. The name is the id in capitals, so a lookup that matched names instead of ids
// would show.
CatalogCard makeCard (const juce::String& id, bool free = false, bool owned = false)
{
    CatalogProduct product;
    product.id = id;
    product.name = id.toUpperCase();
    CatalogCard card (product);
    card.free = free;
    card.owned = owned;
    return card;
}

// Members go in reverse order: the log capture is destroyed first and waits for running rounds
// while the redirected folders are still in force. The model is a local of the test body, so it is
// gone before either.
struct ModelFixture : ::testing::Test
{
    ScopedDataFolders folders;
    RoundLogCapture log;
};

TEST_F (ModelFixture, ListenersRemovedOrAddedDuringANotification)
{
    // With the newest registration called first, the order is first, self, second. That puts the
    // removal of second ahead of its turn, and lets self remove itself while a listener is still
    // waiting behind it.
    OrvoModel model;
    CountingListener first, second, added, self;

    // The list calls the latest registration first.
    model.addListener (&second);
    model.addListener (&self);
    model.addListener (&first);
    model.addListener (&first);

    // Runs while the list is being walked: one listener that is still due leaves, and a new one
    // joins that must wait for the next notification.
    first.action = [&] { model.removeListener (&second); model.addListener (&added); };
    self.action = [&] { model.removeListener (&self); };

    model.notifyListeners();
    EXPECT_EQ (first.calls, 1) << "registered twice, called once";
    EXPECT_EQ (second.calls, 0) << "removed before its turn";
    EXPECT_EQ (added.calls, 0) << "added during the notification";
    EXPECT_EQ (self.calls, 1);

    // Without its action, first changes nothing in the second pass, which then shows what the
    // first pass left registered: first and added, but neither second nor self.
    first.action = nullptr;
    model.notifyListeners();
    EXPECT_EQ (first.calls, 2);
    EXPECT_EQ (added.calls, 1);
    EXPECT_EQ (second.calls, 0);
    EXPECT_EQ (self.calls, 1);
}

TEST_F (ModelFixture, AListenerThatDestroysTheModelEndsTheNotification)
{
    // Held by pointer so that a listener can end the model from inside its own callback.
    auto model = std::make_unique<OrvoModel>();
    CountingListener later, destroyer;
    model->addListener (&later);
    // Registered last and so called first: later is still due when the model dies. The
    // notification has to notice this and stop, without reading the model or its list again.
    model->addListener (&destroyer);
    destroyer.action = [&] { model.reset(); };

    model->notifyListeners();
    EXPECT_EQ (model, nullptr);
    EXPECT_EQ (later.calls, 0);
}

TEST_F (ModelFixture, StatusLineClearsOnlyForTheLatestStampAndNeverAfterTheModelDied)
{
    OrvoModel model;
    CountingListener listener;
    model.addListener (&listener);

    // Taken before the status is shown, so the waits below count from a moment no later than the
    // start of the delay. The unsigned subtraction stays right even if the millisecond counter
    // wraps.
    const auto t0 = juce::Time::getMillisecondCounter();
    model.showStatus ("FIRST");
    EXPECT_EQ (model.statusText, "FIRST");
    EXPECT_EQ (listener.calls, 1);
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() - t0 >= 1000; });

    // The second status comes at least 1000 ms after the first, with a delay of 2400 ms each. The
    // first clear is due near 2400 and the second near 3400, so the check at 2700 falls between
    // them: a clear that ignored the stamp would have emptied the line by then.
    model.showStatus ("SECOND");
    const auto stamp = model.statusStamp;

    // The first delayed clear has run by now and found a newer stamp.
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() - t0 >= 2400 + 300; });
    EXPECT_EQ (model.statusText, "SECOND");

    ASSERT_TRUE (pumpUntil ([&] { return model.statusText.isEmpty(); }, 5000));
    // Clearing the text does not count as a new status: the stamp stays as it was.
    EXPECT_EQ (model.statusStamp, stamp);

    // A pending clear of a destroyed model touches nothing (run under ASan).
    {
        OrvoModel shortLived;
        shortLived.showStatus ("GONE SOON");
    }

    // The model died with its clear still pending. Pumping for 2600 ms goes past the 2400 ms
    // delay, so the clear comes due inside this test.
    const auto t1 = juce::Time::getMillisecondCounter();
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() - t1 >= 2600; }, 4000);
}

TEST_F (ModelFixture, SignOutForgetsTheSessionAndBothTokenNamesReachIt)
{
    OrvoModel model;
    // Written through token and read through sessionToken: both names have to reach the same
    // value, or signing out could empty one and leave the other.
    model.email = "ada@example.com";
    model.token = "tok-1";
    EXPECT_EQ (model.sessionToken, "tok-1");

    // The version is compared with its earlier value, not a fixed number, so the test holds
    // wherever counting starts. One sign-out raises it by exactly one.
    const int before = model.authStateVersion;
    model.signOut();
    EXPECT_EQ (model.authStateVersion, before + 1);
    EXPECT_TRUE (model.email.isEmpty());
    EXPECT_TRUE (model.sessionToken.isEmpty());
    EXPECT_TRUE (log.contains ("[Session] auth state version " + juce::String (before + 1) + " (sign out)"));
}

TEST_F (ModelFixture, SignInStartsWithoutThePreviousAccountsDownloadAndInstallState)
{
    // An address that refuses connections lets the catalogue rounds started by signIn end without
    // a server.
    ScopedEnv apiBase ("API_BASE_URL", refusedAddress());
    OrvoModel model;
    model.signIn ("ada@example.com", "tok-ada");
    // The first account's round must be over before the leftovers are planted, so that its late
    // end cannot touch them and only the second sign-in can account for the change.
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));

    // What the first account left behind.
    model.readyInstallerProductId = "braxo";
    model.digestPending.add ("glima");
    model.setInstallStatus ("BRAXO INSTALLER DOWNLOADED", false);
    model.installWatchProductId = "braxo";
    model.uninstallingProductId = "skarde";
    model.uninstallStatusText = "UNINSTALLING SKARDE";
    model.queue.push_back ({ "zurmo", 0 });
    model.pausedKind = 1;
    model.pausedProductId = "glima";
    model.failureText = "DOWNLOAD FAILED";
    model.failureProductId = "ostrel";

    // Nothing is pumped between this call and the checks, so the old state has to be gone when
    // signIn returns, not when the new round ends.
    model.signIn ("bob@example.com", "tok-bob");

    EXPECT_TRUE (model.readyInstallerProductId.isEmpty());
    EXPECT_TRUE (model.digestPending.isEmpty());
    EXPECT_TRUE (model.installStatusText.isEmpty()) << "a sticky status does not follow the user";
    EXPECT_TRUE (model.installWatchProductId.isEmpty());
    EXPECT_TRUE (model.uninstallingProductId.isEmpty());
    EXPECT_TRUE (model.uninstallStatusText.isEmpty());
    EXPECT_TRUE (model.queue.empty());
    EXPECT_EQ (model.pausedKind, 0);
    EXPECT_TRUE (model.pausedProductId.isEmpty());
    EXPECT_TRUE (model.failureText.isEmpty());
    EXPECT_TRUE (model.failureProductId.isEmpty());
    // Lets the second round finish while the model and the refusing address are both still there.
    ASSERT_TRUE (pumpUntil ([&] { return ! model.catalogueLoading && OrvoCatalog::roundsInFlight() == 0; }, 20000));
}

TEST_F (ModelFixture, QueriesOverCardsAndTheTalmoCard)
{
    OrvoModel model;

    // Installed at 1.0.0 with 1.2.0 on offer, this is the one card that counts as a plug-in
    // update. The pack below is just as outdated, but its type keeps it out of the count.
    auto plugin = makeCard ("skarde", false, true);
    plugin.installed = true;
    plugin.installedVersion = "1.0.0";
    plugin.latestVersion = "1.2.0";

    auto pack = makeCard ("pack-one", false, false);
    pack.type = "pack";
    pack.installed = true;
    pack.installedVersion = "1.0";
    pack.latestVersion = "2.0";

    auto free = makeCard ("braxo", true, false);
    free.purchaseURL = "https://shop.example/braxo";
    auto hashLink = makeCard ("hash");
    hashLink.purchaseURL = "#";

    model.setCardsForTesting ({ plugin, pack, free, hashLink }, makeCard ("talmo"));

    // Compares addresses, not contents: findProduct hands out a pointer into the model's own
    // cards, or to the separate Talmo card when none of them matches.
    EXPECT_EQ (model.findProduct ("skarde"), &model.cards[0]);
    EXPECT_EQ (model.findProduct ("SKARDE"), nullptr) << "ids are compared exactly";
    EXPECT_EQ (model.findProduct ("talmo"), &*model.talmoCard);
    EXPECT_EQ (model.findProduct ("nothing"), nullptr);

    // Owned or free is enough to be listed, and the order of the cards is kept. The pack is
    // neither, so being installed does not make it one of the user's products.
    const auto mine = model.myProducts();
    ASSERT_EQ (mine.size(), 2u);
    EXPECT_EQ (mine[0]->id, "skarde");
    EXPECT_EQ (mine[1]->id, "braxo");

    EXPECT_EQ (model.countPluginUpdates(), 1) << "the pack is no plug-in";

    // A manifest card with the Talmo id is found before the built one.
    model.setCardsForTesting ({ makeCard ("talmo", true) }, makeCard ("talmo"));
    EXPECT_EQ (model.findProduct ("talmo"), &model.cards[0]);
}

TEST_F (ModelFixture, WebLinksGoOnlyToWebAddressesThroughThePlatformShell)
{
    // The shell takes ownership through the unique_ptr; the raw pointer is kept only to read the
    // calls back.
    auto* recording = new platform::RecordingShell();
    auto previous = platform::installShell (std::unique_ptr<platform::Shell> (recording));

    OrvoModel model;
    auto shop = makeCard ("braxo");
    shop.purchaseURL = " https://shop.example/braxo ";
    auto empty = makeCard ("empty");
    auto hash = makeCard ("hash");
    hash.purchaseURL = "#";
    auto script = makeCard ("script");
    script.purchaseURL = "javascript:alert(1)";
    model.setCardsForTesting ({ shop, empty, hash, script });

    // Of these, only braxo gets through: an unknown id, an empty address, a bare # and a script
    // scheme open nothing. Its address arrives with the blanks around it trimmed.
    for (const auto* id : { "unknown", "empty", "hash", "script", "braxo" })
        model.openProductPage (id);

    // The same rule without a product: the first three are dropped. The scheme is matched whatever
    // its case, and an accepted address is passed on as it was written.
    for (const auto* address : { "", "#", "file:///etc/passwd", "HTTPS://Site.example/x", "https://a.example/$(rm -rf ~)" })
        openWebLink (address);

    // Copied before the former shell returns, because that exchange releases the recording one and
    // leaves the raw pointer dangling.
    const auto calls = recording->calls();
    platform::installShell (std::move (previous));

    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].text, "https://shop.example/braxo");
    EXPECT_EQ (calls[1].text, "HTTPS://Site.example/x");
    EXPECT_EQ (calls[2].text, "https://a.example/$(rm -rf ~)") << "handed over as one argument, never to a shell";
}

TEST_F (ModelFixture, DeviceIdentifierShownCutAndCopiedWhole)
{
    auto* recording = new RecordingClipboard();
    auto previous = installClipboard (std::unique_ptr<Clipboard> (recording));

    OrvoModel model;
    // A fixed source makes the id repeatable. The display shows its first 12 of 32 characters in
    // capitals, while the clipboard gets the full id in its own case.
    setDeviceSourceForTesting ([] { return juce::String ("machine-1"); });
    const auto id = deviceId();
    ASSERT_EQ (id.length(), 32);
    EXPECT_EQ (OrvoModel::deviceIdForDisplay(), id.substring (0, 12).toUpperCase());

    model.copyDeviceId();
    EXPECT_EQ (model.statusText, "DEVICE ID COPIED");
    EXPECT_EQ (recording->texts(), juce::StringArray (id));

    // With no source text there is no id, and the copy must stop before the clipboard, or it would
    // replace what the user had there.
    setDeviceSourceForTesting ([] { return juce::String(); });
    EXPECT_EQ (OrvoModel::deviceIdForDisplay(), "UNAVAILABLE");
    model.copyDeviceId();
    EXPECT_EQ (model.statusText, "DEVICE ID UNAVAILABLE");
    EXPECT_EQ (recording->texts().size(), 1) << "the clipboard is left alone";

    // A clipboard that refuses the text is not reported as a copy.
    setDeviceSourceForTesting ([] { return juce::String ("machine-1"); });
    // This replaces the recording clipboard, so recording is not read after this line.
    installClipboard (std::make_unique<FunctionClipboard> ([] (const juce::String&) { return false; }));
    model.copyDeviceId();
    EXPECT_EQ (model.statusText, "DEVICE ID UNAVAILABLE");

    // Both replacements outlive the model, so they are undone here for the tests that follow.
    setDeviceSourceForTesting ({});
    installClipboard (std::move (previous));
}

TEST_F (ModelFixture, ClearingTheArtworkCacheReportsTheCount)
{
    OrvoModel model;
    CountingListener listener;
    model.addListener (&listener);

    // Nothing is cached yet, so the text carries no count. One call notifies twice: showStatus
    // does it first, then the clearing itself.
    model.clearArtworkCache();
    EXPECT_EQ (model.statusText, "ARTWORK CACHE CLEARED");
    EXPECT_EQ (listener.calls, 2) << "the status, then once more";

    const auto folder = ArtworkCache::imagesFolder();
    folder.createDirectory();

    for (int i = 0; i < 7; ++i)
        folder.getChildFile (juce::String (i) + ".png").replaceWithText ("x");

    model.clearArtworkCache();
    EXPECT_EQ (model.statusText, "ARTWORK CACHE CLEARED (7 FILES)");
    // 1536 / 1024 = 1.5, so a kilobyte is 1024 bytes here. Zero is shown as a dash, not as a size.
    EXPECT_EQ (OrvoModel::formatBytes (1536), "1.5 KB");
    EXPECT_EQ (OrvoModel::formatBytes (0), "-");
}

TEST_F (ModelFixture, TheSceneCacheInstanceIsTheOneTheLivingModelOwns)
{
    // The instance is a member of a model, not a global object, so owners must be remembered in
    // order: the end of the second has to bring the first back, not leave a pointer to a dead
    // cache.
    OrvoModel first;
    EXPECT_EQ (&face::SceneCache::instance(), &first.scenes);

    {
        OrvoModel second;
        EXPECT_EQ (&face::SceneCache::instance(), &second.scenes) << "the newest owner answers";
    }

    EXPECT_EQ (&face::SceneCache::instance(), &first.scenes) << "the earlier owner answers again once the newer one is gone";
}

} // namespace
} // namespace brisel::orvolite
