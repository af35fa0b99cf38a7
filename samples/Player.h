#pragma once

#include "platform/WorkerPool.h"
#include "samples/Row.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace brisel::orvolite::samples
{

class SampleFetcher;

/** Plays one preview at a time through the default audio output, which it opens with the first sound
    that arrives and keeps open until close. Message thread only; the audio device's thread and the
    read-ahead thread are the framework's own. */
class Player : public juce::Timer
{
public:
    /** Told synchronously on the message thread after every change and on every timer tick. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void playerChanged() = 0;
    };

    /** A player that asks the given fetcher, which must outlive it, for previews. */
    explicit Player (SampleFetcher& fetcherToUse);

    /** Drops any late preview answer, closes the device and stops the read-ahead thread. */
    ~Player() override;

    /** The player of the registered SampleServices. */
    static Player& getInstance();

    /** Plays the row from the fraction (0..1); a row not loaded yet is asked of the fetcher first. */
    void play (const Row& row, double startFraction);
    /** Another row, or nothing running: play from 0; the current row: pause it. */
    void toggle (const Row& row);
    void pause();
    /** Continues from the position (from 0 when the sound had ended); nothing when no sound is loaded. */
    void resume();
    /** Stops and rewinds; the sound stays loaded. */
    void stop();
    /** Moves to the fraction of the length; nothing while no length is known. */
    void seek (double fraction);
    /** Kept across sounds. */
    void setLooping (bool shouldLoop);

    /** Position / length in 0..1; 0 with nothing loaded. */
    double getProgress() const;
    double getPositionSeconds() const;

    /** Stops, closes the audio device and forgets the sound; an outstanding answer is dropped. */
    void close();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void timerCallback() override;

private:
    void previewArrived (int forRequest, double fraction, const juce::File& file, const juce::String& error);
    void soundOpened (double fraction, const juce::File& file, std::unique_ptr<juce::AudioFormatReader> reader);
    bool openDevice();
    void startPlayback();
    void notify();
    bool isLoaded() const { return readerSource != nullptr; }

    SampleFetcher& fetcher;

public:
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    juce::AudioTransportSource transport;
    juce::AudioFormatManager formatManager;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    juce::TimeSliceThread readAheadThread { "Brisel preview" };
    Row current;
    bool playing = false;
    bool loading = false;
    bool looping = false;
    bool deviceOpen = false;
    double lengthSeconds = 0.0;
    juce::String errorText;
    int requestId = 0;
    /** How long opening a sound (its header, the reader and a first stretch decoded) may take on
        the opening thread before the sound is given up. */
    double openTimeLimitMs = 5000.0;

private:
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<std::atomic<bool>> alive;
    // Sounds are opened here, off the message thread: a reader can take long on a crafted file.
    platform::WorkerPool openPool { 1, "Orvo sound open" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Player)
};

} // namespace brisel::orvolite::samples
