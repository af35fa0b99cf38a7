// Writes the sound and picture seeds with the framework's own writers:
//     orvo_fuzz_media_seeds <corpus folder>   (fills <corpus>/audio and <corpus>/picture)
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace
{
    // A sine at half of full scale, so no sample clips. Channel c advances by 0.07 * (c + 1)
    // radians per sample: the first repeats about every 90 samples, the second about every 45,
    // which keeps stereo channels different.
    juce::AudioBuffer<float> tone (int channels, int samples)
    {
        juce::AudioBuffer<float> buffer (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.07f * (float) (c + 1)));

        return buffer;
    }

    // Returns false when the stream, the writer or the write itself fails; a failure can leave a
    // partial file behind.
    bool writeSound (juce::AudioFormat& format, const juce::File& file, double rate, int channels, int bits,
                     int samples, int quality = 0)
    {
        // An output stream on an existing file starts at its end, so without the delete a second
        // run would append to the old seed.
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, quality));

        // A format that refuses the rate, channels or depth gives no writer and does not take the
        // stream, which the unique_ptr then still frees.
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        const auto buffer = tone (channels, samples);
        // The writer is destroyed on return, which completes the file and closes the stream it
        // owns.
        return writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    }

    // A gradient, red across and green down. The colour steps fit a byte up to 16 pixels a side
    // (15 * 16 = 240); at 17 they would wrap to 0. Alpha also rises with x, from 40 to 172 over a
    // width of 12, so every pixel there is partly transparent.
    juce::Image picture (int w, int h, bool alpha)
    {
        juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 16), (juce::uint8) (y * 16), (juce::uint8) 90,
                                                      (juce::uint8) (alpha ? 40 + x * 12 : 255)));

        return image;
    }

    bool writePicture (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        // The open test comes first, so nothing is written to a stream that failed to open.
        return out.openedOk() && format.writeImageToStream (image, out);
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }

    // A relative argument is resolved against the working directory; an absolute one is taken as
    // it is.
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto audio = corpus.getChildFile ("audio");
    const auto pictures = corpus.getChildFile ("picture");
    audio.createDirectory();
    pictures.createDirectory();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    bool ok = true;

    // Once one seed fails, the && skips all later ones and the program ends with 1.
    ok = ok && writeSound (wav, audio.getChildFile ("stereo16.wav"), 44100, 2, 16, 300);
    ok = ok && writeSound (wav, audio.getChildFile ("mono24.wav"), 48000, 1, 24, 300);
    ok = ok && writeSound (wav, audio.getChildFile ("float32.wav"), 96000, 1, 32, 200);
    ok = ok && writeSound (aiff, audio.getChildFile ("stereo16.aiff"), 44100, 2, 16, 300);
    ok = ok && writeSound (aiff, audio.getChildFile ("mono24.aiff"), 22050, 1, 24, 300);
    ok = ok && writeSound (flac, audio.getChildFile ("stereo16.flac"), 44100, 2, 16, 600);
    ok = ok && writeSound (flac, audio.getChildFile ("mono24.flac"), 48000, 1, 24, 600);
    ok = ok && writeSound (ogg, audio.getChildFile ("mono.ogg"), 44100, 1, 16, 2000, 0);

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // The quality is kept in the format object, so it must be set before the JPEG is written.
    jpeg.setQuality (0.5f);

    ok = ok && writePicture (png, picture (12, 9, true), pictures.getChildFile ("alpha.png"));
    ok = ok && writePicture (png, picture (16, 4, false), pictures.getChildFile ("opaque.png"));
    ok = ok && writePicture (jpeg, picture (16, 16, false), pictures.getChildFile ("small.jpg"));

    if (! ok)
    {
        fprintf (stderr, "a seed could not be written\n");
        return 1;
    }

    return 0;
}
