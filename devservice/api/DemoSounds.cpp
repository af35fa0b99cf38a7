/*
 * Synthesises the sounds of the demo packs in code and writes each pack as a ZIP of WAV files. The
 * pack table is built once, and its entries carry the voice, tempo, key or pitch that rendering
 * reads. For an archive, each sound is mixed from single hits in a float buffer, scaled to a
 * common peak and encoded as WAV in memory before anything goes to disk. Randomness is seeded from
 * the sound's path alone, so the path is part of the sound: renaming a file changes its noise and
 * may change its drum pattern.
 */
#include "devservice/api/DemoSounds.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace brisel::orvolite::devservice
{

namespace
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int bitsPerSample = 16;
    static constexpr float peakLevel = 0.8f;     // headroom below full scale
    static constexpr double twoPi = 6.283185307179586;

    using Voice = DemoSound::Voice;

    /** MIDI note of a name such as "C3", "F#2" or "Bb1" (60 is C4); 57 (A3) when unreadable. */
    int midiNote (const juce::String& name)
    {
        // A letter's position in this string is its number of semitones above C, with blanks where
        // the sharps lie: D is at 2, F at 5 and B at 11.
        static const char* const letters = "C D EF G A B";
        const auto text = name.trim();
        const int letter = juce::String (letters).indexOfChar (juce::CharacterFunctions::toUpperCase (text[0]));

        if (text.isEmpty() || letter < 0)
            return 57;

        int index = 1, note = letter;

        // The first character is already taken as the letter, so in "Bb1" only the second b is a
        // flat, giving 11 - 1 = 10.
        if (text[index] == '#') { ++note; ++index; }
        else if (text[index] == 'b') { --note; ++index; }

        const auto octave = text.substring (index);
        // Only plain digits count as an octave, so a missing or negative one gives 57. "F#2" gives
        // 6 + 12 * 3 = 42; the added 1 is what puts C4 at 60.
        return octave.containsOnly ("0123456789") && octave.isNotEmpty() ? note + 12 * (octave.getIntValue() + 1) : 57;
    }

    double frequency (int midi)
    {
        // Equal temperament around note 69 at 440 Hz. Twelve notes down halves the frequency, so
        // 57 gives 220 Hz.
        return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
    }

    /** The root of a key text ("F#m", "Ebm", "C") at an octave, and whether it is minor. */
    int keyRoot (const juce::String& key, int octave, bool& minor)
    {
        auto root = key.substring (0, 1);

        if (key[1] == '#' || key[1] == 'b')
            root += key.substring (1, 2);

        // The text after the root decides the mode: "F#m" leaves "m" and is minor, "Cmaj" leaves
        // "maj" and is not, and "C" leaves nothing and counts as major.
        minor = key.substring (root.length()).startsWith ("m") && ! key.substring (root.length()).startsWith ("maj");
        return midiNote (root + juce::String (octave));
    }

    double secondsOf (const DemoSound& sound)
    {
        // A loop needs a bpm above zero because of this division. 120 bpm gives 2 s, 90 bpm about
        // 2.67 s.
        if (sound.loop)
            return 4.0 * 60.0 / sound.bpm;   // one bar of 4/4

        switch (sound.voice)
        {
            case Voice::kick:    return 0.45;
            case Voice::snare:   return 0.3;
            case Voice::hat:     return 0.12;
            case Voice::openHat: return 0.4;
            case Voice::keys:    return 1.2;
            case Voice::bass:    return 1.0;
            case Voice::riser:   return 2.0;
            case Voice::drumLoop:
            case Voice::keysLoop:
            case Voice::bassLoop: break;
        }

        return 1.0;
    }

    /** Adds one hit of a voice at a sample offset, cut at the end of the buffer. */
    void addHit (std::vector<float>& out, size_t start, Voice voice, double pitch, double seconds, juce::Random& noise, float gain)
    {
        // The inner min keeps the unsigned subtraction from wrapping when start lies past the end;
        // count is then 0 and nothing is written.
        const auto count = std::min (out.size() - std::min (out.size(), start), (size_t) (seconds * sampleRate));
        float lowpassed = 0.0f, previousNoise = 0.0f;
        double phase = 0.0;

        for (size_t i = 0; i < count; ++i)
        {
            const auto t = (double) i / sampleRate;
            // One number is drawn per sample for every voice, tonal ones included, so a hit moves
            // the shared generator on by its sample count. Reordering hits or changing their
            // length therefore alters the noise of those that follow.
            const auto white = noise.nextFloat() * 2.0f - 1.0f;
            double value = 0.0;

            switch (voice)
            {
                // The phase is summed sample by sample because the frequency moves. It starts at
                // five times the pitch, 260 Hz for a pitch of 52, and falls towards the pitch
                // itself.
                case Voice::kick:
                    // A sine whose pitch falls fast from a click down to its body.
                    phase += twoPi * (pitch + 4.0 * pitch * std::exp (-t * 35.0)) / sampleRate;
                    value = std::sin (phase) * std::exp (-t * 7.0);
                    break;

                case Voice::snare:
                    value = 0.65 * white * std::exp (-t * 18.0) + 0.35 * std::sin (twoPi * 185.0 * t) * std::exp (-t * 28.0);
                    break;

                case Voice::hat:
                case Voice::openHat:
                    // Differenced noise: a cheap high-pass.
                    value = (white - previousNoise) * 0.5 * std::exp (-t * (voice == Voice::hat ? 45.0 : 9.0));
                    // Two neighbours in the range -1 to 1 can differ by up to 2, which the factor
                    // 0.5 above brings back into range.
                    previousNoise = white;
                    break;

                case Voice::keys:
                    // The pitch is constant here, so the partials can be computed straight from t.
                    // The last factor fades the note in over 5 ms.
                    value = (std::sin (twoPi * pitch * t) + 0.5 * std::sin (twoPi * 2.0 * pitch * t)
                             + 0.25 * std::sin (twoPi * 3.0 * pitch * t) + 0.12 * std::sin (twoPi * 4.0 * pitch * t))
                            * std::exp (-t * 3.0) * std::min (1.0, t / 0.005);
                    break;

                case Voice::bass:
                    // The note starts 30 percent sharp and settles within a fraction of a second,
                    // so the phase has to accumulate here too. The tanh flattens the peaks of the
                    // sine, which adds overtones.
                    phase += twoPi * pitch * (1.0 + 0.3 * std::exp (-t * 40.0)) / sampleRate;
                    value = std::tanh (1.8 * std::sin (phase)) * std::exp (-t * 2.5) * std::min (1.0, t / 0.003);
                    break;

                case Voice::riser:
                {
                    // Noise through a one-pole low-pass whose corner rises over the sound.
                    const auto corner = 200.0 + 8000.0 * t / seconds;
                    // The corner climbs from 200 to about 8,200 Hz, which takes k from about 0.03
                    // to 0.69. A larger k lets lowpassed follow the noise more closely, so the
                    // sound brightens as it grows louder.
                    const auto k = (float) (1.0 - std::exp (-twoPi * corner / sampleRate));
                    lowpassed += k * (white - lowpassed);
                    value = lowpassed * (t / seconds);
                    break;
                }

                // Loop voices add nothing here; synthesise builds them out of the single voices.
                case Voice::drumLoop:
                case Voice::keysLoop:
                case Voice::bassLoop:
                    break;
            }

            // Adding instead of assigning lets overlapping hits mix. The sum may pass full scale,
            // which synthesise corrects at the end.
            out[start + i] += gain * (float) value;
        }
    }

    std::vector<float> synthesise (const DemoSound& sound)
    {
        // Rounded to the nearest sample: a bar at 120 bpm takes 88,200 samples, and one at 174 bpm
        // takes 60,828 for a computed 60,827.59.
        std::vector<float> out ((size_t) std::llround (secondsOf (sound) * sampleRate), 0.0f);
        juce::Random noise (sound.path.hashCode64());
        const auto beat = sound.loop ? 60.0 / sound.bpm : 0.0;
        // Turns a position in beats into a sample offset, dropping the fraction. At 120 bpm, beat
        // 2.5 is sample 55,125.
        auto at = [&] (double beats) { return (size_t) (beats * beat * sampleRate); };

        switch (sound.voice)
        {
            case Voice::drumLoop:
            {
                // Drawn before any hit, so it depends on the path alone. 0 keeps the basic
                // pattern, 1 adds a kick at beat 1.75, and 2 adds one at beat 3.5 and opens the
                // last hat.
                const auto variant = (int) (noise.nextInt (3));

                for (double b : { 0.0, 2.0, 2.5 })
                    addHit (out, at (b), Voice::kick, 52.0, 0.45, noise, 1.0f);

                if (variant > 0)
                    addHit (out, at (variant == 1 ? 1.75 : 3.5), Voice::kick, 52.0, 0.45, noise, 0.8f);

                for (double b : { 1.0, 3.0 })
                    addHit (out, at (b), Voice::snare, 0.0, 0.3, noise, 0.8f);

                // At 120 bpm an open hat on the last eighth has 0.25 s of the bar left for its 0.4
                // s; addHit cuts the rest, so the loop keeps its exact length.
                for (int eighth = 0; eighth < 8; ++eighth)
                    addHit (out, at (eighth * 0.5), eighth == 7 && variant == 2 ? Voice::openHat : Voice::hat, 0.0,
                            eighth == 7 && variant == 2 ? 0.4 : 0.12, noise, eighth % 2 == 0 ? 0.5f : 0.35f);
                break;
            }

            case Voice::keysLoop:
            {
                bool minor = false;
                const auto root = keyRoot (sound.key, 3, minor);
                const int third = minor ? 3 : 4;
                // "Am" has root 57, which gives the notes 57, 60, 64 and then 62, 65, 69. Both
                // chords use the same third, so a minor key gets a minor subdominant.
                const int chords[2][3] { { 0, third, 7 }, { 5, 5 + third, 12 } };   // the tonic, then the subdominant

                // A chord lasts two beats plus 0.3 s, so the first rings on into the second, while
                // the second is cut at the end of the bar.
                for (int half = 0; half < 2; ++half)
                    for (auto interval : chords[half])
                        addHit (out, at (half * 2.0), Voice::keys, frequency (root + interval), 2.0 * beat + 0.3, noise, 0.4f);
                break;
            }

            case Voice::bassLoop:
            {
                bool minor = false;
                // The mode plays no part in this line, which uses only the root and the fourth
                // above it. "Am" gives note 33 (55 Hz) for half the bar, then 38 (about 73.4 Hz).
                const auto root = keyRoot (sound.key, 1, minor);

                for (int eighth = 0; eighth < 8; ++eighth)
                    addHit (out, at (eighth * 0.5), Voice::bass, frequency (root + (eighth >= 4 ? 5 : 0)), 0.5 * beat, noise, 0.8f);
                break;
            }

            case Voice::kick:
            case Voice::snare:
            case Voice::hat:
            case Voice::openHat:
            case Voice::keys:
            case Voice::bass:
            case Voice::riser:
                // Snares, hats and risers are defined with a pitch of 0, which their formulas do
                // not read.
                addHit (out, 0, sound.voice, sound.pitchHz, secondsOf (sound), noise, 1.0f);
                break;
        }

        float peak = 0.0f;

        for (auto v : out)
            peak = std::max (peak, std::abs (v));

        // One factor for the whole buffer keeps the balance between hits and puts the loudest
        // sample at peakLevel: a peak of 1.6 halves everything. A silent buffer is skipped, as it
        // would divide by zero.
        if (peak > 0.0f)
            for (auto& v : out)
                v *= peakLevel / peak;

        return out;
    }

    //==========================================================================
    struct PackMaker
    {
        DemoPackDefinition pack;

        void oneShot (const juce::String& path, Voice voice, double pitch, const juce::String& category,
                      const juce::String& browse, const juce::String& key = {})
        {
            DemoSound s;
            s.path = path;
            // "Kicks/Kick 01.wav" gives the title "Kick 01".
            s.title = path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
            s.category = category;
            s.browseCategory = browse;
            s.tags = { category, "One Shot" };
            s.key = key;
            s.voice = voice;
            s.pitchHz = pitch;
            pack.sounds.push_back (s);
        }

        void loop (const juce::String& path, Voice voice, int bpm, const juce::String& key, const juce::String& category,
                   const juce::String& browse)
        {
            // The pitch stays at its default: keys and bass loops take their notes from the key,
            // and drum loops use fixed pitches.
            DemoSound s;
            s.path = path;
            s.title = path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
            s.category = category;
            s.browseCategory = browse;
            s.tags = { category, "Loops" };
            s.key = key;
            s.bpm = bpm;
            s.loop = true;
            s.voice = voice;
            pack.sounds.push_back (s);
        }
    };

    juce::String twoDigits (int n) { return juce::String (n).paddedLeft ('0', 2); }

    std::vector<DemoPackDefinition> makeDefinitions()
    {
        std::vector<DemoPackDefinition> packs;

        {
            PackMaker m;
            m.pack = { "pack-lofi-keys", "Lo-Fi Keys", "WAV", "Royalty free", "2024-02-20",
                       "/api/downloadPack?product=pack-lofi-keys", { "Keys", "Lo-Fi" }, false, 0, {} };

            // Dropping the last character removes the octave digit, so "C3" is listed in key "C".
            // This relies on octaves of one digit.
            for (const auto* note : { "C3", "D3", "E3", "F3", "G3", "A3", "B3", "C4" })
                m.oneShot ("Keys/One Shots/Rhodes " + juce::String (note) + ".wav", Voice::keys, frequency (midiNote (note)),
                           "Keys", "Instruments", juce::String (note).dropLastCharacters (1));

            for (const auto* note : { "A1", "C2", "E1", "G1" })
                m.oneShot ("Bass/One Shots/Sub " + juce::String (note) + ".wav", Voice::bass, frequency (midiNote (note)),
                           "Bass", "Bass & 808", juce::String (note).dropLastCharacters (1));

            const std::pair<int, const char*> keyLoops[] { { 75, "Bbm" }, { 90, "Am" }, { 90, "Dm" }, { 90, "C" },
                                                          { 120, "F#m" }, { 120, "Ebm" }, { 120, "G" }, { 120, "Cmaj" } };
            // Runs on across the tempos instead of restarting at each, so these loops are numbered
            // 01 to 08.
            int n = 0;

            for (const auto& [bpm, key] : keyLoops)
                m.loop ("Loops/" + juce::String (bpm) + "/Dusty Keys " + juce::String (bpm) + " " + key + " " + twoDigits (++n) + ".wav",
                        Voice::keysLoop, bpm, key, "Keys", "Instruments");

            for (const auto& [bpm, key] : { std::pair<int, const char*> { 90, "Am" }, { 90, "Dm" }, { 120, "F#m" }, { 120, "G" } })
                m.loop ("Bass/Loops/" + juce::String (bpm) + "/Soft Bass " + juce::String (bpm) + " " + key + ".wav",
                        Voice::bassLoop, bpm, key, "Bass", "Bass & 808");

            packs.push_back (m.pack);
        }

        {
            PackMaker m;
            m.pack = { "pack-drum-breaks", "Drum Breaks Vol. 1", "WAV", "Royalty free", "2023-11-02",
                       "/api/downloadPack?product=pack-drum-breaks", { "Drums", "Breaks" }, false, 6, {} };

            // The pitches rise in steps of 5 Hz, from 50 Hz for the first kick to 85 Hz for the
            // eighth.
            for (int i = 1; i <= 8; ++i)
                m.oneShot ("Kicks/Kick " + twoDigits (i) + ".wav", Voice::kick, 45.0 + 5.0 * i, "Kicks", "Drums");

            // These share every voice setting; the number in the path changes the seed, and with
            // it the noise that tells them apart.
            for (int i = 1; i <= 6; ++i)
                m.oneShot ("Snares/Snare " + twoDigits (i) + ".wav", Voice::snare, 0.0, "Snares", "Drums");

            for (int i = 1; i <= 4; ++i)
                m.oneShot ("Hats/Closed Hat " + twoDigits (i) + ".wav", Voice::hat, 0.0, "Hats", "Drums");

            for (int i = 1; i <= 2; ++i)
                m.oneShot ("Hats/Open Hat " + twoDigits (i) + ".wav", Voice::openHat, 0.0, "Hats", "Drums");

            // The path also seeds the drum pattern, so breaks at one tempo can differ in their
            // kicks and last hat.
            for (int bpm : { 90, 120, 174 })
                for (int i = 1; i <= 3; ++i)
                    m.loop ("Loops/" + juce::String (bpm) + "/Break " + juce::String (bpm) + " " + twoDigits (i) + ".wav",
                            Voice::drumLoop, bpm, {}, "Breaks", "Drums");

            packs.push_back (m.pack);
        }

        {
            PackMaker m;
            m.pack = { "pack-starter-free", "Starter Kit (Free)", "WAV", "Royalty free", "2024-05-14",
                       "/api/downloadPack/pack-starter-free", { "Drums", "Bass", "FX" }, true, 9, {} };

            for (int i = 1; i <= 4; ++i)
                m.oneShot ("Drums/Kicks/Kick Starter " + twoDigits (i) + ".wav", Voice::kick, 50.0 + 4.0 * i, "Kicks", "Drums");

            for (int i = 1; i <= 3; ++i)
                m.oneShot ("Drums/Snares/Snare Starter " + twoDigits (i) + ".wav", Voice::snare, 0.0, "Snares", "Drums");

            for (int i = 1; i <= 3; ++i)
                m.oneShot ("Drums/Hats/Hat Starter " + twoDigits (i) + ".wav", Voice::hat, 0.0, "Hats", "Drums");

            for (const auto* note : { "C1", "F1", "G1" })
                m.oneShot ("Bass/808 " + juce::String (note) + ".wav", Voice::bass, frequency (midiNote (note)), "808", "Bass & 808",
                           juce::String (note).dropLastCharacters (1));

            for (int i = 1; i <= 2; ++i)
                m.oneShot ("FX/Riser " + twoDigits (i) + ".wav", Voice::riser, 0.0, "Risers", "FX");

            m.loop ("Loops/100/Starter Beat 100 01.wav", Voice::drumLoop, 100, {}, "Beats", "Drums");
            m.loop ("Loops/100/Starter Beat 100 02.wav", Voice::drumLoop, 100, {}, "Beats", "Drums");
            m.loop ("Loops/100/Starter Keys 100 Cm.wav", Voice::keysLoop, 100, "Cm", "Keys", "Instruments");
            m.loop ("Loops/140/Starter Bass 140 Gm.wav", Voice::bassLoop, 140, "Gm", "Bass", "Bass & 808");
            m.loop ("Loops/140/Starter Beat 140 01.wav", Voice::drumLoop, 140, {}, "Beats", "Drums");

            packs.push_back (m.pack);
        }

        return packs;
    }
} // namespace

