/*
 * Drives the peaks path from parsing to delivery. PeaksJob::fetch downloads and normalises a JSON
 * list, PeaksJob::complete hands the result to a PeaksCache, and shouldRequest decides when a
 * sound may be asked for again. The cache tests move a manual clock by exact milliseconds, while
 * the job tests talk to a local DevService. Order matters: a true answer from shouldRequest opens
 * a waiting window, which store, clearPending and markFailed then change. The last test runs a job
 * on a thread pool and needs a dispatching message loop to see it finish.
 */
#include "devservice/DevService.h"
#include "samples/PeaksCache.h"
#include "samples/PeaksJob.h"
#include "tests/samples/SamplesTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brisel::orvolite::samples;
using namespace brisel::orvolite::samples::testing;
using brisel::orvolite::devservice::DevService;
using brisel::orvolite::devservice::LoggedRequest;
using brisel::orvolite::devservice::Reply;

TEST (Peaks, Normalisation)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { std::vector<float> in, out; };
    // Results are magnitudes, scaled down when the largest is above 1: 2, -4, 1 peaks at 4 and
    // becomes 0.5, 1, 0.25. A peak of 1.00005 is close enough to stay unscaled. NaN and infinities
    // become 0 and take no part in the scale, so -2 sets it in the fourth case.
    const Case cases[] = {
        { { 0.2f, -0.5f, 0.9f }, { 0.2f, 0.5f, 0.9f } },
        { { 2.0f, -4.0f, 1.0f }, { 0.5f, 1.0f, 0.25f } },
        { { 1.00005f, 0.5f }, { 1.00005f, 0.5f } },
        { { std::nanf (""), inf, -inf, -2.0f }, { 0.0f, 0.0f, 0.0f, 1.0f } },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        auto values = c.in;
        PeaksJob::normalise (values);
        ASSERT_EQ (values.size(), c.out.size());

        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ (values[i], c.out[i]) << i;
    }

    // An element that is not a number keeps its place as 0, so the peaks after it do not shift.
    // Text that holds a number counts as that number.
    EXPECT_EQ (PeaksJob::parsePeaks (R"({"peaks":[0.5,"0.25","loud",null,1]})"), (std::vector<float> { 0.5f, 0.25f, 0.0f, 0.0f, 1.0f }));
    EXPECT_TRUE (PeaksJob::parsePeaks (R"({"levels":[1]})").empty());
    EXPECT_TRUE (PeaksJob::parsePeaks ("not json").empty());
}

TEST (Peaks, ShouldRequestRepeatsAtMostEvery15Seconds)
{
    InstalledManualClock time;
    PeaksCache cache;

    // Near the 32-bit wrap, so the 15 s window crosses it.
    time.clock.setCounter (0xffffffffu - 5000);
    EXPECT_TRUE (cache.shouldRequest ("MyPack", "Kicks/a.wav"));
    EXPECT_FALSE (cache.shouldRequest ("mypack", "Kicks/a.wav"));   // same key
    EXPECT_TRUE (cache.shouldRequest ("Other", "Kicks/a.wav"));     // other pack, other key
    time.clock.advance (14999);
    // The counter has wrapped from 4294962295 to 9998 by now. An unsigned 32-bit difference still
    // gives 14999 ms, where comparing absolute times would go wrong.
    EXPECT_FALSE (cache.shouldRequest ("MyPack", "Kicks/a.wav"));
    time.clock.advance (1);
    EXPECT_TRUE (cache.shouldRequest ("MyPack", "Kicks/a.wav"));
    // The true answer just given has started a new window.
    EXPECT_FALSE (cache.shouldRequest ("MyPack", "Kicks/a.wav"));

    // Stored: never asked again.
    cache.store ("MyPack", "Kicks/a.wav", { 0.5f });
    time.clock.advance (60000);
    EXPECT_FALSE (cache.shouldRequest ("MyPack", "Kicks/a.wav"));
    ASSERT_NE (cache.find ("MYPACK", "Kicks/a.wav"), nullptr);
    // Pack names match in any case, but the path inside the pack must match exactly.
    EXPECT_EQ (cache.find ("MyPack", "kicks/a.wav"), nullptr);

    // Withdrawn: asked again at once. An empty store keeps nothing.
    EXPECT_TRUE (cache.shouldRequest ("p", "s1"));
    cache.clearPending ("p", "s1");
    EXPECT_TRUE (cache.shouldRequest ("p", "s1"));
    cache.store ("p", "s1", {});
    EXPECT_EQ (cache.find ("p", "s1"), nullptr);
    EXPECT_EQ (PeaksCache::keyFor ("MyPack", "s1"), "mypack/s1");
}

