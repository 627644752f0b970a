// The exports of a provider module: plain C functions under these names, shared by the loader and
// by any module built against this header. On 32-bit Windows they use the stdcall convention and
// are exported under their plain names (no "@N" decoration).
#pragma once

#include "platform/module_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

// load: called once right after the module is loaded, with the module's folder (ending in its
// separator). The result is ignored.
typedef int(CALVOR_MODULE_CALL* ModuleLoadFn)(const char* module_dir);
// unload: called once before the module is released. The result is ignored.
typedef int(CALVOR_MODULE_CALL* ModuleUnloadFn)(void);
// getpcmdata / getfrqdata: an image owned by the module for the sample name (flags always 0),
// or null. getpcmdata gives a WAVE file image with the canonical 44-byte header; getfrqdata the
// binary frequency-table layout (magic "FREQ0003", freq_avg at 12, count at 36, pairs from 40).
typedef void*(CALVOR_MODULE_CALL* ModuleGetDataFn)(const char* name, int flags);
// freepcm / freefrq: gives an image back to the module.
typedef void(CALVOR_MODULE_CALL* ModuleFreeFn)(void* image);
// exists, getfrqname, freename, setup: looked up and kept, never called.
typedef void(CALVOR_MODULE_CALL* ModuleOtherFn)(void);

#ifdef __cplusplus
}
#endif