const std::vector<DemoPackDefinition>& demoPackDefinitions()
{
    // Built on the first call; C++ makes other threads wait until that is done. The reference
    // stays valid until the program exits.
    static const auto packs = makeDefinitions();
    return packs;
}

juce::MemoryBlock renderDemoSound (const DemoSound& sound)
{
    const auto samples = synthesise (sound);
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());

    // Declared before the writer so that it outlives the stream that writes into it, on the early
    // return too.
    juce::MemoryBlock wav;
    juce::WavAudioFormat format;
    // The writer owns and deletes the stream; the block stays ours.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false),
                                                                             sampleRate, 1, bitsPerSample, {}, 0));

    // An empty block is the sign of failure, and buildDemoPackZip checks for it.
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return {};

    writer.reset();   // finishes the header
    return wav;
}

juce::Result buildDemoPackZip (const DemoPackDefinition& pack, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create " + target.getParentDirectory().getFullPathName());

    juce::ZipFile::Builder builder;
    juce::StringArray folders;
    const juce::Time stamp (2024, 0, 15, 12, 0);   // fixed, so a rebuilt archive has the same bytes

    // Every folder above every sound ("Loops/", "Loops/120/"), as archivers list them.
    for (const auto& sound : pack.sounds)
        for (int slash = sound.path.indexOfChar ('/'); slash > 0; slash = sound.path.indexOfChar (slash + 1, '/'))
            folders.addIfNotAlreadyThere (sound.path.substring (0, slash + 1));

    // Sorting puts a parent before its children, "Loops/" before "Loops/120/", whatever order the
    // sounds come in.
    folders.sort (false);

    // The trailing slash in the name marks a folder, so the entry has no data. The builder takes
    // ownership of the streams handed to it.
    for (const auto& folder : folders)
        builder.addEntry (new juce::MemoryInputStream (nullptr, 0, false), 0, folder, stamp);

    for (const auto& sound : pack.sounds)
    {
        auto wav = renderDemoSound (sound);

        if (wav.isEmpty())
            return juce::Result::fail ("cannot render " + sound.path);

        // Level 0 stores the WAV bytes uncompressed. The rendered sounds stay in memory until the
        // builder has written them.
        builder.addEntry (new juce::MemoryInputStream (std::move (wav)), pack.compressionLevel, sound.path, stamp);
    }

    // A sibling of the target stays on the same volume, so the final move can be a rename. The
    // random name keeps simultaneous builds from writing to one file.
    const auto temporary = target.getSiblingFile ("." + juce::Uuid().toDashedString() + ".part");

    {
        juce::FileOutputStream out (temporary);
        auto written = out.openedOk() && builder.writeToStream (out, nullptr);

        if (written)
        {
            // Flushing pushes out the buffered bytes first, so the status also covers an error in
            // the last write, such as a full disk.
            out.flush();
            written = out.getStatus().wasOk();
        }

        if (! written)
        {
            temporary.deleteFile();
            return juce::Result::fail ("cannot write " + temporary.getFullPathName());
        }
    }

    // The stream's scope has ended, so the file is closed before it moves. The target name is
    // touched only once the archive is complete.
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return juce::Result::fail ("cannot move the archive to " + target.getFullPathName());
    }

    return juce::Result::ok();
}

} // namespace brisel::orvolite::devservice
