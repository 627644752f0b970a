// Test support: a Reporter that collects every line it is handed.
#pragma once

#include <cstddef>
#include <string>

#include "common/report.h"

namespace calvor::testing {

// Collects the text handed to reporter() in text. Not copied: the reporter points at it.
struct TextReporter {
  TextReporter() {
    sink.write = [](void* context, const char* t, size_t size) {
      static_cast<std::string*>(context)->append(t, size);
    };
    sink.context = &text;
  }
  TextReporter(const TextReporter&) = delete;
  TextReporter& operator=(const TextReporter&) = delete;
  const Reporter* reporter() const { return &sink; }

  std::string text;
  Reporter sink;
};

}  // namespace calvor::testing
