// The run's process-wide records.
#include <string>

#include "driver/driver.h"

namespace calvor {

namespace {
std::string g_flag_string;
}

void set_flag_string(const char* text) { g_flag_string = text ? text : ""; }

// The pointer stays valid only until the next set_flag_string, which may move or overwrite the
// text.
const char* flag_string() { return g_flag_string.c_str(); }

WaveFormat g_wave_format = {};
int32_t g_data_bytes = 0;

}  // namespace calvor
