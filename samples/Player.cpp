/*
 * Plays one preview at a time, taking it from a row to audible sound in asynchronous steps. play
 * asks the fetcher for a file, previewArrived opens the device and hands the file to the opening
 * pool, and soundOpened connects the finished reader to the transport and starts it. Each step
 * carries the request number it was started with, and a newer play or a close raises that number
 * so that late answers are ignored. The alive flag does the same for answers that arrive after
 * destruction. Listeners learn of changes through notify.
 */
#include "samples/Player.h"

#include "base/LogRedaction.h"
#include "samples/AudioHeader.h"
#include "samples/SampleFetcher.h"

namespace brisel::orvolite::samples
{

namespace
{
    static constexpr int timerHz = 30;
    static constexpr int readAheadSamples = 32768;
    static constexpr int largestChannelCount = 2;
    static constexpr int outputChannels = 2;
    static constexpr double endSlackSeconds = 0.01;
    static constexpr int readAheadStopWaitMs = 2000;
    static constexpr int trialBlock = 4096;
    static constexpr juce::int64 trialSamples = 65536;

    /** The reader for the file, or null when its header is refused, no format reads it, or its
        first stretch cannot be decoded before the deadline. Runs on the opening thread. */
    std::unique_ptr<juce::AudioFormatReader> openSound (juce::AudioFormatManager& formats, const juce::File& file,
                                                        double deadlineMs)
    {
        // The framework's readers trust the header they find, so it is checked first.
        if (! checkAudioHeader (file).ok)
            return {};

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        // The channel count comes from the file, so the buffer is limited to 64 channels however
        // many the header claims.
        juce::AudioBuffer<float> buffer ((int) juce::jmin (reader->numChannels, 64u), trialBlock);
        const auto end = juce::jmin (trialSamples, reader->lengthInSamples);

        for (juce::int64 at = 0; at < end; at += trialBlock)
        {
            // The clock is read between blocks, so a single slow read is not interrupted but is
            // noticed afterwards. At most 65536 / 4096 = 16 blocks are decoded.
            if (juce::Time::getMillisecondCounterHiRes() > deadlineMs)
                return {};

            reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) trialBlock, end - at), at, true, true);
        }

        // The last read may itself have passed the deadline, and the loop does not run at all for
        // an empty sound, so the time is checked once more.
        if (juce::Time::getMillisecondCounterHiRes() > deadlineMs)
            return {};

        return reader;
    }
} // namespace

Player::Player (SampleFetcher& fetcherToUse)
    : fetcher (fetcherToUse), alive (std::make_shared<std::atomic<bool>> (true))
{
    formatManager.registerBasicFormats();
}

Player::~Player()
{
    // The flag falls first, so callbacks still queued on the message thread return without
    // touching the player. Opening jobs use formatManager, which is why the pool is cleared here,
    // before the members are destroyed.
    alive->store (false);
    close();
    openPool.removeAllJobs (true, readAheadStopWaitMs);
    readAheadThread.stopThread (readAheadStopWaitMs);
}

void Player::addListener (Listener* listener)    { listeners.add (listener); }
void Player::removeListener (Listener* listener) { listeners.remove (listener); }

// g++ 12 takes the framework's on-stack iterator, which the list unlinks before returning, for a
// dangling pointer (a false report seen only with optimisation).
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ == 12
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
void Player::notify()
{
    listeners.call ([] (Listener& l) { l.playerChanged(); });
}
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ == 12
 #pragma GCC diagnostic pop
#endif

// The timer runs from here because the transport stops by itself at the end of a sound, and
// timerCallback is what brings playing back in line with it.
void Player::startPlayback()
{
    transport.start();
    playing = true;
    startTimerHz (timerHz);
}

// A row that is already loaded is only moved and, if needed, started again. Any other row replaces
// the current sound, and so does the current row while its reader is not there yet, which starts a
// new request.
void Player::play (const Row& row, double startFraction)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (row.id == current.id && isLoaded())
    {
        if (lengthSeconds > 0.0)
        {
            transport.setPosition (juce::jlimit (0.0, lengthSeconds, startFraction * lengthSeconds));
            notify();
        }

        if (! playing)
        {
            if (lengthSeconds > 0.0 && transport.getCurrentPosition() >= lengthSeconds - endSlackSeconds)
                transport.setPosition (0.0);

            startPlayback();
            notify();
        }

        return;
    }

    transport.stop();
    // The transport keeps a plain pointer to the reader source, so it must let go before the
    // source is destroyed.
    transport.setSource (nullptr);
    readerSource.reset();

    current = row;
    playing = false;
    loading = true;
    errorText = {};
    lengthSeconds = 0.0;
    // Raising the number makes answers to earlier requests stale. Listeners are told before the
    // fetcher is asked, so they see the loading state even if the answer comes at once.
    const auto forRequest = ++requestId;
    notify();

    fetcher.requestPreview (row, [this, forRequest, startFraction, flag = alive] (const juce::File& file, const juce::String& error)
    {
        // The flag is captured as its own shared copy, so it can be tested even when this no
        // longer exists.
        if (flag->load())
            previewArrived (forRequest, startFraction, file, error);
    });
}

