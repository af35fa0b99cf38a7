#pragma once

// The program's embedded resources (pictures and the display face), compiled in at build time and
// read in place. Each is reachable directly, as a block and its size, and by name.

namespace BinaryData
{
    extern const char* login_backdrop_blur_png;       extern const int login_backdrop_blur_pngSize;
    extern const char* googleg_png;                   extern const int googleg_pngSize;
    extern const char* talmoexpertposter2x_jpg;       extern const int talmoexpertposter2x_jpgSize;
    extern const char* talmoshotfirstopen2x_png;      extern const int talmoshotfirstopen2x_pngSize;
    extern const char* talmoshotchat2x_png;           extern const int talmoshotchat2x_pngSize;
    extern const char* talmoshotnumbers2x_png;        extern const int talmoshotnumbers2x_pngSize;
    extern const char* UnboundedSemiBold_ttf;         extern const int UnboundedSemiBold_ttfSize;
    extern const char* scene_braxo_jpg;               extern const int scene_braxo_jpgSize;
    extern const char* scene_glima_jpg;               extern const int scene_glima_jpgSize;
    extern const char* scene_toven_jpg;               extern const int scene_toven_jpgSize;
    extern const char* scene_skarde_jpg;              extern const int scene_skarde_jpgSize;
    extern const char* scene_ostrel_jpg;              extern const int scene_ostrel_jpgSize;

    /** Number of entries in the two tables below. */
    constexpr int namedResourceListSize = 12;

    /** The resource names, in table order. */
    extern const char* namedResourceList[];

    /** The source file names, parallel to namedResourceList: find a file name's index here and ask
        for the resource name at the same index. */
    extern const char* sourceFileNames[];

    /** The bytes of the named resource and their size, or nullptr with size 0 for an unknown, empty
        or null name. The bytes live for the whole run. */
    const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);
}
