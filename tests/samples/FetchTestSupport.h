#pragma once

#include "devservice/DevService.h"
#include "samples/PackFolders.h"
#include "samples/Row.h"
#include "tests/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>

namespace brisel::orvolite::samples::testing
{

/** A zip of the given entries (name to bytes), deflated. */
inline std::string zipOf (const std::map<juce::String, std::string>& entries)
{
    juce::ZipFile::Builder builder;

    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 6, name, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return std::string ((const char*) out.getData(), out.getDataSize());
}

/** A 16-bit stereo WAV of a quiet tone. */
inline std::string wavOf (double seconds, double sampleRate = 44100.0)
{
    juce::MemoryBlock result;

    {
        auto* out = new juce::MemoryOutputStream (result, false);   // owned by the writer
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, sampleRate, 2, 16, {}, 0));
        const auto frames = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> buffer (2, frames);

        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, 0.1f * (float) std::sin (i * 0.05)), buffer.setSample (1, i, 0.0f);

        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    return std::string ((const char*) result.getData(), result.getSize());
}

/** A pack id no other test of the process uses (the remote reader caches per pack id). */
inline juce::String uniquePackId (const juce::String& stem)
{
    static std::atomic<int> counter { 0 };
    return stem + juce::String (++counter);
}

/** The stand-in as the API base: each pack's zip under "/storage/<pack>.zip" and an address
    endpoint "/api/downloadPack?product=<pack>" answering 302 to it. */
struct PackStorage
{
    PackStorage()
    {
        started = service.start();
        ::setenv ("API_BASE_URL", service.baseUrl().toRawUTF8(), 1);

        service.handle ("GET", "/api/downloadPack", [this] (const devservice::LoggedRequest& r)
        {
            return devservice::Reply::redirect (service.baseUrl() + "/storage/" + r.query ("product") + ".zip?sig=s");
        });
    }

    ~PackStorage() { ::unsetenv ("API_BASE_URL"); }

    void hostPack (const juce::String& packId, const std::map<juce::String, std::string>& entries)
    {
        service.hostBytes ("/storage/" + packId + ".zip", zipOf (entries));
        endpoints[packId] = "/api/downloadPack?product=" + packId;
    }

    int storageReads (const juce::String& packId) const { return (int) service.requestsTo ("/storage/" + packId + ".zip").size(); }

    devservice::DevService service;
    bool started = false;
    std::map<juce::String, juce::String> endpoints;
};

inline Row rowOf (const juce::String& packId, const juce::String& file, const juce::String& previewURL = {})
{
    Row row;
    row.packId = packId.toLowerCase();
    row.id = packId + ":" + (file.isNotEmpty() ? file : previewURL);
    row.file = file;
    row.previewURL = previewURL;
    return row;
}

} // namespace brisel::orvolite::samples::testing