void Player::previewArrived (int forRequest, double fraction, const juce::File& file, const juce::String& error)
{
    if (forRequest != requestId)
        return;

    loading = false;

    if (file == juce::File())
    {
        errorText = error.isNotEmpty() ? error : juce::String ("This sample could not be played.");
        notify();
        return;
    }

    fetcher.setPlayingFile (file);

    if (! openDevice())
    {
        notify();
        return;
    }

    // Still loading until the opening thread answers; a newer request or close makes it stale.
    loading = true;
    // The limit counts from here, so time spent waiting in the pool is part of it.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + openTimeLimitMs;

    openPool.addJob ([this, forRequest, fraction, file, deadline, flag = alive]
    {
        // The callback must be copyable, which a unique_ptr is not, so the reader travels inside a
        // shared_ptr. If the answer turns out to be stale, the reader is freed with the last copy.
        auto opened = std::make_shared<std::unique_ptr<juce::AudioFormatReader>> (
            flag->load() ? openSound (formatManager, file, deadline) : nullptr);

        juce::MessageManager::callAsync ([this, forRequest, fraction, file, flag, opened]
        {
            if (flag->load() && forRequest == requestId)
                soundOpened (fraction, file, std::move (*opened));
        });
    });
}

void Player::soundOpened (double fraction, const juce::File& file, std::unique_ptr<juce::AudioFormatReader> reader)
{
    loading = false;

    if (reader != nullptr)
    {
        const auto sampleRate = reader->sampleRate;
        // Detached before the assignment below, which destroys any earlier source. The new source
        // takes ownership of the reader.
        transport.setSource (nullptr);
        readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        readerSource->setLooping (looping);

        // Started with the first sound and stopped on close: an idle read-ahead thread still wakes
        // twice a second.
        if (! readAheadThread.isThreadRunning())
            readAheadThread.startThread (juce::Thread::Priority::normal);

        // Passing the file's own rate lets the transport resample: a 44.1 kHz sound keeps its
        // pitch on a 48 kHz device.
        transport.setSource (readerSource.get(), readAheadSamples, &readAheadThread, sampleRate, largestChannelCount);

        // The transport derives its length from the device's sample rate, so openDevice must have
        // connected it before this point.
        lengthSeconds = transport.getLengthInSeconds();

        if (fraction > 0.0 && lengthSeconds > 0.0)
            transport.setPosition (juce::jlimit (0.0, lengthSeconds, fraction * lengthSeconds));

        startPlayback();
    }
    else
    {
        errorText = "This file's format is not supported.";
        logRedacted ("[Player] okunamayan bicim: " + file.getFileName());
    }

    notify();
}

bool Player::openDevice()
{
    if (deviceOpen)
        return true;

    const auto error = deviceManager.initialiseWithDefaultDevices (0, outputChannels);

    // With no device at all the framework reports no error but opens nothing.
    if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
    {
        errorText = "No audio output device is available.";
        logRedacted ("[Player] ses cihazi acilamadi: " + error);
        return false;
    }

    sourcePlayer.setSource (&transport);
    deviceManager.addAudioCallback (&sourcePlayer);
    deviceOpen = true;
    logRedacted ("[Player] ses cihazi acildi");
    return true;
}

void Player::toggle (const Row& row)
{
    // Toggling a paused row goes through play with fraction 0 and so starts it over; resume is the
    // call that continues from the position.
    JUCE_ASSERT_MESSAGE_THREAD

    if (row.id != current.id || ! (playing || loading))
    {
        play (row, 0.0);
        return;
    }

    transport.stop();
    playing = false;
    notify();
}

void Player::pause()
{
    JUCE_ASSERT_MESSAGE_THREAD
    transport.stop();
    playing = false;
    notify();
}

void Player::resume()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isLoaded())
        return;

    // A sound within 0.01 s of its end counts as finished, since starting it there would stop
    // again almost at once. With a length of 2 s, a position of 1.995 s restarts from 0 and 1.5 s
    // continues.
    if (lengthSeconds > 0.0 && transport.getCurrentPosition() >= lengthSeconds - endSlackSeconds)
        transport.setPosition (0.0);

    startPlayback();
    notify();
}

void Player::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    transport.stop();
    transport.setPosition (0.0);
    playing = false;
    stopTimer();
    notify();
}

void Player::seek (double fraction)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (lengthSeconds <= 0.0)
        return;

    transport.setPosition (juce::jlimit (0.0, lengthSeconds, fraction * lengthSeconds));
    notify();
}

void Player::setLooping (bool shouldLoop)
{
    JUCE_ASSERT_MESSAGE_THREAD
    looping = shouldLoop;

    // Applies to the loaded sound at once; soundOpened passes the stored value to each later one.
    if (readerSource != nullptr)
        readerSource->setLooping (shouldLoop);

    notify();
}

double Player::getProgress() const
{
    if (lengthSeconds <= 0.0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, transport.getCurrentPosition() / lengthSeconds);
}

double Player::getPositionSeconds() const
{
    return transport.getCurrentPosition();
}

void Player::close()
{
    stopTimer();
    transport.stop();
    // Taken apart from the user end: the transport lets go of the source, the source is destroyed,
    // and only then does its read-ahead thread stop. Calling this with nothing open is fine, as
    // the device part is skipped.
    transport.setSource (nullptr);
    readerSource.reset();
    readAheadThread.stopThread (readAheadStopWaitMs);

    if (deviceOpen)
    {
        deviceManager.removeAudioCallback (&sourcePlayer);
        sourcePlayer.setSource (nullptr);
        deviceManager.closeAudioDevice();
        deviceOpen = false;
        logRedacted ("[Player] ses cihazi kapatildi");
    }

    current = Row();
    playing = false;
    loading = false;
    lengthSeconds = 0.0;
    ++requestId;
    notify();
}

void Player::timerCallback()
{
    // Reached when the sound ended by itself. The timer stops, and the notify below still reports
    // that last change.
    if (playing && ! transport.isPlaying())
    {
        playing = false;
        stopTimer();
    }

    notify();
}

} // namespace brisel::orvolite::samples
