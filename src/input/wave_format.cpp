/*
 * Defines one process-wide format record and data byte count, both starting zeroed.
 */
#include "input/input.h"

namespace calvor {

WaveFormat g_wave_format = {};
int32_t g_data_bytes = 0;

}  // namespace calvor
