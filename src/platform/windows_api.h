// Calvor platform layer internals: <windows.h> without its min and max macros and its rarely used
// parts, for the Windows side (and the test support that talks to Windows itself).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
