// Placeholder: the frame engine is being written; the output stays silent.
#include "engine/engine.h"

namespace calvor {

int render_note(const double*, int, const double*, int, double, int, double, double, double,
                const int16_t*, int, int, int, int, int, double*, int) {
  return 0;
}

}  // namespace calvor