TEST (Peaks, FailedAddressesWaitLongerEachTime)
{
    InstalledManualClock time;
    PeaksCache cache;

    // Each failure in a row doubles the wait. A pass begins exactly when the previous wait ends,
    // so its first check also proves that the last millisecond was enough.
    for (const juce::uint32 wait : { 15000u, 30000u, 60000u })
    {
        EXPECT_TRUE (cache.shouldRequest ("p", "bad.wav"));
        cache.markFailed ("p", "bad.wav");
        time.clock.advance (wait - 1);
        EXPECT_FALSE (cache.shouldRequest ("p", "bad.wav")) << wait;
        time.clock.advance (1);
    }

    // A success clears the record.
    EXPECT_TRUE (cache.shouldRequest ("p", "bad.wav"));
    cache.store ("p", "bad.wav", { 1.0f });
    cache.clearPending ("p", "bad.wav");
    // The clock has not moved since the request above, so a true answer here means that no failure
    // wait is left over.
    EXPECT_TRUE (cache.shouldRequest ("p", "bad.wav"));
}

TEST (Peaks, JobFetchesStoresAndLogsFailures)
{
    InstalledManualClock time;
    LogCapture log;
    DevService service;
    ASSERT_TRUE (service.start());
    service.handle ("GET", "/peaks/good.json", [] (const LoggedRequest&) { return Reply::json (juce::JSON::parse (R"({"peaks":[2,-4,1]})")); });
    service.handle ("GET", "/peaks/missing.json", [] (const LoggedRequest&) { return Reply::text ("no", 404); });
    service.handle ("GET", "/peaks/empty.json", [] (const LoggedRequest&) { return Reply::json (juce::JSON::parse (R"({"peaks":[]})")); });

    PeaksCache cache;
    auto alive = std::make_shared<std::atomic<bool>> (true);
    int completions = 0;
    juce::StringArray settled;
    auto onSettled = [&] (const juce::String& key) { settled.add (key); };

    auto good = PeaksJob::fetch ("JobPack", "good.wav", service.baseUrl() + "/peaks/good.json");
    EXPECT_EQ (good.status, 200);
    EXPECT_EQ (good.peaks, (std::vector<float> { 0.5f, 1.0f, 0.25f }));
    PeaksJob::complete (cache, good, [&] { ++completions; }, alive, onSettled);
    EXPECT_EQ (completions, 1);
    ASSERT_NE (cache.find ("jobpack", "good.wav"), nullptr);
    EXPECT_EQ (settled, juce::StringArray ({ "jobpack/good.wav" }));

    for (auto* path : { "missing", "empty" })
    {
        auto failed = PeaksJob::fetch ("JobPack", path, service.baseUrl() + "/peaks/" + path + ".json?sig=abc");
        EXPECT_TRUE (failed.peaks.empty());
        EXPECT_TRUE (cache.shouldRequest ("JobPack", path));
        PeaksJob::complete (cache, failed, [&] { ++completions; }, alive, onSettled);
        // A failure does not run the completion callback, yet it still reports its key through
        // onSettled. That is why settled holds three keys at the end: one success and two
        // failures.
        EXPECT_EQ (completions, 1);
        EXPECT_EQ (cache.find ("JobPack", path), nullptr);
        EXPECT_FALSE (cache.shouldRequest ("JobPack", path));   // not on every paint
    }

    EXPECT_EQ (log.count ("[Peaks] okunamadi (http 404): " + service.baseUrl() + "/peaks/missing.json?<redacted>"), 1);
    // An empty list counts as a failure even though the server answered 200.
    EXPECT_EQ (log.count ("[Peaks] okunamadi (http 200): "), 1);

    auto unanswered = PeaksJob::fetch ("JobPack", "x", "http://127.0.0.1:1/p.json");
    EXPECT_EQ (unanswered.status, 0);

    // After the owner is gone nothing happens at all.
    alive->store (false);
    auto late = good;
    late.path = "late.wav";
    PeaksJob::complete (cache, late, [&] { ++completions; }, alive, onSettled);
    EXPECT_EQ (completions, 1);
    EXPECT_EQ (settled.size(), 3);
    EXPECT_EQ (cache.find ("JobPack", "late.wav"), nullptr);
}

TEST (Peaks, JobOnAPoolPostsToTheMessageThread)
{
    DevService service;
    ASSERT_TRUE (service.start());
    service.handle ("GET", "/p.json", [] (const LoggedRequest&) { return Reply::json (juce::JSON::parse (R"({"peaks":[0.1,0.3]})")); });

    PeaksCache cache;
    auto alive = std::make_shared<std::atomic<bool>> (true);
    bool done = false;
    // Declared last, so the pool is torn down first, while the cache and the flags its job refers
    // to still exist. The true passed to addJob makes the pool delete the finished job.
    juce::ThreadPool pool (1);
    pool.addJob (new PeaksJob (cache, "PoolPack", "a.wav", service.baseUrl() + "/p.json", [&] { done = true; }, alive), true);

    // Waits about 5 s at most (500 turns of 10 ms). The completion is posted to this thread, so it
    // cannot arrive unless messages are dispatched here.
    for (int i = 0; i < 500 && ! done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_TRUE (done);
    EXPECT_NE (cache.find ("poolpack", "a.wav"), nullptr);
}
