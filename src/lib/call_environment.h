// The environment every library call computes in, set on entry and given back on return: the
// floating-point modes the notes are made with, and the "C" locale for reading and writing
// numbers. Hosts often run with flush-to-zero on, and some with a locale whose decimal point is
// a comma; neither may change a note or a cache file.
#pragma once

#include "common/float_control.h"

namespace calvor {

// On construction saves the calling thread's floating-point control state and locale and sets
// standard_float_control() (rounding to nearest, denormals kept, no exception traps) and the "C"
// locale for this thread only (on Windows only where the C run-time has locales per thread).
// The destructor restores what was saved.
class CallEnvironment {
 public:
  CallEnvironment();
  ~CallEnvironment();
  CallEnvironment(const CallEnvironment&) = delete;
  CallEnvironment& operator=(const CallEnvironment&) = delete;

 private:
  FloatControl float_control_;  // the thread's before the call
  bool locale_set_ = false;
#if defined(_WIN32)
  int locale_mode_ = 0;         // the thread's locale mode before the call
  char locale_name_[512] = {};  // its locale when it had one of its own; empty: none to restore
#else
  void* locale_ = nullptr;  // the thread's locale before the call
#endif
};

}  // namespace calvor
