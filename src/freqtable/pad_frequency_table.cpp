// Lengthening a table to the entries a sample needs, its last entry standing for the rest.
#include "freqtable/freqtable.h"

namespace calvor {

void pad_frequency_table(FrequencyTable* table, size_t count) {
  if (table->freq.empty()) return;
  if (table->amp.size() < table->freq.size()) table->amp.resize(table->freq.size(), 0.0);
  if (table->freq.size() >= count) return;
  const double f = table->freq.back();
  const double a = table->amp[table->freq.size() - 1];
  table->freq.resize(count, f);
  table->amp.resize(count, a);
}

}  // namespace calvor
