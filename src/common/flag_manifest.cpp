// The host manifest, calvor.yaml, written from the flag table. Hosts read it beside the
// executable (calvor.yaml serves calvor and calvor.exe alike).
#include <string>

#include "common/flag_table.h"

namespace calvor {

namespace {

// A YAML double-quoted scalar.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    // Only the quote and the backslash gain a backslash, so a"b comes out as "a\"b"; other
    // characters are copied unchanged.
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

// A lone char has no terminator, which quoted needs to find the end of its text.
std::string letter_text(char c) { return std::string(1, c); }

}  // namespace

std::string flag_manifest_yaml() {
  std::string y;
  y +=
      "# Calvor's flags for hosts that read a resampler's manifest. Generated from the program's\n";
  y += "# flag table when Calvor is built; edit the table, not this file.\n";
  y += "#\n";
  y += "# Numerical: the host sends the letter followed by an integer. Options: the host sends "
       "the\n";
  y += "# chosen text as it stands (\"\" sends nothing); default_value is the option's index.\n";
  y += "# Only the flags listed here reach Calvor (expression_filter), so that another "
       "resampler's\n";
  y += "# multi-letter flags in a project are not read as Calvor's letters.\n";
  y += "expression_filter: true\n";
  y += "expressions:\n";
  int count = 0;
  const FlagEntry* table = flag_table(&count);
  for (int i = 0; i < count; ++i) {
    const FlagEntry& e = table[i];
    const bool options = e.control == HostControl::kOptions;
    // The abbreviation is also the mapping key, written here without quotes, so it must be unique
    // in the table and plain enough to stand as an unquoted YAML key.
    y += "  " + std::string(e.abbr) + ":\n";
    y += "    name: " + quoted(e.name) + "\n";
    y += "    abbr: " + quoted(e.abbr) + "\n";
    // Starting from a std::string makes + join the texts; two char pointers cannot be added.
    y += std::string("    type: ") + (options ? "Options" : "Numerical") + "\n";
    y += "    min: " + std::to_string(e.min) + "\n";
    y += "    max: " + std::to_string(e.max) + "\n";
    y += "    default_value: " + std::to_string(e.default_value) + "\n";
    y += "    is_flag: true\n";
    y += "    flag: " + quoted(letter_text(e.letter).c_str()) + "\n";
    if (options) {
      y += "    options:\n";
      // The empty first option is written too, as "", which keeps list positions equal to the
      // indices in default_value and max: m lists five items, from "" at 0 to "m4" at 4.
      for (int k = 0; k < flag_option_count(e); ++k) y += "      - " + quoted(e.options[k]) + "\n";
    }
    // With false the host sends the letter even at its default, so B at 50 goes out as B50.
    y += std::string("    skip_output_if_default: ") +
         (e.skip_output_if_default ? "true" : "false") + "\n";
  }
  // A hand-edited text table travels with its sample into the host's cache and back.
  y += "files:\n";
  y += "  - \"_wav.frt\"\n";
  return y;
}

}  // namespace calvor
