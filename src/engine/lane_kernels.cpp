// The engine kernels of the active vector path.
#include "engine/lane_kernels.h"

#include "common/vector_paths.h"

namespace calvor {

const EngineKernels& engine_kernels() {
  static const EngineKernels* const by_path[4] = {engine_kernels_plain(), engine_kernels_128(),
                                                  engine_kernels_256(), engine_kernels_512()};
  int p = static_cast<int>(vector_path());
  while (by_path[p] == nullptr) --p;  // the plain kernels are always there
  return *by_path[p];
}

}  // namespace calvor
