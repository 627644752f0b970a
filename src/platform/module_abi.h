// The calling convention of functions exported by foreign modules (provider modules): stdcall on
// 32-bit Windows, where the called function removes its own arguments from the stack and the
// modules voice libraries ship are built that way; the platform's ordinary C convention
// elsewhere. Usable from C and C++.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define CALVOR_MODULE_CALL __stdcall
#else
#define CALVOR_MODULE_CALL
#endif
