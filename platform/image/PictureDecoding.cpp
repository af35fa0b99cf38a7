/*
 * Turns PNG or JPEG bytes held in memory into a software-backed image, choosing the decoder from
 * the leading bytes. Both decoders read the header, pass the announced size through the same limit
 * check, and allocate pixels after that. The PNG path decodes straight into the image, while the
 * JPEG path fills a plain RGB buffer first because its library reports fatal errors by jumping out
 * of the call. Failures along either path come back as a null image, so callers test the image for
 * validity and get no reason. No state is shared between calls.
 */
#include "platform/image/PictureDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <jpeglib.h>

namespace brisel::orvolite::platform
{

namespace
{
    // Both sides are at least 1 and at most maxSide, and the product is taken in 64 bits so it
    // cannot wrap for sides of that size. With the default limits 8192 x 8192 is exactly 2^26
    // pixels and passes, while 16384 x 8192 passes the side test and fails on pixels.
    bool sizeAllowed (juce::int64 width, juce::int64 height, int maxSide, juce::int64 maxPixels)
    {
        return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
    }

    juce::Image decodePng (const void* data, size_t numBytes, int maxSide, juce::int64 maxPixels)
    {
        png_image png;
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;

        // This reads the header alone, so width and height are known while nothing has been
        // decoded. On failure libpng has already released its state, hence no free here.
        if (png_image_begin_read_from_memory (&png, data, numBytes) == 0)
            return {};

        if (! sizeAllowed (png.width, png.height, maxSide, maxPixels))
        {
            png_image_free (&png);
            return {};
        }

        png.format = PNG_FORMAT_BGRA; // the byte order of the framework's ARGB pixels
        juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false, juce::SoftwareImageType());
        bool ok = false;

        {
            juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);

            // libpng will write four bytes per pixel, so the read is skipped for any other pixel
            // layout. The image's own line stride is passed because rows may be padded.
            if (bits.pixelStride == 4)
                ok = png_image_finish_read (&png, nullptr, bits.data, (png_int_32) bits.lineStride, nullptr) != 0;

            // libpng delivers straight alpha here, but the framework's ARGB pixels hold colour
            // already multiplied by alpha; without this pass translucent edges would draw too
            // bright.
            if (ok)
                for (int y = 0; y < bits.height; ++y)
                    for (int x = 0; x < bits.width; ++x)
                        reinterpret_cast<juce::PixelARGB*> (bits.getPixelPointer (x, y))->premultiply();
        }

        // Needed when the stride test skipped the read; after a finished read there is nothing
        // left to release and the call does no harm.
        png_image_free (&png);
        return ok ? image : juce::Image();
    }

    struct JpegErrors
    {
        // Must stay the first member: jpegFailed receives a pointer to the manager and casts it to
        // the whole struct to reach the jump buffer.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    // libjpeg's error_exit hook must not return to the library, so this jumps back to the setjmp
    // in decodeJpegRgb, which cleans up and reports failure.
    void jpegFailed (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }

    void jpegQuiet (j_common_ptr) {}
    // Warnings (a damaged or cut-short scan) are counted, not printed.
    void jpegQuietLevel (j_common_ptr info, int level)
    {
        // Negative levels are warnings about corrupt data; zero and above are trace messages and
        // are ignored. The count decides the result at the end of decodeJpegRgb.
        if (level < 0)
            ++info->err->num_warnings;
    }

    // Plain C state only between setjmp and longjmp; the rows go to the caller's buffer.
    bool decodeJpegRgb (const unsigned char* data, size_t numBytes, int maxSide, juce::int64 maxPixels,
                        std::vector<unsigned char>& rgb, int& width, int& height)
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFailed;
        errors.manager.output_message = jpegQuiet;
        errors.manager.emit_message = jpegQuietLevel;

        // Set before the decompressor is created, so that errors from any later library call land
        // here. The frame must still be active when the jump happens, which is why setup and
        // decoding share one function.
        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, data, (unsigned long) numBytes);
        jpeg_read_header (&info, TRUE);

        if (! sizeAllowed (info.image_width, info.image_height, maxSide, maxPixels))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        // Set after the header is read, which fills in default output settings, and before
        // decompression starts, which fixes them. A colour space the library cannot convert to RGB
        // ends in the error jump.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        if (info.output_components != 3)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        width = (int) info.output_width;
        height = (int) info.output_height;
        // Rows are packed without padding. A 100 x 50 picture takes 15000 bytes, and row 2 starts
        // at byte 600.
        rgb.resize ((size_t) width * (size_t) height * 3);

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = rgb.data() + (size_t) info.output_scanline * (size_t) width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }

        // Finishing reads on to the end marker and can still raise warnings, so the count is
        // examined after it.
        jpeg_finish_decompress (&info);

        // A damaged or cut-short file decodes with warnings (grey fill); that is not the picture.
        const bool clean = errors.manager.num_warnings == 0;
        jpeg_destroy_decompress (&info);
        return clean;
    }

    juce::Image decodeJpeg (const void* data, size_t numBytes, int maxSide, juce::int64 maxPixels)
    {
        std::vector<unsigned char> rgb;
        int width = 0, height = 0;

        if (! decodeJpegRgb (static_cast<const unsigned char*> (data), numBytes, maxSide, maxPixels, rgb, width, height))
            return {};

        juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        const auto* source = rgb.data();

        // The source pointer runs through the packed rows while the destination address comes from
        // the bitmap, whose stride may differ. setARGB puts the channels in the framework's memory
        // order.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, source += 3)
                reinterpret_cast<juce::PixelRGB*> (bits.getPixelPointer (x, y))->setARGB (0xff, source[0], source[1], source[2]);

        return image;
    }
} // namespace

juce::Image decodePicture (const void* data, size_t numBytes, int maxSide, juce::int64 maxPixels)
{
    if (data == nullptr || numBytes < 4)
        return {};

    const auto* p = static_cast<const unsigned char*> (data);
    static const unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

    // The length is tested first so the comparison stays inside the data; inputs of 4 to 7 bytes
    // fall through to the JPEG test.
    if (numBytes >= sizeof (pngSignature) && std::memcmp (p, pngSignature, sizeof (pngSignature)) == 0)
        return decodePng (data, numBytes, maxSide, maxPixels);

    if (p[0] == 0xff && p[1] == 0xd8)
        return decodeJpeg (data, numBytes, maxSide, maxPixels);

    // GIFs are not decoded: the framework's GIF reader writes past its buffers on crafted LZW data
    // and allocates a frame's claimed size unchecked, and there is no other GIF decoder here.
    return {};
}

} // namespace brisel::orvolite::platform
