// calvor-literal: calvor's own driver and core with the note rendered and the sample analysed by
// the straightforward evaluations in tests/reference. This file defines the two entry points the
// core calls, calvor::render_request and calvor::estimate_pitch; linked into the program ahead of
// the static libraries, they stand in for the optimised ones, whose archive members are then never
// pulled in (a member pulled in for another reason would be a duplicate definition, a link error,
// never a silent mix). Built with the benchmarks only, never installed or packaged.
#include "analysis/analysis.h"
#include "engine/engine.h"
#include "reference/analysis/reference_analysis.h"
#include "reference/engine/reference_engine.h"

// Defined by their qualified names, so that a definition matching no declaration of the headers
// (an entry point whose signature changed) is a compile error, not a new overload the core
// never calls.
bool calvor::render_request(const RenderRequest& request, double* output, int output_length) {
  return reference::render_request(request, output, output_length);
}

bool calvor::estimate_pitch(const int16_t* samples, int frame_count, int channels, uint32_t r,
                            bool keep_outliers, FrequencyTable* table, const Reporter* report,
                            int /*threads: the yardstick runs on the calling thread*/) {
  return reference::estimate_pitch(samples, frame_count, channels, r, keep_outliers, table, report);
}
