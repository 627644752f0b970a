// The floating-point control state of a thread: rounding, the handling of denormals and the
// exception masks, which decide the bits of every sum. A thread starts with the system's state,
// not its creator's (on 32-bit Windows even the x87 precision differs), so each thread that
// works for a job takes the state of the thread that started the job.
#pragma once

#include <cstdint>

namespace calvor {

// x86: MXCSR and the x87 control word; aarch64: FPCR (in simd); elsewhere the rounding mode
// (in simd).
struct FloatControl {
  uint64_t simd = 0;
  uint16_t x87 = 0;
};

// The calling thread's state.
FloatControl float_control();

// Makes control the calling thread's state.
void set_float_control(const FloatControl& control);

// The state the notes are made in: rounding to nearest, denormals kept, every exception masked
// (x86: MXCSR 0x1F80 and the x87 control word 0x037F a program starts with on Linux and under
// the MinGW-w64 run-time; aarch64: FPCR 0).
FloatControl standard_float_control();

}  // namespace calvor
