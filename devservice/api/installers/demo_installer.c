/* A stand-in installer: a real Windows program that only says which product it stands for. */
#include <windows.h>

#ifndef ORVO_DEMO_PRODUCT
#define ORVO_DEMO_PRODUCT "demo"
#endif

int WINAPI WinMain (HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void) instance; (void) previous; (void) commandLine; (void) show;
    MessageBoxA (NULL, "Stand-in installer of " ORVO_DEMO_PRODUCT ". It installs nothing.", "Brisel Orvo demo", MB_OK);
    return 0;
}
