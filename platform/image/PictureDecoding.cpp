#include "platform/image/PictureDecoding.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace brisel::orvolite::platform
{

namespace
{
    constexpr size_t maxPixels = size_t (1) << 26;   // 64 Mpx: far above any picture we show

    bool isPng (const void* data, size_t size)
    {
        static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        return size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
    }

    juce::Image decodePng (const void* data, size_t size)
    {
        png_image png;
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;

        if (png_image_begin_read_from_memory (&png, data, size) == 0)
            return {};

        if (png.width == 0 || png.height == 0 || (size_t) png.width * png.height > maxPixels)
        {
            png_image_free (&png);
            return {};
        }

        const bool hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
        png.format = PNG_FORMAT_RGBA;
        std::vector<png_byte> rgba (PNG_IMAGE_SIZE (png));

        if (png_image_finish_read (&png, nullptr, rgba.data(), 0, nullptr) == 0)
            return {};

        const int width = (int) png.width, height = (int) png.height;
        juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto* p = rgba.data() + ((size_t) y * (size_t) width + (size_t) x) * 4;
                pixels.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
            }

        return image;
    }

    bool isJpeg (const void* data, size_t size)
    {
        auto* b = static_cast<const unsigned char*> (data);
        return size >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
    }

    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf escape;
    };

    [[noreturn]] void jpegFailed (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->escape, 1);
    }

    void jpegQuiet (j_common_ptr) {}

    // Kept apart from decodeJpeg's locals so that nothing with a destructor lives across setjmp.
    bool readJpeg (jpeg_decompress_struct& info, const void* data, size_t size,
                   std::vector<unsigned char>& rgb, int& width, int& height)
    {
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);

        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK)
            return false;

        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        if (info.output_width == 0 || info.output_height == 0 || info.output_components != 3
             || (size_t) info.output_width * info.output_height > maxPixels)
            return false;

        width = (int) info.output_width;
        height = (int) info.output_height;
        rgb.resize ((size_t) width * (size_t) height * 3);

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = rgb.data() + (size_t) info.output_scanline * (size_t) width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }

        jpeg_finish_decompress (&info);

        // A damaged or cut-short file decodes with warnings (grey fill); that is not the picture.
        return info.err->num_warnings == 0;
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        std::vector<unsigned char> rgb;
        int width = 0, height = 0;
        jpeg_decompress_struct info;
        JpegErrors errors;
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFailed;
        errors.manager.output_message = jpegQuiet;
        jpeg_create_decompress (&info);

        bool ok = false;

        if (setjmp (errors.escape) == 0)
            ok = readJpeg (info, data, size, rgb, width, height);

        jpeg_destroy_decompress (&info);

        if (! ok)
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto* p = rgb.data() + ((size_t) y * (size_t) width + (size_t) x) * 3;
                pixels.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
            }

        return image;
    }
}

juce::Image decodePicture (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    if (isPng (data, size))
        return decodePng (data, size);

    if (isJpeg (data, size))
        return decodeJpeg (data, size);

    return juce::ImageFileFormat::loadFrom (data, size);
}

} // namespace brisel::orvolite::platform
