// From a click on a row whose preview is already cached (its heard copy) to the first audio callback
// that carries that sound, on the ALSA null device (a HOME of its own with ~/.asoundrc). The page
// and its player are built as the program builds them; the click is the call the table's click
// makes. Prints the device-opening first click, then the median and worst of the clicks after it,
// beside the 50 ms target; never asserts.
#include "devservice/DevService.h"
#include "model/OrvoModel.h"
#include "platform/Folders.h"
#include "samples/PackFolders.h"
#include "samples/Player.h"
#include "samples/SampleFetcher.h"
#include "samples/SampleServices.h"
#include "samples/SamplesModel.h"
#include "samples_ui/SamplesPage.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace brisel::orvolite;

namespace
{
    static constexpr int soundCount = 25;           // one opening click and 24 measured ones
    static constexpr double sampleRate = 44100.0;
    static constexpr double toneHz = 440.0;
    static constexpr double soundSeconds = 2.0;
    static constexpr float quietLevel = 0.2f;       // neighbouring rows alternate, so each click's
    static constexpr float loudLevel = 0.6f;        // first sound can be told from the one before
    static constexpr float silence = 1.0e-4f;
    static constexpr int clickBoundMs = 3000;

    double msNow() { return juce::Time::getMillisecondCounterHiRes(); }

    void pumpUntil (const std::function<bool()>& done, int boundMs)
    {
        const auto end = msNow() + boundMs;

        while (! done() && msNow() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    float levelOf (int index) { return index % 2 == 0 ? quietLevel : loudLevel; }

    /** A 16-bit stereo tone at the level, sounding from its first sample. */
    void writeTone (const juce::File& file, float level)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 2, 16, {}, 0));
        const auto length = (int) (soundSeconds * sampleRate);
        juce::AudioBuffer<float> buffer (2, length);

        for (int i = 0; i < length; ++i)
        {
            const auto v = level * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * (i + 0.25 * sampleRate / toneHz) / sampleRate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }

        writer->writeFromAudioSampleBuffer (buffer, 0, length);
    }

    /** Wraps the player's source player on the device: the first callback after arming whose
        output is not silent is timed, with its loudest sample. */
    struct SoundProbe final : juce::AudioIODeviceCallback
    {
        explicit SoundProbe (juce::AudioSourcePlayer& p) : inner (p) {}

        void audioDeviceIOCallbackWithContext (const float* const* in, int ins, float* const* out, int outs, int n,
                                               const juce::AudioIODeviceCallbackContext& context) override
        {
            inner.audioDeviceIOCallbackWithContext (in, ins, out, outs, n, context);
            ++callbacks;
            float peak = 0.0f;

            for (int c = 0; c < outs; ++c)
                if (out[c] != nullptr)
                    for (int i = 0; i < n; ++i)
                        peak = std::max (peak, std::abs (out[c][i]));

            lastPeak.store (peak);

            if (armed.load() && heardAt.load() == 0.0 && peak > silence)
            {
                firstPeak.store (peak);
                heardAt.store (msNow());
            }
        }

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override
        {
            blockSize = device->getCurrentBufferSizeSamples();
            rate = device->getCurrentSampleRate();
            inner.audioDeviceAboutToStart (device);
        }

        void audioDeviceStopped() override { inner.audioDeviceStopped(); }

        void arm()
        {
            heardAt.store (0.0);
            armed.store (true);
        }

        juce::AudioSourcePlayer& inner;
        std::atomic<bool> armed { false };
        std::atomic<double> heardAt { 0.0 };
        std::atomic<float> firstPeak { 0.0f }, lastPeak { 1.0f };
        std::atomic<int> callbacks { 0 };
        int blockSize = 0;
        double rate = 0.0;
    };

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    void run()
    {
        auto root = juce::File::createTempFile ("orvo-bench-click");
        root.createDirectory();
        auto previous = platform::installFolders (std::make_unique<platform::FixedFolders> (root));
        devservice::DevService service;

        if (! service.start())
        {
            std::printf ("the stand-in did not start\n");
            return;
        }

        ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);
        juce::String samplesText = "{\"data\":{\"samples\":[";

        for (int i = 0; i < soundCount; ++i)
            samplesText << (i == 0 ? "" : ",") << "{\"id\":\"tone-" << i << "\",\"title\":\"Tone " << i << "\",\"file\":\"Tones/Tone "
                        << i << ".wav\",\"durationMs\":2000}";

        samplesText << "]}}";
        service.handle ("GET", "/api/packDirectory", [] (const devservice::LoggedRequest&)
                        { return devservice::Reply::text ("{\"data\":{\"packs\":[{\"id\":\"tones\",\"name\":\"Tones\"}]}}", 200, "application/json"); });
        service.handle ("GET", "/api/packSamples", [samplesText] (const devservice::LoggedRequest&)
                        { return devservice::Reply::text (samplesText, 200, "application/json"); });

        // Every sound's heard copy is in the preview cache already, as after an earlier listen.
        const auto cache = samples::SampleFetcher::previewFolder();
        cache.createDirectory();

        for (int i = 0; i < soundCount; ++i)
            writeTone (cache.getChildFile (samples::SampleFetcher::previewCacheName ("tones", "Tones/Tone " + juce::String (i) + ".wav")),
                       levelOf (i));

        {
            OrvoModel model;
            samples::SampleServices services (model);
            ui::SamplesPage page (model, services);
            page.setBounds (0, 0, 1400, 900);
            pumpUntil ([&] { return services.samplesModel().allPacksLoaded(); }, 20000);
            page.setTab (browse::Sounds);
            page.rebuild();

            const auto& items = page.table.getItems();

            if ((int) items.size() < soundCount)
            {
                std::printf ("the table lists %d sounds, not %d\n", (int) items.size(), soundCount);
                return;
            }

            std::vector<samples::Row> rows;

            for (const auto& item : items)
                rows.push_back (*item.row);

            std::sort (rows.begin(), rows.end(), [] (const samples::Row& a, const samples::Row& b)
                       { return a.id.fromFirstOccurrenceOf ("-", false, false).getIntValue() < b.id.fromFirstOccurrenceOf ("-", false, false).getIntValue(); });

            auto& player = services.player();
            SoundProbe probe (player.sourcePlayer);
            std::vector<double> clicks, started;
            double opening = 0.0;
            int wrongSound = 0, unheard = 0;

            for (int i = 0; i < soundCount; ++i)
            {
                // From silence: the sound before is stopped and the device has delivered quiet.
                if (i > 0)
                {
                    player.stop();
                    probe.lastPeak.store (1.0f);
                    pumpUntil ([&] { return probe.lastPeak.load() <= silence; }, clickBoundMs);
                }

                // Clicks land anywhere within a device block, not just after a callback.
                const auto phaseEnd = msNow() + (i * 7) % 13;
                pumpUntil ([&] { return msNow() >= phaseEnd; }, clickBoundMs);

                probe.arm();
                const auto start = msNow();
                page.table.onPlay (rows[(size_t) i]);

                if (i == 0)
                {
                    // The first sound opened the device; the probe takes the source player's place
                    // on it before any of that sound reaches the device.
                    if (! player.deviceOpen)
                    {
                        std::printf ("no audio device opened: %s\n", player.errorText.toRawUTF8());
                        return;
                    }

                    player.deviceManager.removeAudioCallback (&player.sourcePlayer);
                    player.deviceManager.addAudioCallback (&probe);
                }

                double startedAt = 0.0;
                pumpUntil ([&]
                {
                    if (startedAt == 0.0 && player.playing)
                        startedAt = msNow();

                    return probe.heardAt.load() > 0.0;
                }, clickBoundMs);

                if (probe.heardAt.load() == 0.0)
                {
                    ++unheard;
                    continue;
                }

                const auto level = levelOf (i);

                if (probe.firstPeak.load() > level * 1.1f)
                    ++wrongSound;

                (i == 0 ? opening : clicks.emplace_back()) = probe.heardAt.load() - start;

                if (i > 0 && startedAt > 0.0)
                    started.push_back (startedAt - start);
            }

            // How fast the device asks: the null device need not keep to its blocks' real time.
            const auto countFrom = probe.callbacks.load();
            const auto countStart = msNow();
            pumpUntil ([&] { return msNow() - countStart >= 500.0; }, clickBoundMs);
            const auto perSecond = (probe.callbacks.load() - countFrom) * 1000.0 / (msNow() - countStart);

            player.deviceManager.removeAudioCallback (&probe);
            player.deviceManager.addAudioCallback (&player.sourcePlayer);

            std::printf ("null device: %d-sample blocks at %.0f Hz (%.1f ms a block), %.0f callbacks a second\n", probe.blockSize, probe.rate,
                         probe.rate > 0.0 ? 1000.0 * probe.blockSize / probe.rate : 0.0, perSecond);
            std::printf ("first click (opens the device) to first callback with its sound: %7.2f ms\n", opening);

            if (! clicks.empty())
                std::printf ("click to first callback with sound, cached preview, %d clicks: median %7.2f ms, worst %7.2f ms (target < 50 ms)\n",
                             (int) clicks.size(), median (clicks), *std::max_element (clicks.begin(), clicks.end()));

            // The null device asks again at once, so a paced device's wait for its next block is
            // not in the figures above; with one block on top:
            if (! clicks.empty() && probe.rate > 0.0)
                std::printf ("  with one device block added (a device that keeps time):      median %7.2f ms, worst %7.2f ms (target < 50 ms)\n",
                             median (clicks) + 1000.0 * probe.blockSize / probe.rate,
                             *std::max_element (clicks.begin(), clicks.end()) + 1000.0 * probe.blockSize / probe.rate);

            if (! started.empty())
                std::printf ("  click to the transport started, seen on the message thread:      median %7.2f ms, worst %7.2f ms\n",
                             median (started), *std::max_element (started.begin(), started.end()));

            std::printf ("clicks never heard: %d, first sound louder than the row's: %d\n", unheard, wrongSound);
        }

        ::unsetenv ("API_BASE_URL");
        platform::installFolders (std::move (previous));
        root.deleteRecursively();
    }
} // namespace

int main()
{
    // ALSA reads its configuration once per process: HOME goes first.
    auto home = juce::File::createTempFile ("orvo-bench-click-home");
    home.createDirectory();
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        run();
    }

    home.deleteRecursively();
    return 0;
}
