// Calvor common: the progress lines of the analysis and the engine.
//
// `calvor` prints every progress line on standard output; the companion tools, which run many
// analyses at once, switch them off.
#pragma once

#include "platform/printf_format.h"

namespace calvor {

// Turns progress lines on (the default) or off for the whole process.
void set_progress_enabled(bool enabled);
// printf to standard output when progress lines are on; otherwise does nothing and returns 0.
int progress_printf(const char* format, ...) CALVOR_PRINTF_FORMAT(1, 2);

}  // namespace calvor
