// Random bytes from the Linux kernel, for the C++ run-time that the programs and libcalvor.so
// carry inside: it asks the C library for arc4random, which only C libraries from 2.36 on have,
// so the link sends that call here (-Wl,--wrap=arc4random) and the programs keep running on older
// systems.
#pragma once

#include <cstddef>
#include <cstdint>

namespace calvor {

// A source of bytes shaped like getrandom(2) and read(2): writes up to n bytes to out and returns
// how many, or -1 with errno set. context is the source's own state (for example a descriptor).
using ReadSome = long (*)(void* context, void* out, size_t n);

// Fills all n bytes of out from read_some, asking again after EINTR and after a short read.
// Returns false when the source fails otherwise or has no more bytes (out then partly written).
bool fill_bytes(ReadSome read_some, void* context, void* out, size_t n);

// getrandom(2) as a ReadSome (context unused).
long read_getrandom(void* context, void* out, size_t n);

// Fills n bytes of out from first (read_getrandom for the run-time), else from /dev/urandom, as
// kernels before getrandom and sandboxes that refuse it need. False when neither gives them.
bool random_bytes(ReadSome first, void* out, size_t n);

}  // namespace calvor

// The C library's arc4random for the linked-in run-time: four random bytes; aborts, as arc4random
// does, when the system gives none. Hidden, so that libcalvor.so exports it to nobody.
extern "C" __attribute__((visibility("hidden"))) uint32_t __wrap_arc4random(void);
