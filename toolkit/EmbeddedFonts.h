#pragma once

// The four monospaced faces as plain TrueType data, compiled in at build time (not in the resource table).

namespace brisel::ui::embeddedfonts
{
    extern const char* regular;    extern const int regularSize;
    extern const char* bold;       extern const int boldSize;
    extern const char* extraBold;  extern const int extraBoldSize;
    extern const char* medium;     extern const int mediumSize;
}
